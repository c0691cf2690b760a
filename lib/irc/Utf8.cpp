/*
 * Validates UTF-8, repairs it and finds places to cut it. isValidUtf8 and sanitizeUtf8 both walk
 * the text by the sequence length that validSequenceLength returns. utf8Boundary looks only at
 * continuation bits and so expects valid text.
 */
#include "irc/Utf8.h"

namespace wrenlow::irc {
namespace {

// Length of the valid sequence at text[pos], or 0 when it is invalid
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t validSequenceLength(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, so the second byte must start at
        // A0.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would be the surrogate U+D800.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any later byte is read, so a sequence cut off at the end is invalid.
    if (pos + length > text.size()) return 0;
    unsigned char second = byte(pos + 1);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string sanitizeUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = validSequenceLength(text, pos);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves one byte only, so a valid character after a bad byte survives. A cut-off E2 82
            // gives two replacement characters.
            ++pos;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = validSequenceLength(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::size_t utf8Boundary(std::string_view text, std::size_t maxBytes) {
    // Also keeps text[n] below within range. For "aé" (61 C3 A9) and a limit of 2, text[2] is a
    // continuation byte, so the result is 1. It is 0 when the first character alone exceeds the
    // limit.
    if (maxBytes >= text.size()) return text.size();
    std::size_t n = maxBytes;
    // Step back over continuation bytes: a cut just before one would split a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace wrenlow::irc
