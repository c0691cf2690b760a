/*
 * Trims, lower-cases and strips text without keeping state. Apart from the ICU path of lowerCase
 * the work is done byte by byte, which leaves multi-byte UTF-8 characters whole: their bytes are
 * all 0x80 or above, and the bytes removed or replaced here are all below that.
 */
#include "bot/BotText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace wrenlow {

std::string_view BotText::trim(std::string_view text) {
    // The casts to unsigned char below matter: where char is signed, the bytes of a letter such as
    // "é" are negative and would count as blanks. The result is a view into the caller's text,
    // empty when nothing but blanks is given.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

std::string BotText::lowerCase(std::string_view text) {
    // Nicknames, channel names and most lines are ASCII, whose root-locale
    // lower case is A-Z to a-z: no need to wake ICU's case tables for them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps "I" turning into "i" even on a Turkish system, where the default rules
    // give a dotless letter.
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

std::string BotText::flattenLineBreaks(std::string_view text) {
    std::string flat;
    flat.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            flat += ' ';
        else if (c != '\r')
            flat += c;
    }
    return flat;
}

std::string BotText::removeControlCharacters(std::string_view text) {
    auto keep = [](unsigned char c) {
        if (c == 0x7f) return false;
        if (c >= 0x20) return true;
        switch (c) {
            case 0x02: case 0x03: case 0x0f: case 0x16: case 0x1d: case 0x1e: case 0x1f:
                return true;
            default:
                return false;
        }
    };
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (keep(static_cast<unsigned char>(c))) clean += c;
    return clean;
}

std::string BotText::forIrc(std::string_view text) {
    // Line breaks must go first: "a\nb" becomes "a b" this way, but "ab" if the control characters
    // were removed before.
    return removeControlCharacters(flattenLineBreaks(text));
}

}  // namespace wrenlow
