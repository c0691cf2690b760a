// The transcript's wrapping, scrolling and drawing, without a terminal.
#include "console/ChatPane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlow {
namespace {

using Entry = ChatPane::Entry;

// Pins down how a ChatPane turns entries into rows, moves through them and draws them. Wrapping
// depends only on the entries and the width. The scroll offset counts rows back from the newest,
// with 0 meaning the reader follows new text, and its upper limit is the row count less the pane's
// height. Drawing sets the size that later scrolling uses, so tests that need a given height draw
// first.
std::vector<std::string> rowTexts(const std::vector<ChatPane::Row>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row.text);
    return texts;
}

// Entries of one row each at width 80.
std::vector<Entry> shortEntries(int count) {
    std::vector<Entry> entries;
    // The result depends on the count alone: equal counts give equal entries, and a larger count
    // extends a smaller one. The scroll tests rely on both.
    for (int i = 0; i < count; ++i) entries.push_back(Entry{"10:00", "bob", "line " + std::to_string(i)});
    return entries;
}

// The indent is the width of "time <nick> ", capped at half the pane's width but at least 1. For
// "14:05 <alice> " that is 5 + 1 + 7 + 1 = 14; with time and nickname empty it is 4. The body gets
// the remaining columns.
TEST(ChatPaneWrap, BreaksBodiesAsTheScrollArithmeticCountsThem) {
    struct Case {
        const char* what;
        int width;
        Entry entry;
        int indent;
        std::vector<std::string> rows;
    };
    // With 21 letters the full indent would be 30 columns, far over the cap of 10 at width 20.
    const std::string nick21 = "abcdefghijklmnopqrstu";
    // Widths count columns, not characters. At width 9 with indent 4 there are 5 columns, so two
    // wide characters (4 columns) fit and a third does not. When not even one character fits, as
    // at width 1, a row still takes one, so wrapping always moves on.
    const Case cases[] = {
        {"fits", 80, {"14:05", "alice", "hello there"}, 14, {"hello there"}},
        {"exact fit", 19, {"14:05", "alice", "hello"}, 9, {"hello"}},
        {"breaks at the last space within the width", 24, {"14:05", "alice", "aaaa bbbb cccc dddd"}, 12,
         {"aaaa bbbb", "cccc dddd"}},
        {"a space right at the width is a break", 9, {"", "", "hello world"}, 4, {"hello", "world"}},
        {"spaces at the break are dropped", 9, {"", "", "hello     world"}, 4, {"hello", "world"}},
        {"a rest of only spaces ends the part", 9, {"", "", "hello       "}, 4, {"hello"}},
        {"a word wider than the row is cut", 30, {"14:05", "alice", "abcdefghijklmnopqrstuvwxyz"}, 14,
         {"abcdefghijklmnop", "qrstuvwxyz"}},
        {"a lone leading space is dropped", 6, {"", "", " abcdef"}, 3, {"abc", "def"}},
        {"long nickname: indent capped at half the width", 20, {"14:05", nick21, "aaaa bbbb cccc"}, 10,
         {"aaaa bbbb", "cccc"}},
        {"width 1: a row per character", 1, {"14:05", "alice", "ab c"}, 1, {"a", "b", "c"}},
        {"empty line in the middle", 80, {"14:05", "alice", "a\n\nb"}, 14, {"a", "", "b"}},
        {"trailing line feed", 80, {"14:05", "alice", "a\n"}, 14, {"a", ""}},
        {"empty body", 80, {"14:05", "alice", ""}, 14, {""}},
        {"wide characters break after one that fits", 9, {"", "", "日本語テキスト"}, 4, {"日本", "語テ", "キス", "ト"}},
        {"a space before wide characters", 8, {"", "", "ab 日本語"}, 4, {"ab", "日本", "語"}},
        {"a wide character wider than the row", 2, {"", "", "日本"}, 1, {"日", "本"}},
    };
    for (const auto& c : cases) {
        const auto rows = ChatPane::wrap({c.entry}, c.width);
        EXPECT_EQ(rowTexts(rows), c.rows) << c.what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].indent, c.indent) << c.what;
            // Only an entry's top row is marked first; that is the row which carries time and
            // sender when drawn.
            EXPECT_EQ(rows[i].first, i == 0) << c.what;
            EXPECT_EQ(rows[i].entry, 0u) << c.what;
        }
    }
}

TEST(ChatPaneWrap, RowsOfSeveralEntriesKeepTheirOrder) {
    // The line feed makes two rows of entry 0, so the second message starts at row 2 with index 1.
    const auto rows = ChatPane::wrap({{"10:00", "a", "one\ntwo"}, {"10:01", "b", "three"}}, 80);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].entry, 0u);
    EXPECT_FALSE(rows[1].first);
    EXPECT_EQ(rows[2].entry, 1u);
    EXPECT_TRUE(rows[2].first);
}

// With 30 rows in a pane of 20 the offset may reach 10, so scrolling by 5 is not cut. The new
// entry adds two rows at the bottom, and the offset grows by the same two, from 5 to 7, so the
// reader sees the same text.
TEST(ChatPaneScroll, ScrolledBackReaderKeepsTheRowsWhileNewOnesArrive) {
    ChatPane pane(std::nullopt);  // 80 by 20 until drawn
    auto entries = shortEntries(30);
    pane.setEntries(entries);
    pane.scrollBy(5);
    ASSERT_EQ(pane.getScrollOffset(), 5);
    entries.push_back(Entry{"10:01", "carol", "two\nrows"});
    pane.setEntries(entries);
    EXPECT_EQ(pane.getScrollOffset(), 7);

    // At the newest row the reader follows it.
    ChatPane following(std::nullopt);
    following.setEntries(shortEntries(30));
    following.setEntries(shortEntries(35));
    EXPECT_EQ(following.getScrollOffset(), 0);
}

TEST(ChatPaneScroll, EqualEntriesChangeNothing) {
    ChatPane pane(std::nullopt);
    pane.setEntries(shortEntries(30));
    pane.scrollBy(4);
    // Clears the redraw request left by the calls above, so the check below sees only what the
    // second setEntries does.
    pane.takeRedraw();
    pane.setEntries(shortEntries(30));
    EXPECT_FALSE(pane.takeRedraw());
    EXPECT_EQ(pane.getScrollOffset(), 4);
}

// An arrow moves one row, the wheel three, and a page the height less one, here 9, so one row
// stays in sight. Results are held within 0 and 40: page up from 38 would give 47 and stops at 40.
TEST(ChatPaneScroll, KeysMoveWithinTheTranscript) {
    struct Case {
        const char* what;
        int start;
        ChatPane::Key key;
        int offset;
    };
    // 50 rows in a pane of 10: the offset runs from 0 to 40.
    const Case cases[] = {
        {"arrow up", 0, ChatPane::Key::ArrowUp, 1},
        {"arrow down", 5, ChatPane::Key::ArrowDown, 4},
        {"arrow down at the newest row", 0, ChatPane::Key::ArrowDown, 0},
        {"wheel up", 0, ChatPane::Key::WheelUp, 3},
        {"wheel down", 5, ChatPane::Key::WheelDown, 2},
        {"page up", 0, ChatPane::Key::PageUp, 9},
        {"page down", 20, ChatPane::Key::PageDown, 11},
        {"page up near the oldest row", 38, ChatPane::Key::PageUp, 40},
        {"home", 0, ChatPane::Key::Home, 40},
        {"end", 40, ChatPane::Key::End, 0},
    };
    for (const auto& c : cases) {
        ChatPane pane(std::nullopt);
        pane.setEntries(shortEntries(50));
        // Gives the pane its height of 10. Without it the height would be 20, the upper limit 30
        // and the page step 19.
        pane.draw(80, 10);
        pane.scrollBy(c.start);
        // A key the pane knows counts as handled even when nothing moves, as with arrow down at
        // the newest row.
        EXPECT_TRUE(pane.handleKey(c.key)) << c.what;
        EXPECT_EQ(pane.getScrollOffset(), c.offset) << c.what;
    }
}

// In a pane one row high, height less one would be 0, yet page up must still move by 1. A
// transcript that fits its pane has no room to scroll, so any request leaves the offset at 0.
TEST(ChatPaneScroll, SmallPanesAndShortTranscripts) {
    ChatPane tiny(std::nullopt);
    tiny.setEntries(shortEntries(5));
    tiny.draw(80, 1);
    tiny.handleKey(ChatPane::Key::PageUp);
    EXPECT_EQ(tiny.getScrollOffset(), 1);

    ChatPane roomy(std::nullopt);
    roomy.setEntries(shortEntries(5));
    roomy.handleKey(ChatPane::Key::Home);
    EXPECT_EQ(roomy.getScrollOffset(), 0);
    roomy.scrollBy(1000);
    EXPECT_EQ(roomy.getScrollOffset(), 0);
}

TEST(ChatPaneDraw, PlacesTimeSenderAndText) {
    ChatPane pane(std::string("mybot"));
    pane.setEntries({{"14:05", "alice", "hello"}});
    const auto lines = pane.draw(80, 5);
    ASSERT_EQ(lines.size(), 1u);
    // The five characters of the time end at column 4, the name fills 7 to 11 between its
    // brackets, and the body starts at the indent of 14.
    const DrawnLine expected{
        {0, "14:05", ConsoleColor::White, false},     {6, "<", ConsoleColor::BlackBright, false},
        {7, "alice", ConsoleColor::CyanBright, false}, {12, ">", ConsoleColor::BlackBright, false},
        {14, "hello", ConsoleColor::White, false},
    };
    EXPECT_EQ(lines[0], expected);
}

TEST(ChatPaneDraw, CutsALongSenderSoTheTextStillFits) {
    ChatPane pane(std::nullopt);
    pane.setEntries({{"14:05", "abcdefghijklmnopqrstu", "aaaa bbbb cccc"}});
    // The cap puts the text at column 10. The closing bracket goes to column 8, leaving only
    // column 7 for the name, so one letter of it remains.
    const auto lines = pane.draw(20, 5);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 5u);
    EXPECT_EQ(lines[0][2].column, 7);
    EXPECT_EQ(lines[0][2].text, "a");
    EXPECT_EQ(lines[0][3], (TextSegment{8, ">", ConsoleColor::BlackBright, false}));
    EXPECT_EQ(lines[0][4], (TextSegment{10, "aaaa bbbb", ConsoleColor::White, false}));
    // Continuation rows carry only their text, at the same indent.
    EXPECT_EQ(lines[1], (DrawnLine{{10, "cccc", ConsoleColor::White, false}}));
}

// The pane was given "MyBot" and the sender is "mybot"; they count as the same name. Other senders
// get the colour of their nickname.
TEST(ChatPaneDraw, HighlightsTheBotInAnyLetterCase) {
    ChatPane pane(std::string("MyBot"));
    pane.setEntries({{"14:05", "mybot", "hi"}, {"14:06", "bob", "yo"}});
    const auto lines = pane.draw(80, 5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][2], (TextSegment{7, "mybot", ConsoleColor::WhiteBright, true}));
    EXPECT_EQ(lines[1][2], (TextSegment{7, "bob", ConsoleColor::Green, false}));
}

TEST(ChatPaneDraw, ShowsTheNewestRowsAtTheBottomUnlessScrolledBack) {
    ChatPane pane(std::nullopt);
    pane.setEntries(shortEntries(5));
    auto textOf = [](const DrawnLine& line) { return line.back().text; };
    auto lines = pane.draw(80, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(textOf(lines[0]), "line 2");
    EXPECT_EQ(textOf(lines[2]), "line 4");
    pane.scrollBy(1);
    lines = pane.draw(80, 3);
    EXPECT_EQ(textOf(lines[0]), "line 1");
    EXPECT_EQ(textOf(lines[2]), "line 3");
    // A transcript shorter than the pane starts at the top.
    EXPECT_EQ(pane.draw(80, 10).size(), 5u);
}

TEST(ChatPaneDraw, NothingLeavesTheArea) {
    ChatPane pane(std::nullopt);
    pane.setEntries({{"14:05", "alice", "hello world"}});
    // These widths are all narrower than the 14 columns of time and sender. At width 1 the indent
    // already fills the row, so no text can be placed. The text is plain ASCII, so its size in
    // bytes equals its columns.
    for (int width : {1, 2, 4, 9}) {
        for (const auto& line : pane.draw(width, 20))
            for (const auto& segment : line) {
                EXPECT_LT(segment.column, width);
                EXPECT_LE(segment.column + static_cast<int>(segment.text.size()), width);
            }
    }
}

}  // namespace
}  // namespace wrenlow
