// A bot on a real IRC server answering through the model client and the fake
// provider: the model's tool call reaches the user, then the answer does.
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/WrenlowMain.h"
#include "src/bot/BotTestSupport.h"
#include "support/FakeProvider.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

// "wrenbot" in #lobby on this server, answering through this provider.
SharedSettingsPtr lobbyBot(const IrcServer& server, const FakeProvider& provider) {
    // The API key is not among these settings: the tests put it in WrenlowMain::settings. The host
    // and port are read here, so the server has to exist before this is called.
    return std::make_shared<SharedSettings>(json::Value{{"nickname", "wrenbot"},
                                                        {"server", server.host()},
                                                        {"port", server.port()},
                                                        {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}},
                                                        {"responsesApiUrl", provider.responsesUrl()},
                                                        {"model", "gpt-4o"}});
}

// Two model requests make up one exchange. The mention causes the first, which is answered with a
// tool call; the tool runs, and its output goes back in a second request, which is answered with
// the text.
TEST(ModelEndToEnd, AMentionGetsTheToolsNoticeAndThenTheAnswer) {
    ScratchFolder logs;
    auto host = std::make_shared<TestBotHost>(logs.path());
    auto model = std::make_shared<ChatGPT>();
    host->model = model;
    // This is process-wide state, which the end of the test resets. The key has to equal the one
    // passed to requireApiKey below.
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-e2e"}});
    FakeProvider provider;
    provider.requireApiKey("sk-e2e");
    // Replies are used up in the order they are queued, so the tool call has to come before the
    // text.
    provider.enqueue(FakeReply::calls({{"call_1", "send_notice", R"({"target":"alice","message":"psst, a notice"})"}}));
    provider.enqueue(FakeReply::text("Hello alice!"));
    IrcServer server;

    // Alice is in the channel before the bot starts, because the test learns that the bot has
    // joined from the JOIN line she sees.
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));
    alice.client->join("#lobby");
    ASSERT_TRUE(alice.saw("JOIN #lobby alice"));

    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", lobbyBot(server, provider), host);
    bot->start();
    ASSERT_TRUE(alice.saw("JOIN #lobby wrenbot"));

    alice.client->sendMessage("#lobby", "wrenbot: say hello");

    EXPECT_TRUE(alice.saw("NOTICE <wrenbot> psst, a notice"));
    EXPECT_TRUE(alice.saw("PRIVMSG #lobby <wrenbot> Hello alice!"));
    // Both lines have arrived if the two checks above held, so their positions in this copy give
    // the order of arrival. A missing notice would be found at end() and fail the comparison too.
    std::vector<std::string> lines = alice.lines();
    auto notice = std::find(lines.begin(), lines.end(), "NOTICE <wrenbot> psst, a notice");
    auto answer = std::find(lines.begin(), lines.end(), "PRIVMSG #lobby <wrenbot> Hello alice!");
    EXPECT_LT(notice, answer);

    // The second request told the model what its call did.
    std::vector<json::Value> bodies = provider.requestBodies();
    // This stops the test when the count is wrong, since bodies[1] below would otherwise be read
    // out of range.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].getString("user"), "alice");
    // The tool's output is the last input item of the second request, after the conversation it
    // belongs to.
    const json::Value& input = bodies[1].get("input");
    EXPECT_EQ(input.at(input.size() - 1).getString("output"), "notice sent to alice");

    // The notice is logged under its target, alice, and not under #lobby where the question was
    // asked. The file is polled because the record may be written later than the line reaches her.
    EXPECT_TRUE(waitFor([&] { return readFile(logs.path() / "b1" / "alice.log").find("(TOOL) wrenbot: (NOTICE) psst, a notice") != std::string::npos; }));
    // The bot's queued work and the host's notifications are finished before the shared settings
    // are cleared.
    bot->shutdown();
    bot->drainExecutors();
    host->joinNotifications();
    WrenlowMain::settings = nullptr;
}

// A provider that holds the one worker with bytes that trickle or never end:
// the request still ends, the user gets the apology in the channel and in
// private, and the next question is answered.
TEST(ModelEndToEnd, ASlowOrEndlessReplyEndsInTheApologyAndTheNextQuestionIsAnswered) {
    ScratchFolder logs;
    auto host = std::make_shared<TestBotHost>(logs.path());
    auto model = std::make_shared<ChatGPT>();
    // The total limit is the one to trip for the trickle; the body cap ends the endless reply first.
    model->setResponsesTimeouts(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(3));
    host->model = model;
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-e2e"}});
    FakeProvider provider;
    // One step every 100 milliseconds leaves room for about 30 steps within the 3 second total
    // limit, while each pause stays far below 5 seconds. Only the total limit can therefore end
    // this reply.
    provider.enqueue(FakeReply::text("too slow").withTrickle(1, std::chrono::milliseconds(100)));
    provider.enqueue(FakeReply::endless());
    provider.enqueue(FakeReply::text("Here I am."));
    IrcServer server;

    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));
    alice.client->join("#lobby");
    ASSERT_TRUE(alice.saw("JOIN #lobby alice"));
    SharedSettingsPtr settings = lobbyBot(server, provider);
    // The bot is asked in private below, so this has to be set before it is created.
    settings->put("privateMessages", true);
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, host);
    bot->start();
    ASSERT_TRUE(alice.saw("JOIN #lobby wrenbot"));
    const std::string apology(ChatGPT::apologyText);

    // Each question waits for its answer before the next is sent, which ties the queued replies to
    // the questions: the trickle to the channel, the endless reply to the first private question,
    // the text to the second. The 60 second waits leave ample room beyond the model's own limits.
    alice.client->sendMessage("#lobby", "wrenbot: are you there?");
    EXPECT_TRUE(alice.saw("PRIVMSG #lobby <wrenbot> " + apology, std::chrono::seconds(60)));
    alice.client->sendMessage("wrenbot", "are you there?");
    EXPECT_TRUE(alice.saw("PRIVATE <wrenbot> " + apology, std::chrono::seconds(60)));
    alice.client->sendMessage("wrenbot", "and now?");
    EXPECT_TRUE(alice.saw("PRIVATE <wrenbot> Here I am.", std::chrono::seconds(60)));
    // Three questions made three requests, so a failed reply is not retried. A retry would also
    // have used up the reply meant for the next question.
    EXPECT_EQ(provider.responsesRequestCount(), 3u);

    bot->shutdown();
    bot->drainExecutors();
    host->joinNotifications();
    WrenlowMain::settings = nullptr;
}

// The tools are called directly, without a model or provider, and each effect is checked where it
// shows: the returned text, the line alice receives, the bot's conversation and the log files.
TEST(ModelEndToEnd, ActionToolsReachIrcAndTheirRecords) {
    ScratchFolder logs;
    auto host = std::make_shared<TestBotHost>(logs.path());
    IrcServer server;
    json::Value settings{{"nickname", "wrenbot"},
                         {"server", server.host()},
                         {"port", server.port()},
                         {"gptEnabled", false},
                         {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}}};
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(settings), host);
    bot->start();
    // The bot joins first and so holds operator status.
    ASSERT_TRUE(waitFor([&] {
        // The client pointer may still be null just after start(), so it is tested before the
        // channel is looked up.
        auto client = bot->getClient();
        return client && client->channel("#lobby").has_value();
    }));
    IrcPerson alice(server, "alice");
    ASSERT_TRUE(alice.saw("REGISTERED"));
    alice.client->join("#lobby");
    // The wait is on the bot's own member list rather than on what alice sees, because kick_user
    // refuses a nick that is not in the channel.
    ASSERT_TRUE(waitFor([&] {
        auto channel = bot->getClient()->channel("#lobby");
        return channel && channel->member("alice") != nullptr;
    }));
    // The channel given here is where send_action, set_topic and kick_user act, as their arguments
    // name none.
    GPTTools tools(bot, "#lobby");

    // The raw literal leaves the escapes to the JSON parser, so the tool gets a real line feed and
    // a control character. The line feed becomes a space and the control character is dropped,
    // giving "two lines".
    EXPECT_EQ(tools.execute("send_private_message", R"({"nickname":"alice","message":"two\nlines\u0001"})"),
              "private message sent to alice");
    EXPECT_TRUE(alice.saw("PRIVATE <wrenbot> two lines"));
    EXPECT_EQ(tools.execute("send_action", R"({"action":"waves"})"), "action performed in #lobby");
    EXPECT_TRUE(alice.saw("CTCP #lobby <wrenbot> ACTION waves"));
    EXPECT_EQ(tools.execute("set_topic", R"({"topic":"Tea time"})"), "topic change requested for #lobby");
    EXPECT_TRUE(alice.saw("TOPIC #lobby Tea time"));
    EXPECT_EQ(tools.execute("kick_user", R"({"nickname":"nobody"})"), "error: nobody is not in #lobby");
    EXPECT_THAT(tools.execute("send_notice", R"({"target":"bad target","message":"x"})"), testing::StartsWith("error: "));
    // Nicks match without regard to case, so ALICE finds alice. The carriage return and the line
    // feed each become a space, hence two spaces in "spam  again".
    EXPECT_EQ(tools.execute("kick_user", R"({"nickname":"ALICE","reason":"spam\r\nagain"})"),
              "kick requested for ALICE in #lobby");
    EXPECT_TRUE(alice.saw("KICK #lobby alice spam  again"));

    // The exact list shows that only actions done in the channel join its conversation, written as
    // commands. The private message, the refused kick and the failed notice are absent.
    std::vector<std::string> conversation;
    for (const ChatMessagePtr& message : bot->getChatLog("#lobby")->getMessages()) conversation.push_back(message->body);
    EXPECT_THAT(conversation, testing::ElementsAre("/me waves", "/topic Tea time", "/kick ALICE spam  again"));
    // The log words the same actions differently from the conversation: "/me waves" there is "*
    // waves" here.
    std::string channelLog = readFile(logs.path() / "b1" / "#lobby.log");
    EXPECT_THAT(channelLog, HasSubstr("(TOOL) wrenbot: * waves\n"));
    EXPECT_THAT(channelLog, HasSubstr("(TOOL) wrenbot: (TOPIC) Tea time\n"));
    EXPECT_THAT(channelLog, HasSubstr("(TOOL) wrenbot: (KICK) ALICE - spam  again\n"));
    EXPECT_THAT(readFile(logs.path() / "b1" / "alice.log"), HasSubstr("(TOOL) wrenbot: two lines\n"));
    EXPECT_THAT(readFile(logs.path() / "b1" / "exceptions.log"), HasSubstr("Tool send_notice failed - "));
    bot->shutdown();
    bot->drainExecutors();
    host->joinNotifications();
}

}  // namespace
}  // namespace wrenlow::test
