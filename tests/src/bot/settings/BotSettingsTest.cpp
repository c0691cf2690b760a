/*
 * Drives a bot's settings calls in memory and against a local IRC server, checking what lands in
 * the stored settings, how often the host saves and what the caller sees thrown. The plain fixture
 * builds a bot that is not started, so IRC calls meet no client. The derived fixture starts the
 * bot and waits for registration. Both share one host, whose save counter and failure switch the
 * tests read and set, and one listener that counts notifications. Notifications and server replies
 * arrive asynchronously, so the tests join or poll before they check such results.
 */
#include "../BotTestSupport.h"

#include "irc/Client.h"
#include "shell/Errors.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

// The message of whatever the call throws, "" when it returns.
std::string failureOf(const std::function<void()>& call) {
    // A call that throws an exception with an empty message looks the same here as one that
    // returns. Anything not derived from std::exception passes through to the test.
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "";
}

// A host whose save of all settings can be made to fail.
class SavingHost : public test::TestBotHost {
public:
    using TestBotHost::TestBotHost;
    std::atomic<bool> failSaves{false};
    void saveSettings() override {
        // Counted before the throw, so a failed save raises the counter too.
        ++saves;
        if (failSaves) throw IoError("Unable to save bot configuration");
    }
};

class BotSettingsTest : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    // Built from the path of logs, so it has to stay declared after it. Destruction runs in
    // reverse, and the fixture lets go of the host before the folder.
    std::shared_ptr<SavingHost> host = std::make_shared<SavingHost>(logs.path());
    std::shared_ptr<test::RecordingListener> listener = std::make_shared<test::RecordingListener>();
    // Null until makeBot or startBot runs, which is why TearDown tests it.
    std::shared_ptr<Wrenlow> bot;

    void SetUp() override { host->listeners.push_back(listener); }
    void TearDown() override {
        // Shut down first, join second: notifications that the shutdown itself sets off are then
        // waited for as well, while the listener still exists.
        if (bot) bot->shutdown();
        host->joinNotifications();
    }
    void makeBot(const std::string& settings) {
        // The bot is created but not started, so it has no client. Tests that need a connection
        // use startBot instead.
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value::parse(settings)), host);
    }
    json::Value channels() const { return bot->getBotOptions()->get("channels"); }
};

TEST_F(BotSettingsTest, ChannelEntriesAreAddedKeyedAndRemovedAndEveryChangeIsSaved) {
    makeBot(R"({"channels": {"#off": {"join": false, "key": "old"}, "#plain": {"join": true}}})");

    bot->addChannelToSettings("#new");
    bot->addChannelToSettings("#NEW");          // another name, not the same entry
    bot->addChannelToSettings("#off");          // an existing entry stays, "join" false included
    EXPECT_EQ(channels(), json::Value::parse(R"({"#off": {"join": false, "key": "old"}, "#plain": {"join": true},
        "#new": {"join": true}, "#NEW": {"join": true}})"));
    // Three calls, three saves: the one for "#off" counts although it left the entry as it was.
    EXPECT_EQ(host->saves, 3);

    // Adding with a key overwrites, unlike the plain add above: "#off" goes from "join" false and
    // key "old" to true and "fresh", and "#plain" gains a key.
    bot->addKeyChannelToSettings("#off", std::string("fresh"));
    bot->addKeyChannelToSettings("#plain", std::string("k"));
    EXPECT_EQ(channels().get("#off"), json::Value::parse(R"({"join": true, "key": "fresh"})"));
    EXPECT_EQ(channels().get("#plain"), json::Value::parse(R"({"join": true, "key": "k"})"));
    EXPECT_EQ(host->saves, 5);

    bot->removeChannelFromSettings("#off");     // keyed: remembered with "join" false
    bot->removeChannelFromSettings("#new");     // unkeyed: dropped
    bot->removeChannelFromSettings("#absent");  // nothing to change, still saved
    // The key decides what removal does. "#off" keeps its entry with the key "fresh" and "join"
    // turned off, while "#new" is gone. "#NEW" stays because the removal of "#new" matches case
    // exactly.
    EXPECT_EQ(channels(), json::Value::parse(R"({"#off": {"join": false, "key": "fresh"}, "#plain": {"join": true, "key": "k"},
        "#NEW": {"join": true}})"));
    EXPECT_EQ(host->saves, 8);

    // Nothing to record: no change, no save.
    bot->addChannelToSettings("");
    bot->addKeyChannelToSettings("", std::string("k"));
    bot->addKeyChannelToSettings("#nokey", std::nullopt);
    EXPECT_EQ(host->saves, 8);
    // An add without a key does not fall back to an unkeyed entry.
    EXPECT_FALSE(channels().has("#nokey"));
}

TEST_F(BotSettingsTest, AFailedSaveReachesTheCallerAndTheChangeStaysInMemory) {
    makeBot(R"({})");
    host->failSaves = true;
    EXPECT_EQ(failureOf([&] { bot->addChannelToSettings("#a"); }), "Unable to save bot configuration");
    EXPECT_EQ(failureOf([&] { bot->setModel("gpt-4o"); }), "Unable to save bot configuration");
    // The settings are changed before the save is tried, and the exception does not roll them
    // back.
    EXPECT_TRUE(channels().has("#a"));
    EXPECT_EQ(bot->getModel(), "gpt-4o");
}

TEST_F(BotSettingsTest, IrcOperationsWithoutAClientFailAndChangeNothing) {
    makeBot(R"({"channels": {"#plain": {"join": true}}})");
    // A copy of the settings to compare with after the refused calls.
    const json::Value before = bot->getBotOptions()->snapshot();

    // An empty name is no request at all, with or without a client.
    bot->joinChannel("");
    bot->joinChannel("", "key");
    bot->partChannel("");
    // The blank name "   " is in this list because it is not empty: it gets as far as the client
    // check and fails there, whereas "" returned quietly above.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { bot->joinChannel("#new"); }, [&] { bot->joinChannel("#new", "k"); },
             [&] { bot->joinChannel("   "); }, [&] { bot->partChannel("#plain"); },
             [&] { bot->leaveChannel("#plain"); }, [&] { bot->sendPrivateMessage("#plain", "hi"); },
             [&] { bot->sendNotice("bob", "hi"); }, [&] { bot->botIsOp("#plain"); },
             [&] { bot->giveOp("#plain", "bob"); }})
        EXPECT_EQ(failureOf(call), "The bot is not connected.");
    // The client is checked before the settings are touched, so a refused join or part leaves no
    // entry behind and saves nothing.
    EXPECT_EQ(bot->getBotOptions()->snapshot(), before);
    EXPECT_EQ(host->saves, 0);
}

TEST_F(BotSettingsTest, ModelPreambleAndToolUrlSetters) {
    // "toolUrls" is deliberately an object here: getToolUrls must answer with an empty array for
    // it further down.
    makeBot(R"({"systemPreamble": "old", "toolUrls": {"not": "an array"}})");
    EXPECT_EQ(bot->getModel(), "gpt-3.5-turbo");

    bot->setModel("");
    // Listeners are told asynchronously. Without this join the zero below could pass merely
    // because a notification was still on its way.
    host->joinNotifications();
    EXPECT_EQ(host->saves, 0);
    EXPECT_EQ(listener->stats, 0);
    bot->setModel(" gpt-4o ");
    host->joinNotifications();
    // The surrounding spaces are kept: the setter refuses an empty name but does not trim.
    EXPECT_EQ(bot->getModel(), " gpt-4o ");
    EXPECT_EQ(host->saves, 1);
    EXPECT_EQ(listener->stats, 1);

    // Memory only, but the observers hear of it.
    bot->setPreamble(std::string(" Be brief. "));
    host->joinNotifications();
    EXPECT_EQ(bot->getPreamble(), " Be brief. ");
    bot->setPreamble(std::nullopt);
    host->joinNotifications();
    // No value removes the key itself, and the getter then reads as "".
    EXPECT_FALSE(bot->getBotOptions()->has("systemPreamble"));
    EXPECT_EQ(bot->getPreamble(), "");
    EXPECT_EQ(listener->preamble, 2);
    // Still the one save from setModel; the two preamble calls added none.
    EXPECT_EQ(host->saves, 1);

    EXPECT_EQ(bot->getToolUrls(), json::Value::array());
    bot->setToolUrls(json::Value::parse(R"([{"url": "https://example.org/w", "purpose": "weather", "params": {}},
        {"url": "ftp://example.org", "purpose": "dropped"}, 7])"));
    json::Value stored = bot->getBotOptions()->get("toolUrls");
    // Of the three entries one is left: the ftp address and the bare number 7 are filtered out
    // without an error.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at(0).getString("url"), "https://example.org/w");
    EXPECT_EQ(bot->getToolUrls(), stored);
    EXPECT_EQ(host->saves, 2);

    // A refused list leaves the stored one and saves nothing.
    EXPECT_FALSE(failureOf([&] {
        // Contrast with the filtering above: an unknown parameter mode makes the whole call throw.
        // The wording is left open, as the test just asks for a message that is not empty.
        bot->setToolUrls(json::Value::parse(R"([{"url": "https://x.org", "purpose": "p", "params": {"a": {"mode": "bogus"}}}])"));
    }).empty());
    EXPECT_EQ(bot->getBotOptions()->get("toolUrls"), stored);
    EXPECT_EQ(host->saves, 2);

    bot->setToolUrls(nullptr);
    // Null clears the list to an empty array rather than removing the key, and it counts as a
    // change to save.
    EXPECT_EQ(bot->getBotOptions()->get("toolUrls"), json::Value::array());
    EXPECT_EQ(host->saves, 3);
}

TEST_F(BotSettingsTest, ChannelViewRefusesBadNamesAndADisconnectedBot) {
    makeBot(R"({})");
    // In turn: no prefix, a prefix alone, a space, a comma, a colon, a control character, a prefix
    // that is not first, and nothing. The name is printed as JSON so that the control character
    // stays readable in a failure.
    for (const char* name : {"lobby", "#", "#a b", "#a,b", "#a:b", "#a\x07", "x#lobby", ""})
        EXPECT_EQ(failureOf([&] { bot->getChannelView(std::string(name)); }), "Enter a channel name such as #lobby.")
            << json::Value(name).dump();
    EXPECT_EQ(failureOf([&] { bot->getChannelView(nullptr); }), "Enter a channel name such as #lobby.");
    // These names pass the check and fail on the missing client instead, which shows that the name
    // is judged first.
    for (const char* name : {"#lobby", "&local", "+modeless", "!safe", "#ünï"})
        EXPECT_EQ(failureOf([&] { bot->getChannelView(std::string(name)); }), "The bot is not connected.") << name;
}

// ---------------------------------------------------------------------------
// Against a real IRC server

class BotSettingsIrcTest : public BotSettingsTest {
protected:
    // Destroyed after TearDown has run, so the bot shuts down while its server still exists.
    test::IrcServer server;

    void startBot(const std::string& settings) {
        json::Value options = json::Value::parse(settings);
        // The address is put in at run time, over whatever the given settings say.
        options.put("server", server.host());
        options.put("port", server.port());
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(std::move(options)), host);
        bot->start();
        // getClient is tested first because it may still be null while the bot starts.
        ASSERT_TRUE(test::waitFor([&] { return bot->getClient() && bot->getClient()->isRegistered(); }));
    }
    bool inChannel(const std::string& channel) { return bot->getClient()->channel(channel).has_value(); }
    std::optional<irc::Member> member(const std::string& channel, const std::string& nick) {
        std::optional<irc::Channel> tracked = bot->getClient()->channel(channel);
        const irc::Member* found = tracked ? tracked->member(nick) : nullptr;
        // Returns a copy: found points into the local tracked, which ends with this call.
        return found ? std::optional<irc::Member>(*found) : std::nullopt;
    }
};

TEST_F(BotSettingsIrcTest, JoinPartAndLeaveGoThroughTheClientAndTheSettings) {
    startBot(R"({"nickname": "max"})");
    bot->joinChannel("#plain");
    bot->joinChannel("#keyed", "sekrit");
    ASSERT_TRUE(test::waitFor([&] { return inChannel("#plain") && inChannel("#keyed"); }));
    EXPECT_EQ(channels(), json::Value::parse(R"({"#plain": {"join": true}, "#keyed": {"join": true, "key": "sekrit"}})"));
    EXPECT_EQ(host->saves, 2);

    bot->partChannel("#plain");
    bot->leaveChannel("#keyed");
    bot->leaveChannel("#never");   // not joined: no PART, the settings are still tidied and saved
    ASSERT_TRUE(test::waitFor([&] { return !inChannel("#plain") && !inChannel("#keyed"); }));
    EXPECT_EQ(channels(), json::Value::parse(R"({"#keyed": {"join": false, "key": "sekrit"}})"));
    // Two saves from the joins plus one for each of the three calls above, the one for the channel
    // that was not joined included.
    EXPECT_EQ(host->saves, 5);
}

TEST_F(BotSettingsIrcTest, ChannelViewShowsRosterTopicStatusAndHistory) {
    startBot(R"({"nickname": "max"})");
    bot->joinChannel("#view");
    // Waiting here also keeps the others out until the bot has joined; otherwise one of them could
    // be first and get the operator status.
    ASSERT_TRUE(test::waitFor([&] { return bot->botIsOp("#view"); }));   // the first to join is operator
    test::IrcPerson bob(server, "bob"), alice(server, "Alice"), carol(server, "carol");
    ASSERT_TRUE(test::waitFor([&] {
        return bob.client->isRegistered() && alice.client->isRegistered() && carol.client->isRegistered();
    }));
    for (test::IrcPerson* person : {&bob, &alice, &carol}) person->client->join("#view");
    ASSERT_TRUE(test::waitFor([&] { return bot->getClient()->channel("#view")->members.size() == 4; }));

    // Voice first, then operator: the highest status gives the prefix.
    bot->getClient()->setChannelModes("#view", {irc::ModeChange{true, 'v', "carol", true}});
    ASSERT_TRUE(test::waitFor([&] { return member("#view", "carol")->hasMode('v'); }));
    // True means the request was made for a known member; the mode itself shows up later, hence
    // the wait below. An unknown nickname or channel gives false.
    EXPECT_TRUE(bot->giveOp("#view", "carol"));
    EXPECT_FALSE(bot->giveOp("#view", "nobody"));
    EXPECT_FALSE(bot->giveOp("#elsewhere", "carol"));
    ASSERT_TRUE(test::waitFor([&] { return member("#view", "carol")->hasMode('o'); }));
    EXPECT_FALSE(bot->botIsOp("#elsewhere"));

    bot->getClient()->setTopic("#view", "Today: testing");
    bob.client->sendMessage("#view", "hello all");
    // Bob's line must be in the history before the bot speaks, or the message order checked below
    // would not be certain.
    ASSERT_TRUE(test::waitFor([&] {
        auto channel = bot->getClient()->channel("#view");
        return channel->topic == "Today: testing" &&
               bot->getChannelView(std::string("#view")).getArray("messages").size() == 1;
    }));
    bot->sendNotice("#view", "notice\x01 one");
    bot->sendPrivateMessage("#view", "line one\nline two");
    // The control character is gone from the notice, and the second line of the text travels as a
    // PRIVMSG of its own.
    ASSERT_TRUE(alice.saw("NOTICE <max> notice one") && alice.saw("PRIVMSG #view <max> line two"));

    json::Value view = bot->getChannelView(std::string("#VIEW"));   // the server's case mapping finds it
    EXPECT_EQ(view.getString("name"), "#view");
    EXPECT_EQ(view.getString("topic"), "Today: testing");
    EXPECT_TRUE(view.getBoolean("rosterComplete"));
    EXPECT_TRUE(view.getBoolean("botIsOp"));
    // Sorted by nickname, not by status: the operators carol and max come after Alice and bob.
    // Carol holds both voice and operator and shows "@".
    EXPECT_EQ(view.get("roster"), json::Value::parse(R"([{"nickname": "Alice", "prefix": ""}, {"nickname": "bob", "prefix": ""},
        {"nickname": "carol", "prefix": "@"}, {"nickname": "max", "prefix": "@"}])"));
    const json::Array& messages = view.getArray("messages");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].getString("sender"), "bob");
    EXPECT_EQ(messages[0].getString("body"), "hello all");
    EXPECT_EQ(messages[1].getString("sender"), "max");
    EXPECT_EQ(messages[1].getString("body"), "(notice) notice one");
    // Sent as two lines, but recorded as one history entry with the line break kept.
    EXPECT_EQ(messages[2].getString("body"), "line one\nline two");
    EXPECT_TRUE(view.has("historyDate"));
    EXPECT_FALSE(view.getBoolean("historyTruncated"));

    bot->partChannel("#view");
    ASSERT_TRUE(test::waitFor([&] { return !inChannel("#view"); }));
    // The message repeats the name as the caller wrote it, and differs from the one for a bot
    // without a client.
    EXPECT_EQ(failureOf([&] { bot->getChannelView(std::string("#View")); }), "The bot is no longer in #View.");
    // A private notice goes to the person and into no history.
    bot->sendNotice("bob", "psst");
    EXPECT_TRUE(bob.saw("NOTICE <max> psst"));
}

}  // namespace
}  // namespace wrenlow
