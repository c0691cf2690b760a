// list_channels with the server scope against a server whose LIST replies the
// test writes: order, limits, matching, odd entries and a list that never ends.
#include "support/ScriptedIrcServer.h"

#include "irc/Client.h"
#include "model/GPTTools.h"
#include "model/ListCollector.h"
#include "src/bot/BotTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Runs a real bot against the scripted server. The folder is declared before the host because the
// host's initializer reads its path, and members are built in the order of declaration.
class ServerListingTest : public ::testing::Test {
protected:
    ScratchFolder logs;
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    ScriptedIrcServer server;
    std::shared_ptr<Wrenlow> bot;

    void SetUp() override {
        // The replies cover the odd shapes in one list: two channels with equal counts, a count
        // that is no number, an entry without a count, one without a topic, and a channel the bot
        // has joined itself.
        server.setListReplies({
            "321 wrenbot Channel :Users  Name",
            "322 wrenbot #big 50 :[+nt] Big room",
            "322 wrenbot #chatter 7 :",
            "322 wrenbot #tea 7 :general CHAT",
            "322 wrenbot #odd many :not a number",
            "322 wrenbot #short",
            "322 wrenbot #notopic 3",
            "322 wrenbot #secret 99 :the bot is in here",
            "323 wrenbot :End of /LIST",
        });
        json::Value settings{{"nickname", "wrenbot"},
                             {"server", server.host()},
                             {"port", server.port()},
                             {"gptEnabled", false},
                             {"channels", json::Value::parse(R"({"#home": {"join": true}, "#secret": {"join": true}})")}};
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(settings), host);
        bot->start();
        // Having joined is not enough: the tests rely on #secret being hidden, which needs its 's'
        // mode to have reached the client. Without this wait a listing could run too early and
        // show it. A failure here is fatal, so the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(waitFor([&] {
            std::shared_ptr<irc::Client> client = bot->getClient();
            std::optional<irc::Channel> secret = client ? client->channel("#secret") : std::nullopt;
            return secret && secret->hasMode('s') && client->channel("#home");
        }));
    }
    void TearDown() override {
        bot->shutdown();
        bot->drainExecutors();
        host->joinNotifications();
    }

    // A refusal comes back as plain text starting with 'error:', not as JSON. The check for the
    // opening brace puts that text into the failure message before the parser stumbles over it.
    json::Value list(const std::string& conversation, const std::string& arguments) {
        std::string result = GPTTools(bot, conversation).execute("list_channels", arguments);
        EXPECT_THAT(result, testing::StartsWith("{"));
        return json::Value::parse(result);
    }
    static std::vector<std::string> names(const json::Value& listing) {
        std::vector<std::string> found;
        for (const json::Value& entry : listing.getArray("channels")) found.push_back(entry.getString("channel"));
        return found;
    }
};

TEST_F(ServerListingTest, EntriesAreSortedLimitedAndMatched) {
    // The scope is trimmed and its case ignored, so ' SERVER ' selects the server listing and is
    // reported back as 'server'.
    json::Value all = list("alice", R"({"scope":" SERVER "})");
    EXPECT_EQ(all.getString("scope"), "server");
    EXPECT_FALSE(all.has("note"));
    // Equal counts keep the server's order; an unreadable count is 0; a short entry is dropped;
    // the secret channel the bot is in stays out of a private conversation.
    EXPECT_EQ(all.dump(),
              R"({"scope":"server","totalMatching":5,"channels":[{"channel":"#big","users":50,"topic":"[+nt] Big room"},)"
              R"({"channel":"#chatter","users":7,"topic":""},{"channel":"#tea","users":7,"topic":"general CHAT"},)"
              R"({"channel":"#notopic","users":3,"topic":""},{"channel":"#odd","users":0,"topic":"not a number"}]})");
    // Asked from inside #secret, the channel is no longer hidden. With 99 users it sorts ahead of
    // #big, so a limit of 1 leaves just this entry.
    EXPECT_EQ(names(list("#secret", R"({"scope":"server","limit":1})")), std::vector<std::string>{"#secret"});

    struct Case {
        std::string arguments;
        std::vector<std::string> channels;
        std::int64_t total;
    };
    // The total counts the matches before the limit cuts them: limit 2.9 becomes 2 and shows two
    // channels, yet the total stays 5. Limits of 0 and -4 are raised to 1, ' 3 ' is read as a
    // number, and 'lots' falls back to a default that has room for all five. 1e30 must not
    // overflow into a small or negative limit. The search text is trimmed as well, so ' Chat '
    // finds #chatter by name and #tea by topic.
    const Case cases[] = {
        {R"({"scope":"server","match":" Chat "})", {"#chatter", "#tea"}, 2},
        {R"({"scope":"server","match":"big room"})", {"#big"}, 1},
        {R"({"scope":"server","match":"nothing"})", {}, 0},
        {R"({"scope":"server","limit":0})", {"#big"}, 5},
        {R"({"scope":"server","limit":-4})", {"#big"}, 5},
        {R"({"scope":"server","limit":2.9})", {"#big", "#chatter"}, 5},
        {R"({"scope":"server","limit":" 3 "})", {"#big", "#chatter", "#tea"}, 5},
        {R"({"scope":"server","limit":"lots"})", {"#big", "#chatter", "#tea", "#notopic", "#odd"}, 5},
        {R"({"scope":"server","limit":500})", {"#big", "#chatter", "#tea", "#notopic", "#odd"}, 5},
        {R"({"scope":"server","limit":1e30})", {"#big", "#chatter", "#tea", "#notopic", "#odd"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        json::Value listing = list("alice", c.arguments);
        EXPECT_THAT(names(listing), ElementsAreArray(c.channels));
        EXPECT_EQ(listing.getLong("totalMatching"), c.total);
    }
    // Each comparison adds 0 or 1. The two listings above plus ten cases make 12, so every call
    // asked the server afresh and none was answered from an earlier list.
    std::size_t lists = 0;
    for (const std::string& line : server.received()) lists += line == "LIST";
    EXPECT_EQ(lists, 2u + std::size(cases));
}

TEST_F(ServerListingTest, AnyOtherScopeIsTheJoinedListing) {
    // A missing scope, an unknown word and a number all fall back to the joined channels instead
    // of being refused. #secret is left out here too, since the conversation is with alice.
    for (const char* scope : {R"({})", R"({"scope":"everything"})", R"({"scope":" Joined"})", R"({"scope":5})"}) {
        SCOPED_TRACE(scope);
        EXPECT_EQ(list("alice", scope).dump(),
                  R"({"scope":"joined","channels":[{"channel":"#home","users":1,"topic":""}]})");
    }
    // The joined listing must come from what the client already knows, without troubling the
    // server.
    for (const std::string& line : server.received()) EXPECT_NE(line, "LIST");
}

TEST_F(ServerListingTest, AListThatNeverEndsGivesWhatArrivedWithANote) {
    // There is no 323 line, so nothing marks the end of the list and the wait has to run out.
    server.setListReplies({"322 wrenbot #big 50 :Big room", "322 wrenbot #small 2 :"});
    GPTTools tools(bot, "alice");
    // Set on this tool box alone; the later listing goes through list(), which makes its own and
    // keeps the default limit.
    tools.setListWaitLimit(std::chrono::milliseconds(1500));
    json::Value listing = json::Value::parse(tools.execute("list_channels", R"({"scope":"server"})"));
    EXPECT_EQ(listing.getString("note"), "the server did not finish the channel list in time; results may be partial");
    EXPECT_EQ(listing.getLong("totalMatching"), 2);
    EXPECT_EQ(names(listing), (std::vector<std::string>{"#big", "#small"}));

    // The next listing starts afresh.
    server.setListReplies({"322 wrenbot #next 1 :", "323 wrenbot :End of /LIST"});
    // #big and #small from the unfinished listing must not show up here.
    EXPECT_EQ(names(list("alice", R"({"scope":"server"})")), std::vector<std::string>{"#next"});
}

TEST_F(ServerListingTest, TheWaitStartsWhenTheListLeavesTheBotsQueue) {
    // Lines the bot queued first hold the LIST back for several seconds
    // (a burst of four, then one a second); the server answers at once.
    std::shared_ptr<irc::Client> client = bot->getClient();
    // LIST becomes the eleventh line in the queue, so it leaves about seven seconds later at the
    // earliest, far beyond the 2000 ms limit set below.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(client->sendRaw("PRIVMSG #home :line " + std::to_string(i)));
    GPTTools tools(bot, "alice");
    tools.setListWaitLimit(std::chrono::milliseconds(2000));
    json::Value listing = json::Value::parse(tools.execute("list_channels", R"({"scope":"server"})"));
    // A note here would mean that the time spent in the queue had been counted against the limit.
    EXPECT_FALSE(listing.has("note")) << listing.dump();
    EXPECT_EQ(listing.getLong("totalMatching"), 5);
}

TEST_F(ServerListingTest, AListHeldInTheBotsQueuePastItsLimitGivesTheNoteAndKeepsItsRepliesApart) {
    server.setListReplies({"322 wrenbot #old 5 :", "323 wrenbot :End of /LIST"});
    std::shared_ptr<irc::Client> client = bot->getClient();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(client->sendRaw("PRIVMSG #home :line " + std::to_string(i)));
    GPTTools held(bot, "alice");
    // This limits the time until LIST is sent, not the time until it is answered. 500 ms is far
    // less than the ten queued lines take, so the listing gives up with nothing collected.
    held.setListSendWaitLimit(std::chrono::milliseconds(500));
    json::Value first = json::Value::parse(held.execute("list_channels", R"({"scope":"server"})"));
    EXPECT_EQ(first.getString("note"), "the server did not finish the channel list in time; results may be partial");
    EXPECT_TRUE(names(first).empty());

    server.setListReplies({"322 wrenbot #new 1 :", "323 wrenbot :End of /LIST"});
    GPTTools tools(bot, "alice");
    // Generous, so that the rest of the queue cannot bring up the note and a failure points to
    // mixed-up replies instead.
    tools.setListWaitLimit(std::chrono::milliseconds(20000));
    json::Value second = json::Value::parse(tools.execute("list_channels", R"({"scope":"server"})"));
    EXPECT_FALSE(second.has("note")) << second.dump();
    EXPECT_EQ(names(second), std::vector<std::string>{"#new"});
}

TEST_F(ServerListingTest, LateRepliesOfAnEndedListingAreNotTakenByTheNext) {
    server.setListReplies({"322 wrenbot #old 5 :", "323 wrenbot :End of /LIST"});
    // The replies come 1500 ms after the request but the first listing waits 1000 ms, so its #old
    // entry and end line arrive about half a second after it has given up.
    server.setListDelay(std::chrono::milliseconds(1500));
    GPTTools impatient(bot, "alice");
    impatient.setListWaitLimit(std::chrono::milliseconds(1000));
    json::Value first = json::Value::parse(impatient.execute("list_channels", R"({"scope":"server"})"));
    EXPECT_TRUE(first.has("note"));
    EXPECT_TRUE(names(first).empty());

    server.setListReplies({"322 wrenbot #new 1 :", "323 wrenbot :End of /LIST"});
    server.setListDelay(std::chrono::milliseconds(0));
    GPTTools tools(bot, "alice");
    tools.setListWaitLimit(std::chrono::milliseconds(5000));
    // This request goes out while the first one's replies are still due. If it took them, their
    // 323 would end it early and it would report #old.
    json::Value second = json::Value::parse(tools.execute("list_channels", R"({"scope":"server"})"));
    EXPECT_FALSE(second.has("note")) << second.dump();
    EXPECT_EQ(names(second), std::vector<std::string>{"#new"});
}

// Feeds the collector directly, without bot or server, so that counts and the entry cap can be
// tested with exact input.
TEST(ListCollector, KeepsAtMostTenThousandEntriesAndReadsCountsStrictly) {
    GPTTools::ListCollector collector;
    auto entry = [](std::string channel, std::string users) {
        return irc::Numeric{322, {"me", std::move(channel), std::move(users), "topic"}, std::nullopt};
    };
    // Surrounding blanks and a sign are allowed, and a negative count is kept. Everything else
    // that is not wholly a number gives 0, including '12abc', '1.5' and a lone '+'. 99999999999
    // does not fit in 32 bits and also gives 0 instead of wrapping round.
    const std::pair<std::string, std::int64_t> counts[] = {
        {"12", 12}, {" 12 ", 12}, {"+3", 3}, {"-2", -2}, {"", 0}, {"1.5", 0}, {"12abc", 0}, {"99999999999", 0}, {"+", 0},
    };
    for (const auto& [text, users] : counts) collector.onNumeric(entry("#c" + text, text));
    std::vector<json::Value> entries = collector.matching("");
    ASSERT_EQ(entries.size(), std::size(counts));
    // Comparing by index also shows that the collector hands entries out in the order of arrival;
    // sorting by users is not done here.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].getLong("users"), counts[i].second) << counts[i].first;

    // The 321 header neither adds an entry nor clears the nine already held, as the arithmetic
    // below depends on both.
    collector.onNumeric(irc::Numeric{321, {"me", "Channel", "Users Name"}, std::nullopt});
    for (int i = 0; i < 10005; ++i) collector.onNumeric(entry("#many" + std::to_string(i), "1"));
    entries = collector.matching("");
    EXPECT_EQ(entries.size(), GPTTools::ListCollector::maxEntries);
    // Nine entries were there before, so 9991 of the new ones fit, #many0 to #many9990. The later
    // ones are dropped; older entries are not pushed out to make room.
    EXPECT_EQ(entries.back().getString("channel"), "#many" + std::to_string(10000 - std::size(counts) - 1));
    // Reaching the cap does not count as the end of the list; that takes the 323 below.
    EXPECT_FALSE(collector.waitForEnd(std::chrono::milliseconds(1)));
    collector.onNumeric(irc::Numeric{323, {"me"}, std::nullopt});
    EXPECT_TRUE(collector.waitForEnd(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace wrenlow::test
