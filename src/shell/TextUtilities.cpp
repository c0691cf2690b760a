/*
 * Turns text into distinct subject words, fixed-width columns and sort keys, and searches JSON
 * arrays for strings. Word extraction lower-cases the whole text, splits it, trims the words and
 * only then filters them, so the stop word list meets lower-case words without outer punctuation.
 * Sizes are counted by walking the UTF-8 bytes one code point at a time and adding up the UTF-16
 * units needed. No state is kept between calls.
 */
#include "shell/TextUtilities.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace wrenlow {

namespace {

// Common English words that say nothing about a conversation's subject.
constexpr std::array<std::string_view, 102> stopWords = {
    "the",   "be",    "to",    "of",    "and",   "a",     "in",    "that",    "have",  "i",     "it",    "for",
    "not",   "on",    "with",  "he",    "as",    "you",   "do",    "at",      "this",  "but",   "his",   "by",
    "from",  "they",  "we",    "say",   "her",   "she",   "or",    "an",      "will",  "my",    "one",   "all",
    "would", "there", "their", "what",  "so",    "up",    "out",   "if",      "about", "who",   "get",   "which",
    "go",    "me",    "when",  "make",  "can",   "like",  "time",  "no",      "just",  "him",   "know",  "take",
    "person", "into", "year",  "your",  "good",  "some",  "could", "them",    "see",   "other", "than",  "then",
    "now",   "look",  "only",  "come",  "its",   "over",  "think", "also",    "back",  "after", "use",   "two",
    "how",   "our",   "work",  "first", "well",  "way",   "even",  "new",     "want",  "because", "any", "these",
    "give",  "day",   "most",  "us",    "yes",   "maybe"};

constexpr std::string_view trimmedPunctuation = ".?!,:;";

// Only the six ASCII whitespace characters split words.
bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The comparison is exact, so the word must already be lower-cased and trimmed.
bool isStopWord(std::string_view word) {
    return std::find(stopWords.begin(), stopWords.end(), word) != stopWords.end();
}

std::string toLowerCase(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string lower;
    unicode.toLower().toUTF8String(lower);
    return lower;
}

// A text without whitespace is one word (so the empty text is one empty word);
// leading whitespace gives an empty first word; trailing empty words are dropped.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    if (std::none_of(text.begin(), text.end(), isWordSeparator)) {
        words.push_back(text);
        return words;
    }
    std::size_t start = 0;
    // For " a  b " the loop yields "", "a", "b" and a last "" (start equals the size there, hence
    // <=); the clean-up below then drops only the trailing one.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isWordSeparator(text[end])) ++end;
        words.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        while (end < text.size() && isWordSeparator(text[end])) ++end;
        start = end;
    }
    while (!words.empty() && words.back().empty()) words.pop_back();
    return words;
}

}  // namespace

// "The cat, the Dog. CAT?" gives "cat" and "dog": trimming comes before both tests, so "cat," and
// "cat?" count as the same word.
std::vector<std::string> TextUtilities::getUncommonWords(std::string_view text) {
    std::vector<std::string> kept;
    for (const std::string& word : splitWords(toLowerCase(text))) {
        std::string trimmed = trimPeriods(word);
        if (isStopWord(trimmed) || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
        kept.push_back(std::move(trimmed));
    }
    return kept;
}

std::string TextUtilities::trimPeriods(std::string_view word) {
    std::size_t first = word.find_first_not_of(trimmedPunctuation);
    // A word made up of punctuation alone, such as "?!", becomes empty; inner marks stay, so
    // "a.b." gives "a.b".
    if (first == std::string_view::npos) return {};
    std::size_t last = word.find_last_not_of(trimmedPunctuation);
    return std::string(word.substr(first, last - first + 1));
}

std::size_t TextUtilities::utf16Length(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::size_t units = 0;
    for (int32_t index = 0; index < length;) {
        UChar32 codePoint;
        U8_NEXT(bytes, index, length, codePoint);
        // An ill-formed sequence makes U8_NEXT return a negative value and is counted as U+FFFD,
        // one unit; a code point above U+FFFF counts two.
        units += U16_LENGTH(codePoint < 0 ? 0xFFFD : codePoint);
    }
    return units;
}

std::string TextUtilities::createSizedString(std::optional<std::string_view> text, int width) {
    if (!text) return getPaddingSpace(width);
    if (width <= 0) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(text->data());
    const auto length = static_cast<int32_t>(text->size());
    const auto wanted = static_cast<std::size_t>(width);
    std::size_t units = 0;
    int32_t index = 0;
    while (index < length && units < wanted) {
        // Reads ahead with a separate offset, so index moves on only once the code point is known
        // to fit.
        int32_t next = index;
        UChar32 codePoint;
        U8_NEXT(bytes, next, length, codePoint);
        std::size_t size = U16_LENGTH(codePoint < 0 ? 0xFFFD : codePoint);
        if (units + size > wanted) break;  // the first half of a pair would dangle
        units += size;
        index = next;
    }
    std::string sized(text->substr(0, static_cast<std::size_t>(index)));
    // With width 4, "abc" followed by a character of two units stops at 3 units, as 3 + 2 exceeds
    // 4, and one blank fills the rest.
    sized += getPaddingSpace(static_cast<int>(wanted - units));
    return sized;
}

std::string TextUtilities::getPaddingSpace(int count) {
    return count < 1 ? std::string() : std::string(static_cast<std::size_t>(count), ' ');
}

bool TextUtilities::inJSONArray(const json::Value* array, std::string_view text) {
    if (array == nullptr || !array->isArray()) return false;
    const json::Array& items = array->asArray();
    return std::any_of(items.begin(), items.end(),
                       [&](const json::Value& item) { return item.isString() && item.asString() == text; });
}

std::u16string TextUtilities::caseInsensitiveKey(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::u16string key;
    for (int32_t index = 0; index < unicode.length();) {
        UChar32 c = unicode.char32At(index);
        index += U16_LENGTH(c);
        // Going through upper case joins letters that lower-casing alone keeps apart: final sigma
        // U+03C2 becomes U+03A3 and then U+03C3, the same as the ordinary small sigma.
        UChar32 folded = u_tolower(u_toupper(c));
        if (U_IS_BMP(folded)) {
            key += static_cast<char16_t>(folded);
        } else {
            key += static_cast<char16_t>(U16_LEAD(folded));
            key += static_cast<char16_t>(U16_TRAIL(folded));
        }
    }
    return key;
}

}  // namespace wrenlow
