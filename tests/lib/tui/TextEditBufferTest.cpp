/*
 * Takes an edit buffer through cursor moves and deletions and checks text and position along the
 * way. The steps build on one another, since each starts from the cursor left by the one before.
 * Lines and columns count from 0.
 */
#include "tui/TextEditBuffer.h"

#include <gtest/gtest.h>

namespace wrenlow::tui {
namespace {

TEST(TextEditBuffer, EditsAcrossLineBreaks) {
    // The carriage return is dropped, and the cursor starts at the end of the text.
    TextEditBuffer buffer("ab\r\ncd");
    EXPECT_EQ(buffer.text(), "ab\ncd");
    EXPECT_EQ(buffer.line(), 1u);
    EXPECT_EQ(buffer.column(), 2u);

    buffer.home();
    buffer.erasePrevious();  // joins the lines
    EXPECT_EQ(buffer.text(), "abcd");
    EXPECT_EQ(buffer.column(), 2u);
    buffer.newLine();
    buffer.insert(U'\u00e9');
    EXPECT_EQ(buffer.text(), "ab\n\xc3\xa9" "cd");
    buffer.up();
    buffer.end();
    buffer.eraseNext();  // the line break after "ab"
    EXPECT_EQ(buffer.text(), "ab\xc3\xa9" "cd");
    // Removes the accented letter whole, though it takes two bytes in UTF-8.
    buffer.eraseNext();
    EXPECT_EQ(buffer.text(), "abcd");

    TextEditBuffer empty;
    empty.erasePrevious();
    empty.eraseNext();
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.lines().size(), 1u);
}

TEST(TextEditBuffer, CursorStopsAtTheEdgesAndKeepsInsideShortLines) {
    TextEditBuffer buffer("long line\nab\n");
    EXPECT_EQ(buffer.lines().size(), 3u);
    EXPECT_FALSE(buffer.down());
    EXPECT_FALSE(buffer.right());
    // Only two lines lie above, so the move stops at the first one and still counts as a success.
    EXPECT_TRUE(buffer.up(5));
    EXPECT_EQ(buffer.line(), 0u);
    EXPECT_FALSE(buffer.up());
    buffer.end();
    EXPECT_TRUE(buffer.down());
    EXPECT_EQ(buffer.column(), 2u);  // "ab" is shorter
    EXPECT_TRUE(buffer.right());     // to the start of the last line
    EXPECT_EQ(buffer.line(), 2u);
    EXPECT_TRUE(buffer.left());
    EXPECT_EQ(buffer.line(), 1u);
    EXPECT_EQ(buffer.column(), 2u);
    buffer.setText("");
    EXPECT_FALSE(buffer.left());
}

}  // namespace
}  // namespace wrenlow::tui
