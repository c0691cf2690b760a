#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text measured in terminal columns. Texts are UTF-8; invalid sequences count
// and come out as U+FFFD. Widths follow Unicode's East Asian Width and general
// categories (wide and full-width characters take two columns, combining marks
// and format characters none), so they do not depend on the process's locale.
namespace wrenlow::tui {

std::u32string toUtf32(std::string_view utf8);
std::string toUtf8(std::u32string_view text);

// Columns one character takes: 0, 1 or 2.
int characterWidth(char32_t c);
std::size_t columnWidth(std::string_view text);

// The longest beginning of the text that fits into the columns; a wide
// character that would straddle the edge is left out whole.
std::string cutToWidth(std::string_view text, std::size_t columns);

// Cut to the columns, then padded with blanks to exactly that many.
std::string fitToWidth(std::string_view text, std::size_t columns);

// Word wrap: every line feed starts a new row; rows break at blanks where they
// can, and a word wider than the columns is cut. An empty line gives one empty
// row, so the empty text gives one row. At least one column is assumed.
std::vector<std::string> wrapText(std::string_view text, std::size_t columns);
// The rows of wrapText joined with line feeds: the text of a label that many columns wide.
std::string wrapToRows(std::string_view text, std::size_t columns);

enum class LineFeeds { Drop, Keep };

// Outside text (nicknames, topics, error messages) made safe to draw: a tab
// becomes a blank, and every other C0 control, DEL and C1 control is removed,
// so nothing from outside can move the cursor or change the terminal's state.
// Line feeds are removed unless asked for. Invalid UTF-8 becomes U+FFFD.
std::string sanitize(std::string_view text, LineFeeds lineFeeds = LineFeeds::Drop);

}  // namespace wrenlow::tui
