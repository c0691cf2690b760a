/*
 * Drives a bot through its public calls without an IRC server and looks at what it leaves behind:
 * settings, status, summary, log files and notifications. The fixture gives each test a fresh log
 * folder, a host and a recording listener; makeBot then creates a bot whose files go to the
 * subfolder b1. Tests that need a failed connection use an impossible port. Notifications arrive
 * on other threads, so joinNotifications has to come before their counts are read. The last test
 * checks the text clean-up for outgoing messages by itself.
 */
#include "BotTestSupport.h"

#include "bot/BotText.h"
#include "shell/Errors.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

class BotCoreTest : public ::testing::Test {
protected:
    // Declared before the host, which takes its path while being constructed, and therefore
    // destroyed after it.
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<test::RecordingListener> listener = std::make_shared<test::RecordingListener>();

    void SetUp() override { host->listeners.push_back(listener); }
    // Waits for notifications still under way, so that none of them runs while the fixture is
    // being taken down.
    void TearDown() override { host->joinNotifications(); }

    std::shared_ptr<Wrenlow> makeBot(const char* settings) {
        return Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value::parse(settings)), host);
    }
    std::string exceptions() { return test::readFile(logs.path() / "b1" / "exceptions.log"); }
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    static int count(const std::string& text, const std::string& part) {
        int found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
};

TEST_F(BotCoreTest, NewBotWithoutServerOpensTheEditor) {
    auto settings = std::make_shared<SharedSettings>(json::Value::parse(R"({"nickname": "max"})"));
    auto bot = Wrenlow::create("b1", settings, host);
    // The settings object is shared with the bot, so the entries that create adds for missing
    // settings can be seen here, even before start.
    EXPECT_TRUE(settings->get("channels").isObject());
    EXPECT_TRUE(settings->get("ignore").isArray());
    EXPECT_TRUE(fs::is_directory(logs.path() / "b1" / "notes"));

    bot->start();
    // Without a server there is nothing to connect to: start asks the host for the editor and
    // makes no client.
    EXPECT_EQ(host->editorOpened, 1);
    EXPECT_EQ(bot->getClient(), nullptr);
    EXPECT_EQ(bot->getStatusLine(), "DISCONNECTED 0/0/0");

    json::Value summary = bot->toJSONObject();
    std::vector<std::string> keys;
    for (const json::Member& member : summary.asObject()) keys.push_back(member.key);
    // The order of the keys is compared as well. There is no "ircServer" key as long as no server
    // is set; the next test sees it appear.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "nickname", "status", "enabled", "model", "messagesHandled",
                                              "messagesSeen", "errorCount", "usage", "channels"}));
    EXPECT_EQ(summary.getString("nickname"), "max");
    EXPECT_EQ(summary.getString("model"), "gpt-3.5-turbo");
    EXPECT_TRUE(summary.getArray("channels").empty());
}

TEST_F(BotCoreTest, SummaryFollowsTheSettings) {
    auto bot = makeBot(R"({"server": "irc.example", "gptEnabled": false, "model": "gpt-4o", "enabled": false})");
    bot->start();
    EXPECT_EQ(bot->getClient(), nullptr);   // not enabled: no client at all
    json::Value summary = bot->toJSONObject();
    // With gptEnabled off this text takes the place of the configured gpt-4o.
    EXPECT_EQ(summary.getString("model"), "API Only");
    EXPECT_EQ(summary.getString("ircServer"), "irc.example");
    EXPECT_FALSE(summary.getBoolean("enabled"));
    EXPECT_EQ(summary.getString("nickname"), "b1");   // the identifier without "nickname"
    EXPECT_EQ(summary.getString("status"), "DISCONNECTED");
}

TEST_F(BotCoreTest, PortOutOfRangeIsOneConnectFailure) {
    // Ports end at 65535, so the attempt fails without needing a network or a peer.
    auto bot = makeBot(R"({"server": "127.0.0.1", "port": 70000})");
    bot->start();
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Error);
    // The failed connection shows in the status and the log but does not raise the error count.
    EXPECT_EQ(bot->getErrorCount(), 0);
    host->joinNotifications();
    EXPECT_EQ(listener->stats, 1);
    EXPECT_EQ(count(exceptions(), "] Connect Failure - "), 1);
}

// The bot was not started, so disabling has to work without a client too.
TEST_F(BotCoreTest, DisablingSavesAndDisconnects) {
    auto bot = makeBot(R"({"server": "127.0.0.1", "port": 70000})");
    bot->setEnabled(false);
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Disconnected);
    // The default of true makes a missing entry fail the check: false must really have been
    // stored.
    EXPECT_FALSE(bot->getBotOptions()->optBoolean("enabled", true));
    EXPECT_EQ(host->saves, 1);
    EXPECT_FALSE(bot->isEnabled());
}

// From the folder b1 the name "#/../../x" leads through "#" back to b1 and up to the log root,
// where it would create x.log. The folder above is checked as well. Two attempts with the same
// name give one report, and a good name still works afterwards.
TEST_F(BotCoreTest, TargetLogNamesMustStayInTheBotFolder) {
    auto bot = makeBot("{}");
    bot->logToTarget("#/../../x", "escape");
    bot->logToTarget("#/../../x", "again");
    bot->logToTarget("#fine", "kept");
    EXPECT_FALSE(fs::exists(logs.path().parent_path() / "x.log"));
    EXPECT_FALSE(fs::exists(logs.path() / "x.log"));
    EXPECT_EQ(count(exceptions(), "] Refused unsafe log file name"), 1);
    EXPECT_NE(test::readFile(logs.path() / "b1" / "#fine.log").find("] kept\n"), std::string::npos);
}

// An empty exception text is logged as "null"; a text that is there follows the given prefix
// directly.
TEST_F(BotCoreTest, ReportsOfFailuresWithoutMessageStartWithNull) {
    auto bot = makeBot("{}");
    bot->log(std::make_exception_ptr(std::runtime_error("")));
    bot->log("Connect Failure - ", std::make_exception_ptr(IoError("refused")));
    std::string text = exceptions();
    EXPECT_NE(text.find("] null\n"), std::string::npos);
    EXPECT_NE(text.find("] Connect Failure - refused\n"), std::string::npos);
}

// A line break of one or two characters becomes a single space. Bold, colour and the other
// formatting codes stay, while 01, 07, 7F, tab and escape vanish, which leaves "[0m" of the last
// sequence. Bytes of UTF-8 letters pass unchanged.
TEST(BotText, OutgoingTextKeepsOnlyFormattingControls) {
    EXPECT_EQ(BotText::forIrc("one\r\ntwo\nthree"), "one two three");
    // The literals are split because a hex escape takes in every hex digit after it: "\x02bold"
    // would read the b as part of the number.
    EXPECT_EQ(BotText::forIrc("\x01PING 1\x01 \x02" "bold\x02 \x03" "4red\x0f \x1d\x1e\x1f\x16 \x07\x7f\t\x1b[0m"),
              "PING 1 \x02" "bold\x02 \x03" "4red\x0f \x1d\x1e\x1f\x16 [0m");
    EXPECT_EQ(BotText::forIrc("héllo ünïcode"), "héllo ünïcode");
    // Trimming removes control characters as well as blanks at both ends.
    EXPECT_EQ(BotText::trim("\x01 \t x \n\x1f"), "x");
}

}  // namespace
}  // namespace wrenlow
