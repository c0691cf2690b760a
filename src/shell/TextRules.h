#pragma once

#include <string>
#include <string_view>

namespace wrenlow {

// Character rules shared by the option schema, the editor update and the tool
// lists. Texts are UTF-8 and examined one code point at a time.
class TextRules {
public:
    // Without every leading and trailing character at or below U+0020.
    static std::string trim(std::string_view text);
    // U+0000 to U+001F or U+007F to U+009F.
    static bool hasControlCharacter(std::string_view text);
    // U+0009 to U+000D, U+001C to U+001F and the Unicode space, line and
    // paragraph separators except the no-break spaces U+00A0, U+2007, U+202F.
    static bool isWhitespace(char32_t codePoint);
    static bool hasWhitespace(std::string_view text);
    // Empty or only whitespace.
    static bool isBlank(std::string_view text);
    // ASCII letters upper-cased, everything else unchanged.
    static std::string toUpperAscii(std::string_view text);
    static std::string capitalize(std::string_view key);
};

}  // namespace wrenlow
