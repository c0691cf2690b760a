// The status loop of a bot: its texts, its end after shutdown, and the
// connection label that only connection events change.
#include "../BotTestSupport.h"

#include "irc/Client.h"
#include "support/IrcServer.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using Label = BotWindowText::ConnectionLabel;

// A host that reports a usage record of the test's choosing.
class UsageHost : public test::TestBotHost {
public:
    using TestBotHost::TestBotHost;
    // Guards the record, which the status loop reads while the test changes it.
    std::mutex mutex;
    // These fields at zero give the plain usage line that the first test expects.
    json::Value record = json::Value::parse(
        R"({"tokensSpent": 0, "costEstimate": 0, "unpricedTokensSpent": 0, "untrackedRequests": 0})");
    // The copy is made under the lock, so the caller can read it after the lock is released.
    std::optional<json::Value> usageForBot(const std::string&) override {
        std::lock_guard lock(mutex);
        return record;
    }
};

class BotStatusTest : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    std::shared_ptr<UsageHost> host = std::make_shared<UsageHost>(logs.path());
    std::shared_ptr<Wrenlow> bot;

    void TearDown() override {
        // A test may have given up its pointer already.
        if (bot) bot->shutdown();
        host->joinNotifications();
    }
    std::string usageText() const { return bot->getStatusTexts()->usage; }
};

TEST_F(BotStatusTest, LoopRefreshesTheTextsUntilShutdown) {
    // A disabled bot makes no connection, so the label stays at Launching throughout this test.
    bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{{"enabled", false}}), host);
    EXPECT_FALSE(bot->hasStatusThread());
    // The clock text is empty until the loop has run, so a filled one shows that the first cycle
    // has set the texts.
    EXPECT_EQ(bot->getStatusTexts()->clock, "");
    bot->start();
    ASSERT_TRUE(test::waitFor([&] { return !bot->getStatusTexts()->clock.empty(); }));
    const auto texts = bot->getStatusTexts();
    EXPECT_EQ(texts->joinedChannels, "Joined Channels: 0");
    EXPECT_EQ(texts->messages, "Messages Handled: 0 / 0");
    EXPECT_EQ(texts->errors, "Errors: 0");
    EXPECT_EQ(texts->usage, "AI Tokens: 0 | Est. USD: $0 | Unpriced: 0 | Untracked: 0");
    EXPECT_EQ(bot->getConnectionLabel(), Label::Launching);

    {
        std::lock_guard lock(host->mutex);
        host->record.put("trackingError", "disk full");
    }
    ASSERT_TRUE(test::waitFor([&] { return usageText().find("USAGE SAVE ERROR") != std::string::npos; }));

    // A record the line cannot read ends the cycle and keeps the old line.
    {
        std::lock_guard lock(host->mutex);
        host->record = json::Value::parse(R"({"requests": 0})");
    }
    const std::string before = usageText();
    const std::string clock = bot->getStatusTexts()->clock;
    // The clock goes on changing although the usage line cannot be built, which shows that one bad
    // record does not end the loop.
    ASSERT_TRUE(test::waitFor([&] { return bot->getStatusTexts()->clock != clock; }, std::chrono::seconds(20)));
    EXPECT_EQ(usageText(), before);

    bot->shutdown();
    // The thread may still be finishing when shutdown() returns, so its end is waited for.
    ASSERT_TRUE(test::waitFor([&] { return !bot->hasStatusThread(); }));
}

TEST_F(BotStatusTest, ABotNobodyHoldsGoesAwayWithItsLoopRunning) {
    bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{{"enabled", false}}), host);
    bot->start();
    ASSERT_TRUE(test::waitFor([&] { return !bot->getStatusTexts()->clock.empty(); }));
    // The weak pointer watches the bot without keeping it alive. It can expire only if the loop
    // does not hold a lasting shared pointer to its own bot; the wait allows for a cycle still
    // under way.
    std::weak_ptr<Wrenlow> weak = bot;
    bot.reset();
    EXPECT_TRUE(test::waitFor([&] { return weak.expired(); }));
}

TEST_F(BotStatusTest, ConnectionLabelFollowsConnectionEventsOnly) {
    test::IrcServer server;
    bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{
        {"nickname", "statusbot"}, {"server", server.host()}, {"port", server.port()}}), host);
    bot->start();
    ASSERT_TRUE(test::waitFor([&] { return bot->getConnectionLabel() == Label::Connected; }));
    bot->getClient()->join("#one");
    // The joined channel shows up with a later cycle of the loop, so the text is polled.
    ASSERT_TRUE(test::waitFor([&] { return bot->getStatusTexts()->joinedChannels == "Joined Channels: 1"; }));

    // Disabling sets the status word, and the closed connection the label.
    bot->setEnabled(false);
    ASSERT_TRUE(test::waitFor([&] { return bot->getConnectionLabel() == Label::Disconnected; }));
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Disconnected);

    // A failed connect attempt leaves the label alone.
    bot->getBotOptions()->put("port", 70000);
    bot->connect();
    // Port 70000 is above the highest TCP port, 65535, so the attempt fails within the call and
    // needs no wait. The status takes the error, while the label keeps what the last connection
    // event set.
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Error);
    EXPECT_EQ(bot->getConnectionLabel(), Label::Disconnected);
}

}  // namespace
}  // namespace wrenlow
