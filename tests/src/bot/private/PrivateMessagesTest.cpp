// Private lines, greetings and invitations of a bot on a real IRC server,
// answered by the real model client through the fake provider.
#include "../BotTestSupport.h"

#include "bot/ChannelHistory.h"
#include "bot/ChatLog.h"
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"
#include "support/FakeProvider.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/RawIrcPeer.h"

#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

const std::string refusal = "I'm sorry, my private message features have been disabled.";

// The bot, the server and the model client are real; only the provider that answers the requests
// is a fake one. A test queues its replies, starts the bot and then talks to it as another person
// on the same server. It can check the result in four places: what that person receives, the log
// files, the bot's counters and the requests that the provider got.
class PrivateMessagesTest : public ::testing::Test {
protected:
    ScratchFolder logs;
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    FakeProvider provider;
    IrcServer server;
    std::shared_ptr<Wrenlow> bot;

    void SetUp() override {
        host->model = std::make_shared<ChatGPT>();
        // These settings are shared by the whole program, not owned by the fixture, so TearDown
        // has to clear them again for the next test.
        WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-test"}});
    }
    // The order matters: the bot is shut down and its executors are drained first, then the
    // notifications are joined, and only then do the shared settings go away, since work that is
    // still running may need them.
    void TearDown() override {
        if (bot) {
            bot->shutdown();
            bot->drainExecutors();
        }
        host->joinNotifications();
        WrenlowMain::settings = nullptr;
    }
    // These values are put over whatever the test passes in, so a test cannot choose another
    // nickname or model by its settings. The URL sends the model requests to the fake provider.
    void startBot(json::Value settings) {
        settings.put("nickname", "wrenbot");
        settings.put("server", server.host());
        settings.put("port", server.port());
        settings.put("responsesApiUrl", provider.responsesUrl());
        settings.put("model", "gpt-4o");
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(std::move(settings)), host);
        bot->start();
        // Registration is all that is waited for. A test that needs the bot in a channel has to
        // wait for botIn as well.
        ASSERT_TRUE(waitFor([&] {
            auto client = bot->getClient();
            return client && client->isRegistered();
        }));
    }
    bool botIn(const std::string& channel) {
        auto client = bot->getClient();
        return client && client->channel(channel).has_value();
    }
    // The target is the name of the conversation, a nickname or a channel, and each has its own
    // file. The file is polled because it may be written after the text has reached the other
    // side.
    bool logHas(const std::string& target, const std::string& text) {
        return waitFor([&] { return readFile(logs.path() / "b1" / (target + ".log")).find(text) != std::string::npos; });
    }
};

TEST_F(PrivateMessagesTest, PrivateLineIsAnsweredThroughTheModel) {
    // The reply is queued before the bot starts, so it is ready when the request comes.
    provider.enqueue(FakeReply::text("Hi alice, nice to meet you."));
    startBot({{"privateMessages", true}});
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));

    alice.client->sendMessage("wrenbot", "hello there");

    EXPECT_TRUE(alice.saw("PRIVATE <wrenbot> Hi alice, nice to meet you."));
    EXPECT_TRUE(logHas("alice", "alice: hello there"));
    EXPECT_TRUE(logHas("alice", "wrenbot: Hi alice, nice to meet you."));
    EXPECT_TRUE(waitFor([&] { return bot->getMessagesHandled() == 1; }));
    EXPECT_EQ(bot->getMessagesSeen(), 1);
    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].getString("user"), "alice");
    // Both the question and the answer stay in the conversation.
    EXPECT_EQ(bot->getChatLog("alice")->getMessages().size(), 2u);
}

// Without the setting (or with it false) the refusal goes out whatever
// "gptEnabled" says, and the model is never asked.
TEST_F(PrivateMessagesTest, PrivateLineIsRefusedWhenPrivateMessagesAreOff) {
    startBot({{"privateMessages", false}, {"gptEnabled", false}});
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));

    alice.client->sendMessage("wrenbot", "first");
    ASSERT_TRUE(alice.saw("PRIVATE <wrenbot> " + refusal));
    // Removed only after the first refusal has arrived, so the first line meets the setting as
    // false and the second meets no setting at all. The running bot has to notice the change.
    bot->getBotOptions()->remove("privateMessages");
    alice.client->sendMessage("wrenbot", "second");
    // A refused line counts as handled too.
    EXPECT_TRUE(waitFor([&] { return bot->getMessagesHandled() == 2; }));

    std::string log = readFile(logs.path() / "b1" / "alice.log");
    auto first = log.find("alice: first");
    auto refused = log.find("wrenbot: " + refusal);
    auto second = log.find("alice: second");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // A refusal missing from the log would be npos, the largest value, and fail the second
    // comparison.
    EXPECT_LT(first, refused);
    EXPECT_LT(refused, second);
    EXPECT_EQ(provider.responsesRequestCount(), 0u);
}

TEST_F(PrivateMessagesTest, IgnoredSenderLeavesNoTraceAndDisabledModelSendsNothing) {
    startBot({{"privateMessages", true}, {"gptEnabled", false}, {"ignore", json::Value::array().push("mallory")}});
    IrcPerson mallory(server, "mallory");
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(mallory.saw("REGISTERED"));
    ASSERT_TRUE(alice.saw("REGISTERED"));

    mallory.client->sendMessage("wrenbot", "psst");
    alice.client->sendMessage("wrenbot", "anyone?");
    EXPECT_TRUE(logHas("alice", "alice: anyone?"));
    // The ignored line still counts as seen; it just leaves nothing in the logs or in the
    // conversation.
    EXPECT_EQ(bot->getMessagesSeen(), 2);
    EXPECT_EQ(bot->getMessagesHandled(), 0);
    EXPECT_FALSE(fs::exists(logs.path() / "b1" / "mallory.log"));
    EXPECT_TRUE(bot->getChatLog("mallory")->getMessages().empty());
    // With the model disabled alice's line is kept, but no answer joins it.
    EXPECT_EQ(bot->getChatLog("alice")->getMessages().size(), 1u);
    EXPECT_EQ(provider.responsesRequestCount(), 0u);
}

// The greeting goes to the channel or as a notice to the newcomer; either way
// it enters the channel's conversation, and the request sums up the channel.
class GreetingTest : public PrivateMessagesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GreetingTest, NewcomerIsGreeted) {
    bool greetPublic = GetParam();
    provider.enqueue(FakeReply::text("Welcome, alice! We were talking about tea."));
    startBot({{"greet", true},
              {"greetPublic", greetPublic},
              {"systemPreamble", "You are a kind host."},
              {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}}});
    // The bot must be in the channel before alice comes, or it would not see her join as that of a
    // newcomer.
    ASSERT_TRUE(waitFor([&] { return botIn("#lobby"); }));
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));
    alice.client->join("#lobby");

    if (greetPublic) {
        EXPECT_TRUE(alice.saw("PRIVMSG #lobby <wrenbot> Welcome, alice! We were talking about tea."));
        EXPECT_TRUE(logHas("#lobby", "wrenbot: Welcome, alice! We were talking about tea."));
    } else {
        EXPECT_TRUE(alice.saw("NOTICE <wrenbot> Welcome, alice! We were talking about tea."));
        EXPECT_TRUE(logHas("alice", "wrenbot: Welcome, alice! We were talking about tea."));
    }
    // The greeting is in the channel's conversation either way, although the log line of a notice
    // goes to alice's own file.
    EXPECT_TRUE(waitFor([&] { return bot->getChatLog("#lobby")->getMessages().size() == 1u; }));
    // The public greeting enters the channel history just after it is sent.
    auto inHistory = [&] {
        return bot->getChannelHistory().snapshot(*bot, "#lobby").dump().find("We were talking about tea") !=
               std::string::npos;
    };
    if (greetPublic) EXPECT_TRUE(waitFor(inHistory));
    else EXPECT_FALSE(inHistory());
    // A greeting answers nobody's line and does not add to the handled count.
    EXPECT_EQ(bot->getMessagesHandled(), 0);

    // One request only: the bot's own join is not greeted.
    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 1u);
    const json::Value& input = bodies[0].get("input");
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input.at(0).getString("role"), "system");
    EXPECT_EQ(input.at(0).getString("content"), "You are a kind host.");
    // Nothing had been said in the channel, so no lines of talk stand between the opening words
    // and the request.
    EXPECT_EQ(input.at(1).getString("content"),
              "Here is a conversation\n\n\nProvide a Greeting for alice, who just joined the conversation. As part "
              "of the greeting summarize what has been said so far, do not use more then 512 characters.");
}

INSTANTIATE_TEST_SUITE_P(Delivery, GreetingTest, ::testing::Bool());

// What a model writes reaches IRC without the bytes that clients act on (the
// CTCP quote, BEL, ESC, DEL) whichever way it goes, and keeps its formatting.
// A long answer is split at spaces, so the CTCP quote comes right after a split.
TEST_F(PrivateMessagesTest, ModelTextsReachTheWireWithoutControlCharactersButWithTheirFormatting) {
    // With these 460 letters the whole text is longer than the 512 bytes of an IRC line. The first
    // space is right behind them, so the split falls just before the CTCP quote.
    const std::string filler(460, 'a');
    // The literals are broken up because a hex escape takes in every hex digit that follows:
    // "\x01" directly before "ACTION" would swallow the "AC", and "\x02" the "b" of "bold".
    const std::string hostile =
        filler + " \x01" "ACTION x\x01 bell\x07 esc\x1b[31m del\x7f \x02" "bold\x02 \x03" "4red\x0f end";
    // Bold, colour and reset (\x02, \x03, \x0f) stay. Of the escape sequence only the ESC byte
    // goes, so "[31m" remains as ordinary text.
    const std::string clean = filler + " ACTION x bell esc[31m del \x02" "bold\x02 \x03" "4red\x0f end";
    // One reply for each way a text can leave: as a notice, to the channel and as a private
    // message.
    for (int i = 0; i < 3; ++i) provider.enqueue(FakeReply::text(hostile));
    startBot({{"privateMessages", true},
              {"greet", true},
              {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}}});
    ASSERT_TRUE(waitFor([&] { return botIn("#lobby"); }));
    RawIrcPeer alice(server, "alice");
    ASSERT_TRUE(alice.registered());

    // The pieces of one text as the bot sent them with this command and target, rejoined at their splits.
    auto received = [&](const std::string& commandAndTarget) {
        const std::string marker = " " + commandAndTarget + " :";
        auto fromBot = [&](const std::string& line) {
            return line.starts_with(":wrenbot!") && line.find(marker) != std::string::npos;
        };
        // The last piece ends in " end", so once it has come all pieces of this text are there.
        EXPECT_TRUE(alice.waitForLine([&](const std::string& line) { return fromBot(line) && line.ends_with(" end"); }))
            << commandAndTarget;
        std::string text;
        // The list holds everything alice has received since the start. The marker with command
        // and target picks out one of the three texts, and the space lost at each split is put
        // back between the pieces.
        for (const std::string& line : alice.lines()) {
            if (!fromBot(line)) continue;
            if (!text.empty()) text += ' ';
            text += line.substr(line.find(marker) + marker.size());
        }
        return text;
    };

    alice.send("JOIN #lobby");
    EXPECT_EQ(received("NOTICE alice"), clean);
    bot->getBotOptions()->put("greetPublic", true);
    // Leaving and coming back makes alice a newcomer again, this time with the public greeting
    // switched on.
    alice.send("PART #lobby");
    alice.send("JOIN #lobby");
    EXPECT_EQ(received("PRIVMSG #lobby"), clean);
    alice.send("PRIVMSG wrenbot :hello");
    EXPECT_EQ(received("PRIVMSG alice"), clean);
    EXPECT_TRUE(logHas("alice", "wrenbot: " + clean));

    // Looks at everything the bot sent, not only at the three texts rejoined above.
    for (const std::string& line : alice.lines()) {
        if (!line.starts_with(":wrenbot!")) continue;
        for (char c : std::string("\x01\x07\x1b\x7f")) EXPECT_EQ(line.find(c), std::string::npos) << line;
    }
}

// A refused invitation is checked after a later private line: the bot's
// events arrive in order, so the refusal reaching alice means the invitation
// was handled before it.
class InviteTest : public PrivateMessagesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InviteTest, InvitationIsFollowedOnlyWhenAccepted) {
    bool accept = GetParam();
    startBot({{"acceptInvites", accept}});
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));
    alice.client->join("#tea");
    ASSERT_TRUE(alice.saw("JOIN #tea alice"));

    alice.client->invite("wrenbot", "#tea");
    alice.client->sendMessage("wrenbot", "are you coming?");
    // "privateMessages" is not set, so every private line gets the refusal. That makes it a
    // marker: the negative checks below need no waiting time.
    ASSERT_TRUE(alice.saw("PRIVATE <wrenbot> " + refusal));

    if (accept) {
        EXPECT_TRUE(alice.saw("JOIN #tea wrenbot"));
        EXPECT_TRUE(waitFor([&] { return botIn("#tea"); }));
        // Accepting also writes the channel into the bot's settings with "join" set and has the
        // host save them.
        EXPECT_TRUE(waitFor([&] { return host->saves >= 1; }));
        json::Value channels = bot->getBotOptions()->get("channels");
        ASSERT_TRUE(channels.has("#tea"));
        EXPECT_TRUE(channels.get("#tea").optBoolean("join", false));
    } else {
        EXPECT_FALSE(botIn("#tea"));
        json::Value settings = bot->getBotOptions()->snapshot();
        // "channels" may be missing altogether, so it is looked up before its content.
        EXPECT_FALSE(settings.has("channels") && settings.get("channels").has("#tea"));
        EXPECT_EQ(host->saves, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, InviteTest, ::testing::Bool());

}  // namespace
}  // namespace wrenlow::test
