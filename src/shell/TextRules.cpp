#include "shell/TextRules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <functional>

namespace wrenlow {

namespace {

// Calls test for every code point; true as soon as one passes. Ill-formed
// bytes count as U+FFFD, which no rule here matches.
bool anyCodePoint(std::string_view text, const std::function<bool(char32_t)>& test) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0) codePoint = 0xFFFD;
        if (test(static_cast<char32_t>(codePoint))) return true;
    }
    return false;
}

}  // namespace

std::string TextRules::trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    return std::string(text.substr(begin, end - begin));
}

bool TextRules::hasControlCharacter(std::string_view text) {
    return anyCodePoint(text, [](char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
}

bool TextRules::isWhitespace(char32_t codePoint) {
    // ICU's rule is exactly this one: separators without the no-break spaces,
    // plus the ASCII and information-separator controls.
    return u_isWhitespace(static_cast<UChar32>(codePoint));
}

bool TextRules::hasWhitespace(std::string_view text) {
    return anyCodePoint(text, [](char32_t c) { return isWhitespace(c); });
}

bool TextRules::isBlank(std::string_view text) {
    return !anyCodePoint(text, [](char32_t c) { return !isWhitespace(c); });
}

std::string TextRules::toUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string TextRules::capitalize(std::string_view key) {
    std::string result(key);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
    return result;
}

}  // namespace wrenlow
