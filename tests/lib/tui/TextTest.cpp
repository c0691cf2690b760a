/*
 * Checks how text is measured, cut, padded, wrapped and cleaned for a terminal, where a character
 * may take no column, one or two. Widths are therefore counted in columns and not in bytes, and
 * cutting or wrapping must leave characters whole. Invalid UTF-8 turns into U+FFFD, which counts
 * as one column.
 */
#include "tui/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlow::tui {
namespace {

TEST(TextWidth, CountsColumnsNotBytes) {
    struct Case {
        std::string text;
        std::size_t columns;
    } cases[] = {
        {"", 0},
        {"alpha", 5},
        {"\xc3\xa9t\xc3\xa9", 3},                   // é t é: one column each
        {"\xe6\x97\xa5\xe6\x9c\xac", 4},            // two CJK characters, two columns each
        {"e\xcc\x81", 1},                           // e + combining acute
        {"\xef\xbc\xa1", 2},                        // full-width A
        {"a\x07" "b", 2},                           // a control character takes none
        {"\xf0\x9f\x98\x80", 2},                    // an emoji outside the BMP
        {"\xff", 1},                                // invalid UTF-8 counts as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(columnWidth(c.text), c.columns) << c.text;
}

TEST(TextWidth, CutNeverSplitsACharacter) {
    EXPECT_EQ(cutToWidth("alphabet", 5), "alpha");
    EXPECT_EQ(cutToWidth("abc", 10), "abc");
    EXPECT_EQ(cutToWidth("abc", 0), "");
    // A wide character that would straddle the edge is left out whole.
    EXPECT_EQ(cutToWidth("a\xe6\x97\xa5" "b", 2), "a");
    // One column for the letter and two for the wide character fill the 3 exactly.
    EXPECT_EQ(cutToWidth("a\xe6\x97\xa5" "b", 3), "a\xe6\x97\xa5");
    EXPECT_EQ(cutToWidth("\xc3\xa9t\xc3\xa9", 2), "\xc3\xa9t");
}

TEST(TextWidth, FitPadsToExactWidth) {
    EXPECT_EQ(fitToWidth("ab", 4), "ab  ");
    EXPECT_EQ(fitToWidth("abcdef", 4), "abcd");
    // The wide character does not fit into the one column left, so a blank fills it and the width
    // stays exact.
    EXPECT_EQ(fitToWidth("a\xe6\x97\xa5" "b", 2), "a ");
    EXPECT_EQ(columnWidth(fitToWidth("\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5", 5)), 5u);
}

// The blank at a break is dropped. A line feed forces a new row, so empty lines are kept and a
// final line feed gives an empty last row. A width of 0 acts like 1, putting "x" and "y" on rows
// of their own.
TEST(TextWrap, BreaksAtBlanksAndCutsLongWords) {
    using Rows = std::vector<std::string>;
    struct Case {
        std::string text;
        std::size_t columns;
        Rows rows;
    } cases[] = {
        {"", 10, {""}},
        {"one two three", 20, {"one two three"}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 3, {"one", "two", "thr", "ee"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"first\nsecond", 20, {"first", "second"}},
        {"a\n\nb", 5, {"a", "", "b"}},
        {"ends\n", 5, {"ends", ""}},
        {"\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5", 4, {"\xe6\x97\xa5\xe6\x97\xa5", "\xe6\x97\xa5"}},
        {"xy", 0, {"x", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.columns), c.rows) << c.text << " / " << c.columns;
}

// Only the control characters go, so the printable rest of an escape sequence stays as text. A tab
// becomes a blank, a carriage return is dropped in both modes, and line feeds survive only with
// LineFeeds::Keep.
TEST(Sanitize, StripsEverythingThatCouldDriveTheTerminal) {
    // Some literals are split because a hex escape takes in every hex digit that follows: the b of
    // "bold" would become part of \x02.
    struct Case {
        std::string text;
        std::string single;
        std::string multi;
    } cases[] = {
        {"plain & simple", "plain & simple", "plain & simple"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m", "[31mred[0m"},
        {"tab\there", "tab here", "tab here"},
        {"two\nlines\r\n", "twolines", "two\nlines\n"},
        {"bell\x07 nul" + std::string(1, '\0') + "!", "bell nul!", "bell nul!"},
        {"del\x7f c1\xc2\x9b", "del c1", "del c1"},              // DEL and the C1 CSI
        {"\x02" "bold\x02 \x03" "4colour", "bold 4colour", "bold 4colour"},  // IRC codes; digits stay
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
        {"bad\xff", "bad\xef\xbf\xbd", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize(c.text), c.single) << c.text;
        EXPECT_EQ(sanitize(c.text, LineFeeds::Keep), c.multi) << c.text;
    }
}

TEST(Utf, RoundTripsAndReplacesInvalidSequences) {
    const std::string text = "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80";
    EXPECT_EQ(toUtf8(toUtf32(text)), text);
    EXPECT_EQ(toUtf32("a\xc3"), (std::u32string{U'a', U'\uFFFD'}));
    // A lone surrogate and a value above U+10FFFF are not valid characters, so each is replaced on
    // its own.
    EXPECT_EQ(toUtf8(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace wrenlow::tui
