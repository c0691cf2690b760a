// Texts of a bot's status window and console dialogs.
#include "bot/BotDialogText.h"
#include "bot/BotWindowText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

namespace wrenlow {
namespace {

TEST(BotDialogText, SizesInBytesAndKilobytesWithHalvesRoundedUp) {
    // The unit changes at 1024 bytes. 1280 / 1024 is exactly 1.25, which must become 1.3, so
    // rounding halves to even (1.2) would fail here. 1075 / 1024 is about 1.0498 and stays at 1.0,
    // while 2047 / 1024 is just under 2 and rounds up to 2.0.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0 B"},         {1023, "1023 B"},   {1024, "1.0 KB"},     {1536, "1.5 KB"},
        {1280, "1.3 KB"},   {1075, "1.0 KB"},   {2047, "2.0 KB"},     {65536, "64.0 KB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(BotDialogText::sizeText(bytes), text) << bytes;
}

// The name column is 40 characters wide and one more space separates it from the size. A name of
// 39 therefore gets two spaces before its size, and a name of 45 gets one and is not cut.
TEST(BotDialogText, NoteItemsPadShortNamesToFortyAndKeepLongOnesWhole) {
    const std::string name39(39, 'a');
    const std::string name45(45, 'b');
    const auto notes = json::Value::parse(R"([{"name": ")" + name39 + R"(", "size": 1023},
        {"name": ")" + name45 + R"(", "size": 1536}, {"name": "Ünï", "size": 4}])");
    const auto items = BotDialogText::noteItems(notes);
    // Three notes give four items, because the entry for a new note comes first. The check is an
    // assertion since the lines below index into the list.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "(New Note)");
    // The missing name is what tells this entry apart from the items that stand for a note.
    EXPECT_FALSE(items[0].name.has_value());
    EXPECT_EQ(items[1].text, name39 + "  1023 B");
    EXPECT_EQ(items[1].name, name39);
    EXPECT_EQ(items[2].text, name45 + " 1.5 KB");
    // Padding counts characters, not bytes.
    EXPECT_EQ(items[3].text, "Ünï" + std::string(37, ' ') + " 4 B");

    // With a count of zero the folder is left out of the text altogether.
    EXPECT_EQ(BotDialogText::notesDescription(0, "/logs/b1/notes"), "No notes yet");
    EXPECT_EQ(BotDialogText::notesDescription(2, "/logs/b1/notes"), "2 note(s) in /logs/b1/notes");
}

TEST(BotDialogText, ChannelMenuEndsWithTheTwoJoinItems) {
    EXPECT_EQ(BotDialogText::channelItems({}),
              (std::vector<std::string>{"(Join A Channel)", "(Join A Channel with Key)"}));
    EXPECT_EQ(BotDialogText::channelItems({"#a", "#b"}),
              (std::vector<std::string>{"#a", "#b", "(Join A Channel)", "(Join A Channel with Key)"}));
}

TEST(BotWindowText, CountersClockAndConnectionLabel) {
    EXPECT_EQ(BotWindowText::joinedChannels(0), "Joined Channels: 0");
    EXPECT_EQ(BotWindowText::messages(3, 12), "Messages Handled: 3 / 12");
    EXPECT_EQ(BotWindowText::errors(1234567), "Errors: 1234567");
    const std::string clock = BotWindowText::clock(std::chrono::system_clock::now());
    // A zero in the shape stands for any digit, and every other character must appear as it is.
    // Equal length is asserted first, so the loop can index both strings with one counter.
    const std::string shape = "00:00:00 0000-00-00";
    ASSERT_EQ(clock.size(), shape.size()) << clock;
    for (std::size_t i = 0; i < shape.size(); ++i)
        EXPECT_EQ(shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(clock[i])) != 0 : clock[i] == shape[i], true)
            << clock;
    using Label = BotWindowText::ConnectionLabel;
    // The spaces are part of the text. The last three labels are all padded to 14 characters,
    // while the launching label is 11 wide.
    EXPECT_EQ(BotWindowText::connectionText(Label::Launching), " LAUNCHING ");
    EXPECT_EQ(BotWindowText::connectionText(Label::Connected), "  CONNECTED   ");
    EXPECT_EQ(BotWindowText::connectionText(Label::Disconnected), " DISCONNECTED ");
    EXPECT_EQ(BotWindowText::connectionText(Label::Error), "  * ERROR *   ");
    EXPECT_EQ(BotWindowText::connectionColour(Label::Connected), BotWindowText::LabelColour::GreenBright);
    EXPECT_EQ(BotWindowText::connectionColour(Label::Error), BotWindowText::LabelColour::YellowBright);
    EXPECT_EQ(BotWindowText::connectionColour(Label::Launching), BotWindowText::LabelColour::RedBright);
}

TEST(BotWindowText, UsageLineInPlainNotationWithTheSaveError) {
    const auto zero = json::Value::parse(
        R"({"tokensSpent": 0, "costEstimate": 0, "unpricedTokensSpent": 0, "untrackedRequests": 0, "models": {}})");
    // Without a trackingError member the line ends after the untracked count.
    EXPECT_EQ(BotWindowText::usage(zero), "AI Tokens: 0 | Est. USD: $0 | Unpriced: 0 | Untracked: 0");

    // The cost 1E-7 must come out as 0.0000001, without an exponent. This record also has no
    // "models" member, so the line must not depend on one.
    const auto small = json::Value::parse(
        R"({"tokensSpent": 1200, "costEstimate": 1E-7, "unpricedTokensSpent": 5, "untrackedRequests": 2,
            "trackingError": "disk full"})");
    EXPECT_EQ(BotWindowText::usage(small),
              "AI Tokens: 1200 | Est. USD: $0.0000001 | Unpriced: 5 | Untracked: 2 | USAGE SAVE ERROR");

    // A record without one of its members ends the cycle.
    EXPECT_ANY_THROW(BotWindowText::usage(json::Value::parse(R"({"requests": 0})")));
}

}  // namespace
}  // namespace wrenlow
