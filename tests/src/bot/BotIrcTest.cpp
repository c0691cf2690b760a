/*
 * Runs complete bots against a test IRC server, with other clients as the people in the channel. A
 * line from a person passes through the bot's client, its logs and conversation, and perhaps a
 * model, and comes back as a channel message; the tests watch both ends. Mostly the model is a
 * fake with a scripted answer, once the real one talks to a fake provider. This happens on several
 * threads, so results are polled with waitFor, and checks that something did not happen come after
 * a later event that proves the work is done. The last test scripts the server itself to see the
 * raw lines.
 */
#include "BotTestSupport.h"

#include "irc/Client.h"
#include "shell/WrenlowMain.h"
#include "support/FakeProvider.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/MustReturn.h"
#include "support/RawIrcPeer.h"
#include "support/ScriptedIrcServer.h"

#include "bot/ChannelHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

// The null check matters because a bot has no client before it connects, and the tests poll from
// that moment on.
bool inChannel(const std::shared_ptr<irc::Client>& client, const std::string& channel) {
    return client && client->channel(channel).has_value();
}

class BotIrcTest : public ::testing::Test {
protected:
    // Built from a static function because no other member exists yet at this point. As the first
    // member it is destroyed last, after the bot that is connected to it.
    test::IrcServer server{operatorServer()};

    static test::IrcServer::Options operatorServer() {
        test::IrcServer::Options options;
        options.operName = "botop";
        // The blank in the password means that the bot must send it as a trailing IRC parameter;
        // as a plain one it would be split in two.
        options.operPassword = "pass word";
        return options;
    }
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<test::RecordingListener> listener = std::make_shared<test::RecordingListener>();
    std::shared_ptr<Wrenlow> bot;

    void SetUp() override { host->listeners.push_back(listener); }
    void TearDown() override {
        // The shutdown comes first because it can cause notifications itself, which the next line
        // then waits for. The pointer is null if a test ended before startBot or gave the bot up.
        if (bot) bot->shutdown();
        host->joinNotifications();
    }
    // The server address and port are put in here, over whatever the settings hold, so the tests
    // state only what matters to them. The identifier names the log folder.
    void startBot(json::Value settings, const std::string& botId = "b1") {
        settings.put("server", server.host());
        settings.put("port", server.port());
        bot = Wrenlow::create(botId, std::make_shared<SharedSettings>(std::move(settings)), host);
        bot->start();
    }
    // The person joins #talk; returns once the bot has seen them there.
    bool joinTalk(test::IrcPerson& person, const std::string& nick) {
        // Joining has to wait for the registration, since a server refuses a JOIN before it. A
        // result of false means that the registration was not seen or that the bot did not see the
        // person in time.
        if (!person.saw("REGISTERED")) return false;
        person.client->join("#talk");
        return test::waitFor([&] {
            // The client is fetched anew on each poll, because it may still be null or be replaced
            // by a reconnection meanwhile.
            std::shared_ptr<irc::Client> client = bot->getClient();
            std::optional<irc::Channel> talk = client ? client->channel("#talk") : std::nullopt;
            return talk && talk->member(nick);
        });
    }
    std::string channelLog(const std::string& channel, const std::string& botId = "b1") {
        return test::readFile(logs.path() / botId / (channel + ".log"));
    }
};

// The lines of a channel log without their time stamps.
std::vector<std::string> loggedLines(const std::string& log) {
    // Cuts up to the first "] " only, so later brackets in the text survive: "[stamp] bob: a] b"
    // gives "bob: a] b". A line without that mark is kept whole.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto stamp = line.find("] ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    }
    return lines;
}

// The operator name is given with blanks around it while the server knows it without, so the login
// works only if the bot trims it. The password must be used as it is, with its inner blank. The
// owner has to set the key before the bot starts, so that the bot's own key is put to the test.
TEST_F(BotIrcTest, ConnectsJoinsConfiguredChannelsAndBecomesOperator) {
    test::IrcPerson owner(server, "owner");
    ASSERT_TRUE(test::waitFor([&] { return owner.client->isRegistered(); }));
    owner.client->join("#keyed");
    ASSERT_TRUE(test::waitFor([&] { return inChannel(owner.client, "#keyed"); }));
    owner.client->sendRaw("MODE #keyed +k sekrit");
    // The owner's MODE reaches the server long before the bot has registered.

    startBot(json::Value::parse(R"({"nickname": "max", "operatorName": " botop ", "operatorPassword": "pass word",
        "channels": {"#open": {"join": true}, "#keyed": {"join": true, "key": "sekrit"}, "#skip": {"join": false}}})"));
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#open") && inChannel(bot->getClient(), "#keyed"); }));
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Connected);
    // Checked once the two wanted channels are joined, as the bot would probably have asked for
    // this one along with them.
    EXPECT_FALSE(inChannel(bot->getClient(), "#skip"));
    EXPECT_TRUE(test::waitFor([&] { return bot->isIrcOperator(); }));   // 381 reached the bot
    EXPECT_TRUE(test::waitFor([&] { return listener->stats >= 1; }));

    json::Value summary = bot->toJSONObject();
    EXPECT_EQ(summary.getString("status"), "CONNECTED");
    // Counts the two joined channels; the configured but unjoined #skip is not part of the
    // summary.
    EXPECT_EQ(summary.getArray("channels").size(), 2u);
    EXPECT_EQ(summary.getString("ircServer"), server.host());
    // The password never reaches a log.
    EXPECT_EQ(test::readFile(logs.path() / "b1" / "exceptions.log").find("pass word"), std::string::npos);
}

TEST_F(BotIrcTest, ServerLossEndsInErrorThenTheClientReconnectsAndRejoins) {
    startBot(json::Value::parse(R"({"nickname": "max", "channels": {"#open": {"join": true}}})"));
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#open"); }));
    // Holding the first client keeps it alive, so the comparison further down cannot be fooled by
    // a new client at the same address.
    std::shared_ptr<irc::Client> first = bot->getClient();

    server.kill();
    ASSERT_TRUE(test::waitFor([&] { return bot->getStatus() != Wrenlow::Status::Connected; }));
    // Both values are accepted because the poll may catch the bot at different moments of the
    // loss.
    EXPECT_TRUE(bot->getStatus() == Wrenlow::Status::Error || bot->getStatus() == Wrenlow::Status::Disconnected);
    server.start();
    // The longer deadline leaves room for the pause before the client tries again.
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#open"); }, std::chrono::seconds(20)));
    EXPECT_EQ(bot->getClient(), first);   // the library's own reconnection
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Connected);
}

// Nothing but the bot holds its client, as in the running program: each
// replaced client is destroyed inside connect, while its event thread still
// delivers the old connection's closing events to the bot.
TEST_F(BotIrcTest, ReconnectedManyTimesInARowTheBotComesBackAndAnswers) {
    test::FakeProvider provider;
    // The real ChatGPT runs here and takes its key from the program-wide settings. This is a
    // static, so it stays set after the test.
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-test"}});
    host->model = std::make_shared<ChatGPT>();
    startBot(json::Value{{"nickname", "max"},
                         {"model", "gpt-4o"},
                         {"responsesApiUrl", provider.responsesUrl()},
                         {"channels", json::Value{{"#talk", json::Value{{"join", true}}}}}});
    test::IrcPerson bob(server, "bob");
    ASSERT_TRUE(bob.saw("REGISTERED"));
    bob.client->join("#talk");
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }));

    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A weak pointer, because a shared one would keep the old client alive and hide the very
        // destruction this test is about.
        std::weak_ptr<irc::Client> replaced = bot->getClient();
        // The old client's event thread may be calling into the bot while this thread destroys the
        // client. If each waited for the other, this call would hang.
        test::mustReturn("Wrenlow::connect", [&] { bot->connect(); });
        EXPECT_TRUE(test::waitFor([&] { return replaced.expired(); }));
        // Seeing bob shows that the new connection has its member list, not just the channel. The
        // inChannel test must stand first: it keeps a null client or a missing channel from being
        // dereferenced.
        ASSERT_TRUE(test::waitFor([&] {
            std::shared_ptr<irc::Client> current = bot->getClient();
            return inChannel(current, "#talk") && current->channel("#talk")->member("bob");
        }));
        // The number makes each answer unique, so a line from an earlier round cannot satisfy the
        // wait. The reply is queued before bob speaks, so that it is there when the request
        // arrives.
        const std::string answer = "answer " + std::to_string(round);
        provider.enqueue(test::FakeReply::text(answer));
        // Bob uses the configured name max even if the bot currently runs under a fallback
        // nickname, so the mention must be recognised by that name.
        bob.client->sendMessage("#talk", "max: are you back?");
        // A new connection may race the old one's QUIT and take a fallback nickname.
        ASSERT_TRUE(bob.saw("PRIVMSG #talk <" + bot->getClient()->nickname() + "> " + answer));
    }
    host->joinNotifications();
    EXPECT_EQ(bot->getStatus(), Wrenlow::Status::Connected);   // no old client's closed event counted

    // The status is polled because the disconnection may complete after shutdown has returned.
    bot->shutdown();
    EXPECT_TRUE(test::waitFor([&] { return bot->getStatus() == Wrenlow::Status::Disconnected; }));
    EXPECT_FALSE(bot->isRunning());
}

TEST_F(BotIrcTest, MentionIsAnsweredInTheChannel) {
    auto model = std::make_shared<test::FakeChatGPT>();
    // The answer holds a line break and a control character. On its way out the break becomes a
    // blank and the control character is dropped, so "hello bob", "second" and "line" arrive as
    // "hello bob secondline".
    model->answer = [](const ChatMessagePtr& trigger) { return "hello " + trigger->sender + "\nsecond\x01line"; };
    host->model = model;
    startBot(json::Value::parse(R"({"nickname": "max", "channels": {"#talk": {"join": true}}})"));
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }));
    test::IrcPerson bob(server, "bob");
    test::IrcPerson carol(server, "carol");
    ASSERT_TRUE(test::waitFor([&] { return bob.client->isRegistered() && carol.client->isRegistered(); }));
    bob.client->join("#talk");
    carol.client->join("#talk");
    // The log prefix contains the number of members, so the bot must know about all three before
    // bob speaks, or "U=3" would not match.
    ASSERT_TRUE(test::waitFor([&] {
        auto channel = bot->getClient()->channel("#talk");
        return channel && channel->members.size() == 3;
    }));

    bob.client->sendMessage("#talk", "hey max, help");
    // Carol is the witness: she receives the answer from the server like any other member, which a
    // look at the bot's own log could not prove.
    ASSERT_TRUE(carol.saw("PRIVMSG #talk <max> hello bob secondline"));
    std::string log = channelLog("#talk");
    // The mark "@B" stands in the line that names the bot and is missing from carol's line further
    // down. The answer is logged in its cleaned form, as it was sent.
    EXPECT_NE(log.find("] (U=3 @B) bob: hey max, help\n"), std::string::npos);
    EXPECT_NE(log.find("] max: hello bob secondline\n"), std::string::npos);
    // Polled because the count may rise only after carol has received the answer. The seen count
    // stays at 1, so the bot's own line is not part of it.
    EXPECT_TRUE(test::waitFor([&] { return bot->getMessagesHandled() == 1; }));
    EXPECT_EQ(bot->getMessagesSeen(), 1);

    carol.client->sendMessage("#talk", "just chatting");
    ASSERT_TRUE(test::waitFor([&] { return channelLog("#talk").find("] (U=3) carol: just chatting\n") != std::string::npos; }));
    // Carol's line was logged but led to no second model call.
    EXPECT_EQ(model->calls(), 1u);
    host->joinNotifications();
    EXPECT_GE(listener->channelMessages, 2);
}

// Each gate of a channel line, the way a person on the channel reaches it: bob
// says one line to a fresh bot beside carol. A person holding the bot's
// configured nickname (the bot then runs under a fallback) shows the bot's own
// line. Afterwards carol's line has passed the event thread and the bot's
// queued work has run, so what did not happen for bob's line never will.
TEST_F(BotIrcTest, EachGateOfAChannelLineProducesItsOwnResultAndNothingElse) {
    // One row per gate, with the settings that trigger it. The logged text is compared as a whole,
    // so the mark in front, such as (BOT) or (IGNORED), is part of the expectation.
    struct Gate {
        const char* name;
        const char* settings;
        const char* text;
        const char* logged;      // bob's line in the channel log
        bool inConversation;     // bob's line in the conversation log
        bool answered;           // a model call for bob's line and its answer
    };
    const Gate gates[] = {
        {"the bot's own line", R"({"nickname": "bob"})", "hey bob, help", "(BOT) bob: hey bob, help", false, false},
        {"an ignored sender", R"({"nickname": "max", "ignore": ["bob"]})", "hey max, help",
         "(IGNORED) bob: hey max, help", false, false},
        {"gptEnabled off", R"({"nickname": "max", "gptEnabled": false})", "hey max, help",
         "(U=3 @B) bob: hey max, help", true, false},
        {"no decision", R"({"nickname": "max"})", "just chatting", "(U=3) bob: just chatting", true, false},
        {"a mention", R"({"nickname": "max"})", "hey max, help", "(U=3 @B) bob: hey max, help", true, true},
    };
    // Both people are registered before the first bot starts. The first row relies on it: bob
    // already holds the nickname, so the bot configured as "bob" has to take another one.
    test::IrcPerson bob(server, "bob");
    test::IrcPerson carol(server, "carol");
    ASSERT_TRUE(test::waitFor([&] { return bob.client->isRegistered() && carol.client->isRegistered(); }));
    bob.client->join("#talk");
    carol.client->join("#talk");

    int row = 0;
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        // A separate identifier gives each row its own log folder, so a line of an earlier row
        // cannot be found by mistake.
        const std::string botId = "gate" + std::to_string(++row);
        auto model = std::make_shared<test::FakeChatGPT>();
        model->answer = [](const ChatMessagePtr& trigger) { return "ok " + trigger->sender; };
        // A new model for each row starts with no recorded calls.
        host->model = model;
        json::Value settings = json::Value::parse(gate.settings);
        settings.put("channels", json::Value{{"#talk", json::Value{{"join", true}}}});
        startBot(settings, botId);
        ASSERT_TRUE(test::waitFor([&] {
            auto channel = bot->getClient() ? bot->getClient()->channel("#talk") : std::nullopt;
            return channel && channel->members.size() == 3;   // the bot before it has left
        }));

        bob.client->sendMessage("#talk", gate.text);
        const std::string said = "bob: " + std::string(gate.text);
        ASSERT_TRUE(test::waitFor([&] { return channelLog("#talk", botId).find(said) != std::string::npos; }));
        carol.client->sendMessage("#talk", "a line after it");
        ASSERT_TRUE(test::waitFor([&] { return channelLog("#talk", botId).find("carol: a line after it") != std::string::npos; }));
        // This must come after the wait for carol's line: before that, the event thread might not
        // yet have queued the work for bob's line, and there would be nothing to drain.
        bot->drainExecutors();

        const std::string nickname = settings.getString("nickname");
        // The log names the bot by its configured nickname, while the line on the network, checked
        // further down, carries the nickname the client really has.
        const std::string answer = nickname + ": ok bob";
        std::vector<std::string> aboutBob;
        // Picks bob's line whatever mark it has, and the exact answer, and leaves out carol's.
        // Comparing the whole list also catches a line logged twice or an answer logged before its
        // question.
        for (const std::string& line : loggedLines(channelLog("#talk", botId)))
            if (line.ends_with(said) || line == answer) aboutBob.push_back(line);
        std::vector<std::string> expected{gate.logged};
        if (gate.answered) expected.push_back(answer);
        EXPECT_EQ(aboutBob, expected);

        std::size_t callsForBob = 0;
        {
            // The model's threads write this list, so it is read under the model's lock. Only
            // bob's calls are counted, since the question here is what his line caused.
            std::lock_guard lock(model->mutex);
            for (const ChatMessagePtr& trigger : model->triggers) callsForBob += trigger->sender == "bob";
        }
        EXPECT_EQ(callsForBob, gate.answered ? 1u : 0u);
        if (gate.answered) {
            EXPECT_TRUE(carol.saw("PRIVMSG #talk <" + bot->getClient()->nickname() + "> ok bob"));
        }

        // The conversation is separate from the channel log: an ignored line and the bot's own are
        // written to the log but must be absent here.
        const auto messages = bot->getChatLog("#talk")->getMessages();
        const bool inConversation = std::any_of(messages.begin(), messages.end(), [&](const ChatMessagePtr& message) {
            return message->sender == "bob" && message->body == gate.text;
        });
        EXPECT_EQ(inConversation, gate.inConversation);

        // The old bot has to be down before the next row starts another in the same channel.
        // Resetting the pointer keeps TearDown from shutting the last bot down a second time.
        bot->shutdown();
        ASSERT_TRUE(test::waitFor([&] { return bot->getStatus() == Wrenlow::Status::Disconnected; }));
        host->joinNotifications();
        bot.reset();
    }
}

// Three users query the bot with CTCP PING as fast as they can; the bot's
// answer to a mention after them must not wait behind the replies.
TEST_F(BotIrcTest, CtcpQueriesNeverHoldBackTheAnswer) {
    auto model = std::make_shared<test::FakeChatGPT>();
    model->answer = [](const ChatMessagePtr&) { return "right here"; };
    host->model = model;
    startBot(json::Value::parse(R"({"nickname": "max", "channels": {"#talk": {"join": true}}})"));
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }));
    test::IrcPerson bob(server, "bob");
    ASSERT_TRUE(joinTalk(bob, "bob"));

    std::vector<std::unique_ptr<test::RawIrcPeer>> askers;
    for (const char* nick : {"quiz1", "quiz2", "quiz3"}) {
        askers.push_back(std::make_unique<test::RawIrcPeer>(server, nick));
        ASSERT_TRUE(askers.back()->registered());
    }
    // Three senders with 100 queries each make the 300 that the last check compares with.
    for (int i = 0; i < 100; ++i)
        for (auto& asker : askers) asker->send("PRIVMSG max :\x01PING " + std::to_string(i) + "\x01");
    // The server has taken every query (and relayed it to the bot) once it answers a PING after them.
    for (auto& asker : askers) {
        asker->send("PING :after-queries");
        // The token is looked for along with PONG, so an answer to some other PING is not taken
        // for this one.
        ASSERT_TRUE(asker->waitForLine([](const std::string& line) {
            return line.find("PONG") != std::string::npos && line.find("after-queries") != std::string::npos;
        }));
    }
    // Bob speaks only after the server has taken the whole flood, which puts his question behind
    // all the queries.
    bob.client->sendMessage("#talk", "max: still there?");
    ASSERT_TRUE(bob.saw("PRIVMSG #talk <max> right here"));
    std::size_t replies = 0;
    for (auto& asker : askers)
        for (const std::string& line : asker->lines())
            replies += line.find(" NOTICE ") != std::string::npos && line.find("\x01PING") != std::string::npos;
    EXPECT_LT(replies, 300u);  // queries that came while replies waited went unanswered
}

// An answer that finishes once nothing can send it: the server gone, then the bot disabled.
TEST_F(BotIrcTest, AnAnswerThatWasNotSentLeavesNoTraceOfBeingSaid) {
    auto model = std::make_shared<test::FakeChatGPT>();
    // Guards the gate, which the test thread replaces for each case while a model thread may be
    // reading it.
    std::mutex gateMutex;
    std::shared_future<void> gate;
    model->answer = [&](const ChatMessagePtr&) {
        // The gate is copied under the lock and waited on outside it, so a waiting answer does not
        // block the test thread from using the lock.
        std::shared_future<void> wait;
        {
            std::lock_guard lock(gateMutex);
            wait = gate;
        }
        wait.wait();
        return std::string("a late answer");
    };
    host->model = model;
    // Without a cooldown the question in the second case is not held back because of the one in
    // the first.
    startBot(json::Value::parse(R"({"nickname": "max", "replyCooldownSeconds": 0, "channels": {"#talk": {"join": true}}})"));
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }));

    struct Case {
        const char* what;
        std::function<void()> cutOff;
        std::function<void()> restore;
    };
    // The second case restores nothing and leaves the bot disabled, so it has to be the last row:
    // the wait at the top of a further round would fail.
    const Case cases[] = {
        {"server gone", [&] { server.kill(); }, [&] { server.start(); }},
        {"bot disabled", [&] { bot->setEnabled(false); }, [] {}},
    };
    // The report log grows over both cases, so the number of reports is compared with the number
    // of answers held back so far.
    std::size_t notSent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }, std::chrono::seconds(20)));
        // A new bob for each case, because the earlier one lost his connection with the server or
        // left with his round.
        test::IrcPerson bob(server, "bob");
        ASSERT_TRUE(joinTalk(bob, "bob"));
        // If an assertion ends the test early, destroying this promise also wakes a model that is
        // waiting on it, so it does not hang.
        std::promise<void> release;
        {
            std::lock_guard lock(gateMutex);
            gate = release.get_future().share();
        }
        std::size_t calls = model->calls();
        bob.client->sendMessage("#talk", "max: what now?");
        // The call must have begun before the connection is cut; otherwise the case would test a
        // question that never reached the model.
        ASSERT_TRUE(test::waitFor([&] { return model->calls() == calls + 1; }));
        c.cutOff();
        // The answer is released only once the client is known to be disconnected. Released
        // earlier, it could still be sent.
        ASSERT_TRUE(test::waitFor([&] { return !bot->getClient()->isConnected(); }));
        release.set_value();
        ++notSent;
        // Each report starts with its time stamp and the message.
        ASSERT_TRUE(test::waitFor([&] {
            std::string exceptions = test::readFile(logs.path() / "b1" / "exceptions.log");
            const std::string report = "] The answer to #talk was not sent: the bot is not connected.\n";
            std::size_t found = 0;
            for (std::size_t at = exceptions.find(report); at != std::string::npos; at = exceptions.find(report, at + 1))
                ++found;
            // Equality, not "at least": a second report for the same answer fails as well.
            return found == notSent;
        })) << test::readFile(logs.path() / "b1" / "exceptions.log");
        bot->drainExecutors();
        // The answer must be missing from three records: the channel log, the channel history and
        // the conversation, from which later questions could otherwise pick it up. It does not
        // count as handled either.
        EXPECT_EQ(channelLog("#talk").find("a late answer"), std::string::npos);
        EXPECT_EQ(bot->getChannelHistory().snapshot(*bot, "#talk").dump().find("a late answer"), std::string::npos);
        for (const ChatMessagePtr& message : bot->getChatLog("#talk")->getMessages())
            EXPECT_NE(message->body, "a late answer");
        EXPECT_EQ(bot->getMessagesHandled(), 0);
        c.restore();
    }
}

// The server goes away while a long answer is still being paced out: the rest
// of it goes with the old connection, and the new one registers and joins first.
TEST(BotReconnectTest, AnAnswerCutOffByTheLostConnectionDoesNotGoAheadOfTheJoins) {
    // Takes the place of the fixture's server because this test needs the exact lines in the order
    // they arrived, and control over when the connection drops.
    test::ScriptedIrcServer server;
    test::ScratchFolder logs;
    auto host = std::make_shared<test::TestBotHost>(logs.path());
    auto model = std::make_shared<test::FakeChatGPT>();
    std::string longAnswer;
    // 1500 words of 6 characters make 9000 characters. An IRC line holds at most 512 bytes, so the
    // answer needs at least 18 lines and is still being sent when the connection is cut.
    for (int i = 0; i < 1500; ++i) longAnswer += "word" + std::to_string(i % 10) + " ";
    model->answer = [&](const ChatMessagePtr&) { return longAnswer; };
    host->model = model;
    json::Value settings{{"nickname", "max"}, {"server", server.host()}, {"port", server.port()},
                         {"channels", json::Value::parse(R"({"#talk": {"join": true}})")}};
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(settings), host);
    bot->start();
    ASSERT_TRUE(test::waitFor([&] { return inChannel(bot->getClient(), "#talk"); }));

    // Counts over both connections, since the received lines are kept when the client is dropped.
    // That is why two JOIN lines are expected after the reconnection.
    auto count = [&](const std::string& prefix) {
        std::size_t found = 0;
        for (const std::string& line : server.received()) found += line.starts_with(prefix);
        return found;
    };
    server.sendToClient(":bob!b@h PRIVMSG #talk :max: tell me everything");
    // Five lines show that the answer is under way with most of it still waiting. The number is
    // read again afterwards, because more lines may have arrived.
    ASSERT_TRUE(test::waitFor([&] { return count("PRIVMSG #talk :") >= 5; }));
    std::size_t sentBefore = count("PRIVMSG #talk :");
    server.dropClient();
    ASSERT_TRUE(test::waitFor([&] { return server.connections() == 2 && count("JOIN #talk") == 2; },
                              std::chrono::seconds(20)));

    std::vector<std::string> received = server.received();
    // The first connection opens with this line too. The inner search finds that one, and the
    // outer search starts behind it, so the result is the start of the second connection.
    auto secondStart = std::find(std::find(received.begin(), received.end(), "CAP LS 302") + 1, received.end(),
                                 "CAP LS 302");
    ASSERT_NE(secondStart, received.end());
    // Between the start of the new connection and its JOIN there must be no channel message left
    // over from the old one.
    for (auto line = secondStart; line != received.end() && *line != "JOIN #talk"; ++line)
        EXPECT_FALSE(line->starts_with("PRIVMSG")) << *line;
    EXPECT_LE(count("PRIVMSG #talk :"), sentBefore + 2);  // a line or two may have been on their way
    // The dropped rest must not vanish silently: the bot reports the unsent lines in its
    // exceptions log.
    EXPECT_TRUE(test::waitFor([&] {
        return test::readFile(logs.path() / "b1" / "exceptions.log").find(" unsent IRC lines of the ended connection") !=
               std::string::npos;
    }));
    // There is no fixture to do this: the bot is stopped, its queued work finished and the
    // notifications awaited while the objects they use, such as the answer text captured by
    // reference, still exist.
    bot->shutdown();
    bot->drainExecutors();
    host->joinNotifications();
}

}  // namespace
}  // namespace wrenlow
