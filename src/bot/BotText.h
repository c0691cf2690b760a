#pragma once

#include <string>
#include <string_view>

namespace wrenlow {

// Text rules the bot applies to what it reads and sends.
struct BotText {
    // Without leading and trailing characters whose codes are 32 or less.
    static std::string_view trim(std::string_view text);
    // Unicode lower case, the same in every locale.
    static std::string lowerCase(std::string_view text);
    // Every line feed becomes a blank and every carriage return goes.
    static std::string flattenLineBreaks(std::string_view text);
    // Removes the C0 control characters and DEL except the IRC formatting codes
    // (bold 0x02, colour 0x03, reset 0x0f, reverse 0x16, italic 0x1d,
    // strikethrough 0x1e, underline 0x1f), so text from the model can never
    // carry a CTCP request (0x01) or break a line.
    static std::string removeControlCharacters(std::string_view text);
    // Both of the above: the form in which a model's answer goes to IRC.
    static std::string forIrc(std::string_view text);
};

}  // namespace wrenlow
