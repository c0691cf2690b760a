/*
 * Converts between UTF-8 and UTF-32 with ICU, and measures, cuts, wraps and filters text by
 * terminal columns. The functions that cut, wrap or filter decode to UTF-32, pick whole characters
 * there and encode the result again, so a UTF-8 sequence is never split. Measuring, cutting and
 * wrapping all rest on characterWidth, which keeps them in agreement about what fits.
 */
#include "tui/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace wrenlow::tui {

std::u32string toUtf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past at least one byte even for an ill-formed sequence, so the loop ends; c is
        // then negative.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // U8_APPEND_UNSAFE does no checking, so surrogates and values past U+10FFFF must be
        // replaced before it.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return out;
}

int characterWidth(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    const auto category = u_charType(static_cast<UChar32>(c));
    // The soft hyphen, U+00AD, is a format character too, but counts as one column.
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        (category == U_FORMAT_CHAR && c != 0xAD))
        return 0;
    // Hangul medial vowels and final consonants join the preceding syllable.
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto eastAsian = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

namespace {

std::size_t width(std::u32string_view text) {
    std::size_t columns = 0;
    for (char32_t c : text) columns += static_cast<std::size_t>(characterWidth(c));
    return columns;
}

// The number of characters of text that fit into the columns.
std::size_t fittingLength(std::u32string_view text, std::size_t columns) {
    std::size_t used = 0;
    std::size_t count = 0;
    for (char32_t c : text) {
        const auto w = static_cast<std::size_t>(characterWidth(c));
        // A zero-width mark still fits a full row and so stays with its base character. Two wide
        // characters in 3 columns give 1, since 2 + 2 > 3.
        if (used + w > columns) break;
        used += w;
        ++count;
    }
    return count;
}

// Fills rows greedily and adds at least one. Needs columns of 1 or more. In 5 columns "ab cd efg"
// gives "ab cd" (2 + 1 + 2) and "efg"; the blank at the break is dropped.
void wrapLine(std::u32string_view line, std::size_t columns, std::vector<std::string>& rows) {
    std::u32string row;
    std::size_t rowWidth = 0;
    bool rowStarted = false;
    std::size_t pos = 0;
    // Reaching line.size() gives an empty last word, which makes the row of an empty line and
    // keeps a trailing blank.
    while (pos <= line.size()) {
        auto end = line.find(U' ', pos);
        if (end == std::u32string_view::npos) end = line.size();
        std::u32string_view word = line.substr(pos, end - pos);
        std::size_t wordWidth = width(word);
        if (rowStarted && rowWidth + 1 + wordWidth > columns) {
            rows.push_back(toUtf8(row));
            row.clear();
            rowWidth = 0;
            rowStarted = false;
        }
        if (rowStarted) {
            row.push_back(U' ');
            row.append(word);
            rowWidth += 1 + wordWidth;
        } else {
            // A word wider than a row is cut into row-sized pieces.
            while (wordWidth > columns) {
                // Takes at least one character, or a wide one in a single column would loop
                // forever.
                auto take = std::max<std::size_t>(1, fittingLength(word, columns));
                rows.push_back(toUtf8(word.substr(0, take)));
                word.remove_prefix(take);
                wordWidth = width(word);
            }
            // The rest of a cut word opens a row that later words can join: in 5 columns "abcdefg
            // hi" gives "abcde" and "fg hi".
            row.assign(word);
            rowWidth = wordWidth;
            rowStarted = true;
        }
        pos = end + 1;
    }
    rows.push_back(toUtf8(row));
}

}  // namespace

std::size_t columnWidth(std::string_view text) { return width(toUtf32(text)); }

std::string cutToWidth(std::string_view text, std::size_t columns) {
    const auto wide = toUtf32(text);
    return toUtf8(std::u32string_view(wide).substr(0, fittingLength(wide, columns)));
}

std::string fitToWidth(std::string_view text, std::size_t columns) {
    auto cut = cutToWidth(text, columns);
    const auto used = columnWidth(cut);
    // The cut never exceeds columns, so the unsigned difference cannot wrap.
    cut.append(columns - used, ' ');
    return cut;
}

std::vector<std::string> wrapText(std::string_view text, std::size_t columns) {
    if (columns == 0) columns = 1;
    const auto wide = toUtf32(text);
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (true) {
        auto end = wide.find(U'\n', start);
        if (end == std::u32string::npos) end = wide.size();
        wrapLine(std::u32string_view(wide).substr(start, end - start), columns, rows);
        // Tested after wrapping, so a text ending in a line feed still gets its empty last row.
        if (end == wide.size()) break;
        start = end + 1;
    }
    return rows;
}

std::string wrapToRows(std::string_view text, std::size_t columns) {
    std::string wrapped;
    for (const auto& row : wrapText(text, columns)) {
        if (!wrapped.empty()) wrapped += '\n';
        wrapped += row;
    }
    return wrapped;
}

std::string sanitize(std::string_view text, LineFeeds lineFeeds) {
    std::u32string clean;
    // Filters characters, not bytes: 0x80 to 0x9F are also ordinary continuation bytes in UTF-8.
    for (char32_t c : toUtf32(text)) {
        if (c == U'\t') {
            clean.push_back(U' ');
        } else if (c == U'\n') {
            if (lineFeeds == LineFeeds::Keep) clean.push_back(c);
        } else if (c >= 0x20 && (c < 0x7F || c >= 0xA0)) {
            clean.push_back(c);
        }
    }
    return toUtf8(clean);
}

}  // namespace wrenlow::tui
