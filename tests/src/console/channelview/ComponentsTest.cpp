// The member list and the bars, without a terminal.
#include "console/Bar.h"
#include "console/NickList.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

// Holds the member list and the text bars to exact results, with plain values passed in and
// compared. NickList sizes itself first and then draws rows for a given width and height, while
// Bar cuts its text to a width and remembers whether it must be painted again.
TEST(NickListTest, WidthFollowsTheWidestMemberWithinLimits) {
    struct Case {
        NickList::Nicks nicks;
        int width;
    };
    // The width is the widest name plus three columns (separator, blank, prefix), held between 10
    // and 22: "deltabot" gives 8 + 3 = 11, and nine double-width characters give 18 + 3 = 21.
    const Case cases[] = {
        {{}, 10},
        {{{"@", "al"}, {"", "bo"}}, 10},
        {{{"@", "alice_in_chains"}}, 18},
        // Names start at the same column with or without a prefix.
        {{{"@+", "alice_in_chains"}}, 18},
        {{{"@", "alice"}, {"", "deltabot"}}, 11},
        {{{"+", "a_nickname_much_longer_than_the_list"}}, 22},
        {{{"", "日本語日本語日本語"}}, 21},
    };
    for (const auto& c : cases) EXPECT_EQ(NickList::preferredWidth(c.nicks), c.width);
}

TEST(NickListTest, DrawsPrefixAndNicknameBesideTheSeparator) {
    NickList::Nicks nicks{{"@+", "alice"}, {"", "bob"}, {"+", "a_very_long_nickname"}};
    // Names start at column 3, so a width of 10 leaves seven columns for them.
    const auto lines = NickList::draw(nicks, 10, 4);
    ASSERT_EQ(lines.size(), 4u);
    const TextSegment separator{0, "\u2502", ConsoleColor::Red, false};
    EXPECT_EQ(lines[0], (DrawnLine{separator, {2, "@", ConsoleColor::WhiteBright, true},
                                   {3, "alice", ConsoleColor::White, false}}));
    EXPECT_EQ(lines[1][1], (TextSegment{2, " ", ConsoleColor::WhiteBright, true}));
    // Cut at the list's right edge.
    EXPECT_EQ(lines[2][2].text, "a_very_");
    // Rows below the members show the separator only.
    EXPECT_EQ(lines[3], (DrawnLine{separator}));
}

TEST(NickListTest, ShowsOnlyTheMembersThatFit) {
    NickList::Nicks nicks;
    for (int i = 0; i < 30; ++i) nicks.push_back({"", "n" + std::to_string(i)});
    const auto lines = NickList::draw(nicks, 12, 20);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[19][2].text, "n19");
}

TEST(BarTest, ShowsTheTextAfterABlankCutToTheWidth) {
    EXPECT_EQ(Bar::line("topic", 80), " topic");
    EXPECT_EQ(Bar::line("a long topic", 5), " a lo");
    EXPECT_EQ(Bar::line("x", 0), "");
    EXPECT_EQ(Bar::line("bad\x1b[2Jtext", 80), " bad[2Jtext");
    EXPECT_EQ(Bar::preferredWidth("topic"), 6);

    Bar bar("Loading...");
    // A new bar wants painting once. Taking the flag clears it, and only a text that differs sets
    // it again.
    EXPECT_TRUE(bar.takeRedraw());
    bar.setText("Loading...");
    EXPECT_FALSE(bar.takeRedraw());
    bar.setText("[10:00] [#lobby]");
    EXPECT_TRUE(bar.takeRedraw());
    EXPECT_EQ(bar.text(), "[10:00] [#lobby]");
}

}  // namespace
}  // namespace wrenlow
