#include "json/Utf8.h"

#include "json/Value.h"

#include <cstdint>
#include <cstring>

namespace wrenlow::json {

namespace {

// The length of the well-formed sequence at text[pos], or 0 when it is not
// one; `consumed` then tells how many bytes form the maximal ill-formed
// prefix, which is replaced by a single U+FFFD (the Unicode recommendation).
std::size_t sequenceLength(std::string_view text, std::size_t pos, std::size_t& consumed) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    consumed = 1;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // overlong
        if (lead == 0xED) high = 0x9F;      // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;       // overlong
        if (lead == 0xF4) high = 0x8F;      // above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) return 0;
        unsigned char next = byte(pos + i);
        if (next < low || next > high) return 0;
        low = 0x80;
        high = 0xBF;
        consumed = i + 1;
    }
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, by far the most common text, eight bytes at a time.
        while (pos + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + pos, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            pos += 8;
        }
        if (pos >= text.size()) break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t consumed = 0;
        std::size_t length = sequenceLength(text, pos, consumed);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    std::string result;
    result.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t consumed = 0;
        std::size_t length = sequenceLength(text, pos, consumed);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            pos += consumed;
        } else {
            result.append(text, pos, length);
            pos += length;
        }
    }
    return result;
}

}  // namespace wrenlow::json
