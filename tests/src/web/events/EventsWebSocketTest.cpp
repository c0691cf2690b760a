// The event WebSocket as a browser speaks it: sign-in, the snapshot, commands
// and the bot events pushed to signed-in and subscribed connections.
#include "../WebTestSupport.h"

#include <gmock/gmock.h>

#include "web/WebSocketSession.h"

#include <map>
#include <set>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAre;

// Replies are compared as whole values, so an extra or missing key fails a test just as a wrong
// text does.
const json::Value authError{{"action", "error"}, {"error", "You must first authenticate before issuing commands"}};
const json::Value pong{{"action", "pong"}};

class EventsWebSocketTest : public ::testing::Test {
protected:
    EventsWebSocketTest() : process(WebProcess::get()) {}
    ~EventsWebSocketTest() override {
        process.removeAllBots();
        // The settings are static and one test empties the password. Without this line, later
        // tests could not sign in.
        WrenlowMain::settings->put("apiPassword", testPassword);
    }

    // Sends a ping and returns the next message: everything sent before the
    // ping has been handled by then, so "nothing came" is proven, not waited for.
    json::Value nextAfterPing(WsClient& client) {
        client.send(json::Value{{"command", "ping"}});
        auto message = client.next();
        // The string stands for a missing message. It equals neither pong nor authError, so the
        // comparison in the caller fails and prints it.
        return message ? *message : json::Value("nothing");
    }

    WebProcess& process;
};

TEST_F(EventsWebSocketTest, CommandsBeforeSignInAreRefused) {
    WsClient client(process.port());
    EXPECT_TRUE(client.deflateAgreed());
    EXPECT_EQ(nextAfterPing(client), authError);
    client.send(json::Value{{"command", "auth"}});  // no password: not even a sign-in attempt
    EXPECT_EQ(client.next(), authError);
    // A null command still counts as a command and is refused, whereas a message without the key
    // gets no reply.
    client.send(json::Value{{"command", nullptr}});
    EXPECT_EQ(client.next(), authError);
    // No "command", or no JSON object at all: no reply, even before sign-in.
    client.send(json::Value{{"password", testPassword}});
    client.sendText("not json");
    client.sendText("[1, 2]");
    EXPECT_EQ(nextAfterPing(client), authError);
    EXPECT_FALSE(client.isClosed());
}

TEST_F(EventsWebSocketTest, WrongPasswordFailsAndTheRightOneSignsIn) {
    auto first = process.launch("first", json::Value{{"systemPreamble", "Be brief."}});
    auto second = process.launch("second");
    WsClient client(process.port());
    client.auth("wrong");
    // A wrong password does not end the connection: the sign-in below succeeds on the same client.
    EXPECT_EQ(client.next(), json::Value({{"action", "authFail"}, {"error", "Invalid Password!"}}));

    const std::vector<json::Value> snapshot = client.signIn(2);
    // The snapshot is authOk, the usage totals, then one botAdded for each bot, here 1 + 1 + 2
    // messages. The argument of signIn is the number of bots to expect.
    ASSERT_EQ(snapshot.size(), 4u);
    EXPECT_EQ(snapshot[0], json::Value({{"action", "authOk"}}));
    EXPECT_EQ(snapshot[1].getString("action"), "usageTotals");
    EXPECT_TRUE(snapshot[1].get("usage").has("costEstimate"));
    EXPECT_EQ(snapshot[2], json::Value({{"action", "botAdded"}, {"id", "first"}, {"stats", first->toJSONObject()},
                                        {"preamble", "Be brief."}}));
    EXPECT_EQ(snapshot[3].getString("id"), "second");
    // A bot launched without a preamble is announced with an empty string, so the key is present
    // either way.
    EXPECT_EQ(snapshot[3].getString("preamble"), "");

    // A second sign-in is ignored, whatever its password.
    client.auth("wrong");
    // An authFail for the second attempt would arrive ahead of the pong and be returned here
    // instead.
    EXPECT_EQ(nextAfterPing(client), pong);
}

TEST_F(EventsWebSocketTest, EmptyMasterPasswordSignsNobodyIn) {
    WrenlowMain::settings->put("apiPassword", "");
    WsClient client(process.port());
    // The password sent equals the stored one, so a plain comparison would accept it. The refusal
    // shows that an empty master password disables sign-in.
    client.auth("");
    EXPECT_EQ(client.next(), json::Value({{"action", "authFail"}, {"error", "Invalid Password!"}}));
}

TEST_F(EventsWebSocketTest, StatisticsReachSignedInConnectionsWithTheTotals) {
    auto bot = process.launch("x");
    WsClient signedIn(process.port());
    WsClient stranger(process.port());
    signedIn.signIn(1);
    bot->fireStats();
    auto stats = signedIn.nextAction("botStats");
    ASSERT_TRUE(stats);
    EXPECT_EQ(*stats, json::Value({{"action", "botStats"}, {"id", "x"}, {"stats", bot->toJSONObject()}}));
    // This uses next() and not nextAction(), so the totals must follow the statistics with nothing
    // between them.
    auto totals = signedIn.next();
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->getString("action"), "usageTotals");
    // An event sent to the stranger would have been queued before the reply to this ping and would
    // be returned in its place.
    EXPECT_EQ(nextAfterPing(stranger), authError);  // no event reached the stranger
}

// A connection that never signs in hears nothing of bots coming, changing
// and going. It opened first, so the hub would have queued any event for it
// before the watcher's copy; its ping's answer then proves none came.
TEST_F(EventsWebSocketTest, BotEventsPassConnectionsThatNeverSignedIn) {
    WsClient stranger(process.port());
    WsClient watcher(process.port());
    watcher.signIn(process.main().getBots().size());
    watcher.send(json::Value{{"command", "launch"}, {"id", "x"}, {"botOptions", json::Value{{"enabled", false}}}});
    ASSERT_TRUE(watcher.nextAction("botAdded"));
    watcher.send(json::Value{{"command", "preamble"}, {"id", "x"}, {"preamble", "Be kind."}});
    ASSERT_TRUE(watcher.nextAction("botPreamble"));
    watcher.send(json::Value{{"command", "remove"}, {"id", "x"}});
    ASSERT_TRUE(watcher.nextAction("botRemoved"));
    EXPECT_EQ(nextAfterPing(stranger), authError);
    EXPECT_FALSE(stranger.isClosed());
}

// Browsers each adding bots and removing each one straight away: every one
// of them hears of every bot, its arrival before its removal.
TEST_F(EventsWebSocketTest, EveryBotIsAnnouncedBeforeItsRemoval) {
    constexpr int clientCount = 16;
    constexpr int botsPerClient = 4;
    std::vector<std::unique_ptr<WsClient>> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<WsClient>(process.port()));
        clients.back()->signIn(process.main().getBots().size());
    }
    for (int round = 0; round < botsPerClient; ++round) {
        for (int i = 0; i < clientCount; ++i) {
            const std::string id = "b" + std::to_string(i) + "-" + std::to_string(round);
            clients[i]->send(json::Value{{"command", "launch"}, {"id", id},
                                         {"botOptions", json::Value{{"enabled", false}}}});
            clients[i]->send(json::Value{{"command", "remove"}, {"id", id}});
        }
    }
    constexpr int botCount = clientCount * botsPerClient;
    for (int i = 0; i < clientCount; ++i) {
        SCOPED_TRACE(i);
        std::map<std::string, std::vector<std::string>> heard;  // bot -> its events in order
        for (int removed = 0; removed < botCount;) {
            auto message = clients[i]->next(std::chrono::seconds(30));
            ASSERT_TRUE(message) << "after " << removed << " removals";
            const std::string action = message->optString("action");
            if (action != "botAdded" && action != "botRemoved") continue;
            heard[message->getString("id")].push_back(action);
            if (action == "botRemoved") ++removed;
        }
        ASSERT_EQ(heard.size(), static_cast<std::size_t>(botCount));
        for (const auto& [id, actions] : heard) EXPECT_THAT(actions, ElementsAre("botAdded", "botRemoved")) << id;
    }
}

// Events are built only while some connection is signed in: connections
// that close, signed in or not, must leave the others receiving them, and a
// server nobody watches must start again when someone signs in.
TEST_F(EventsWebSocketTest, EventsFollowWhoIsSignedIn) {
    auto bot = process.launch("x");
    const std::shared_ptr<APIWebServer> server = process.main().apiServer();
    auto closeAndWait = [&](std::unique_ptr<WsClient>& client) {
        const std::size_t before = server->connectionCount();
        client.reset();
        waitFor([&] { return server->connectionCount() < before; }, std::chrono::seconds(10));
        ASSERT_LT(server->connectionCount(), before);
    };

    auto first = std::make_unique<WsClient>(process.port());
    first->signIn(1);
    auto stranger = std::make_unique<WsClient>(process.port());
    EXPECT_EQ(nextAfterPing(*stranger), authError);
    auto second = std::make_unique<WsClient>(process.port());
    second->signIn(1);
    closeAndWait(first);
    closeAndWait(stranger);
    bot->fireStats();
    ASSERT_TRUE(second->nextAction("botStats"));
    ASSERT_TRUE(second->nextAction("usageTotals"));

    // Nobody signed in: whoever signs in next gets the snapshot and the
    // events after it.
    closeAndWait(second);
    bot->fireStats();
    WsClient last(process.port());
    const std::vector<json::Value> snapshot = last.signIn(1);
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[2].getString("action"), "botAdded");
    bot->fireStats();
    ASSERT_TRUE(last.nextAction("botStats"));
}

// Small events go out plain, large ones deflated: both arrive whole.
TEST_F(EventsWebSocketTest, LargeAndSmallEventsArriveWhole) {
    std::string preamble;
    // The running number makes each piece differ, so a part that was lost, repeated or out of
    // order would show in the comparison. The loop stops once the text has at least 20000
    // characters.
    for (int i = 0; preamble.size() < 20000; ++i) preamble += "Line " + std::to_string(i) + " of a long preamble. ";
    auto bot = process.launch("x", json::Value{{"enabled", false}, {"systemPreamble", preamble}});
    WsClient client(process.port());
    const std::vector<json::Value> snapshot = client.signIn(1);
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0], json::Value({{"action", "authOk"}}));
    // The short authOk and this long message travel over one connection, so the client has to cope
    // with both forms in turn.
    EXPECT_EQ(snapshot[2].getString("preamble"), preamble);
    bot->fireStats();
    auto stats = client.nextAction("botStats");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->get("stats"), bot->toJSONObject());
}

TEST_F(EventsWebSocketTest, SubscribersFollowTheirBotsLines) {
    auto bot = process.launch("x");
    process.launch("y");
    WsClient follower(process.port());
    WsClient other(process.port());
    follower.signIn(2);
    other.signIn(2);

    follower.send(json::Value{{"command", "subscribe"}, {"id", "x"}});
    EXPECT_EQ(follower.next(), json::Value({{"action", "subscribed"}, {"id", "x"},
                                            {"subscriptions", json::Value::array().push("x")}}));
    follower.send(json::Value{{"command", "subscribe"}, {"id", "x"}});
    // Subscriptions are kept as a list and not as a set, so subscribing again adds a second entry.
    EXPECT_EQ(follower.next()->get("subscriptions"), json::Value::array().push("x").push("x"));
    follower.send(json::Value{{"command", "subscribe"}, {"id", "nosuchbot"}});  // no reply, no change
    EXPECT_EQ(nextAfterPing(follower), pong);
    other.send(json::Value{{"command", "subscribe"}, {"id", "y"}});
    // The reply is taken off the queue here, so that the final ping on this connection would
    // reveal a stray line.
    other.next();

    bot->fireChannelMessage(ChannelMessageEvent{"alice", "#lobby", "hello there"});
    EXPECT_EQ(follower.next(), json::Value({{"action", "channel"}, {"id", "x"}, {"from", "alice"},
                                            {"channel", "#lobby"}, {"message", "hello there"}}));
    bot->firePrivateMessage(PrivateMessageEvent{"bob", "psst"});
    EXPECT_EQ(follower.next(),
              json::Value({{"action", "privmsg"}, {"id", "x"}, {"from", "bob"}, {"message", "psst"}}));
    // Listed twice, delivered once; the other connection got neither line.
    EXPECT_EQ(nextAfterPing(follower), pong);
    // This client follows "y" and is signed in, so it shows that bot lines go by subscription and
    // not by sign-in alone.
    EXPECT_EQ(nextAfterPing(other), pong);
}

TEST_F(EventsWebSocketTest, LaunchFailuresAreAnswered) {
    process.launch("x");
    WsClient client(process.port());
    client.signIn(1);
    // This id is refused for its name alone, before any bot exists under it, while the next launch
    // fails because "x" is already running.
    client.send(json::Value{{"command", "launch"}, {"id", "wrenlow"}, {"botOptions", json::Value::object()}});
    EXPECT_EQ(client.next(),
              json::Value({{"action", "launch"}, {"error", "Invalid or reserved bot identifier: wrenlow"}}));
    client.send(json::Value{{"command", "launch"}, {"id", "x"}, {"botOptions", json::Value::object()}});
    EXPECT_EQ(client.next(), json::Value({{"action", "launch"}, {"error", "Bot already exists: x"}}));
    client.send(json::Value{{"command", "launch"}, {"id", "z"}, {"botOptions", "not an object"}});
    auto refused = client.next();
    ASSERT_TRUE(refused);
    // Only the action is checked, as the error text is not pinned down here. The lookup that
    // follows shows that no bot was left behind by the failed launch.
    EXPECT_EQ(refused->getString("action"), "launch");
    EXPECT_EQ(process.main().getBotbyIdentifier("z"), nullptr);
    client.send(json::Value{{"command", "launch"}, {"id", "z"}});  // without options: nothing
    EXPECT_EQ(nextAfterPing(client), pong);
}

TEST_F(EventsWebSocketTest, LaunchAndRemoveAreBroadcast) {
    WsClient actor(process.port());
    WsClient watcher(process.port());
    // With no bots the snapshot is just authOk and the usage totals, so the first botAdded seen
    // later must come from the launch.
    actor.signIn(0);
    watcher.signIn(0);
    actor.send(json::Value{{"command", "launch"}, {"id", "fresh"},
                           {"botOptions", json::Value{{"enabled", false}, {"systemPreamble", "Hi"}}}});
    // The connection that sent the command is told through the same broadcast as the others.
    // nextAction passes over other events that may arrive first.
    for (WsClient* client : {&actor, &watcher}) {
        auto added = client->nextAction("botAdded");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->getString("id"), "fresh");
        EXPECT_EQ(added->getString("preamble"), "Hi");
    }
    actor.send(json::Value{{"command", "remove"}, {"id", "fresh"}});
    auto removed = watcher.nextAction("botRemoved");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->getString("id"), "fresh");
    EXPECT_TRUE(removed->has("stats"));
    // Once botRemoved has arrived the bot can no longer be looked up, so a client may rely on the
    // event.
    EXPECT_EQ(process.main().getBotbyIdentifier("fresh"), nullptr);
}

TEST_F(EventsWebSocketTest, BotCommandsReachTheBot) {
    auto bot = process.launch("x");
    WsClient client(process.port());
    client.signIn(1);
    // Switching announces statistics, so other events may come before the pong.
    auto pongArrives = [&] {
        // The ping also serves as a barrier: commands on one connection are handled in order, so
        // after the pong the earlier ones have taken effect and the bot's state can be checked.
        client.send(json::Value{{"command", "ping"}});
        return client.nextAction("pong").has_value();
    };
    // An unknown id is passed over without closing the connection, and the command after it still
    // works.
    client.send(json::Value{{"command", "enable"}, {"id", "nosuchbot"}});
    client.send(json::Value{{"command", "enable"}, {"id", "x"}});
    ASSERT_TRUE(pongArrives());
    EXPECT_TRUE(bot->isEnabled());
    client.send(json::Value{{"command", "disable"}, {"id", "x"}});
    client.send(json::Value{{"command", "shutdown"}, {"id", "x"}});
    client.send(json::Value{{"command", "privmsg"}, {"id", "x"}, {"to", "#c"}});  // the bot is offline: no reply
    ASSERT_TRUE(pongArrives());
    EXPECT_FALSE(bot->isEnabled());
    EXPECT_FALSE(bot->isRunning());
    EXPECT_FALSE(client.isClosed());
}

TEST_F(EventsWebSocketTest, OversizedMessageClosesTheConnection) {
    WsClient client(process.port());
    client.signIn(process.main().getBots().size());  // before sign-in far less is allowed
    client.sendText(std::string(WebSocketSession::messageLimit + 1, 'x'));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), 1009);
}

// A signed-in client that stops reading while large events pile up is
// dropped once a few MiB wait for it, long before the message bound; a single
// event larger than that still reaches a client that reads.
TEST_F(EventsWebSocketTest, ClientThatStopsReadingIsDroppedByQueuedBytes) {
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;
    const std::shared_ptr<APIWebServer> server = process.main().apiServer();
    ASSERT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));

    asio::io_context io;
    websocket::stream<asio::ip::tcp::socket> stalled(io);  // no deflate: the events stay large on the wire
    stalled.next_layer().open(asio::ip::tcp::v4());
    stalled.next_layer().set_option(asio::socket_base::receive_buffer_size(4096));
    stalled.next_layer().connect({asio::ip::address_v4::loopback(), process.port()});
    stalled.handshake("127.0.0.1:" + std::to_string(process.port()), "/wrenlow/events");
    stalled.write(asio::buffer(json::Value{{"command", "auth"}, {"password", testPassword}}.dump()));
    boost::beast::flat_buffer buffer;
    stalled.read(buffer);
    ASSERT_EQ(json::Value::parse(boost::beast::buffers_to_string(buffer.data())).getString("action"), "authOk");

    // From here on the client reads nothing.
    const json::Value event{{"action", "botPreamble"}, {"id", "x"}, {"preamble", std::string(500 * 1024, 'p')}};
    constexpr int events = 200;  // far below the message bound
    for (int i = 0; i < events && server->connectionCount() > 0; ++i) server->broadcastJSONObject(event);
    EXPECT_TRUE(waitFor([&] { return server->connectionCount() == 0; }));
    boost::system::error_code ended;
    for (int frames = 0; frames < events && !ended; ++frames) {
        buffer.clear();
        stalled.read(buffer, ended);
    }
    EXPECT_TRUE(ended);

    WsClient reader(process.port());
    reader.signIn(0);
    const json::Value large{{"action", "botPreamble"}, {"id", "x"},
                            {"preamble", std::string(WebSocketSession::sendQueueByteLimit + 1, 'q')}};
    server->broadcastJSONObject(large);
    EXPECT_EQ(reader.next(), large);
    EXPECT_EQ(nextAfterPing(reader), pong);
}

// Fifty signed-in browsers, half following the bot: every one gets every
// event meant for it, however the notification threads interleave.
TEST_F(EventsWebSocketTest, BurstReachesEveryClient) {
    constexpr int clientCount = 50;
    constexpr int lines = 40;
    auto bot = process.launch("x");
    std::vector<std::unique_ptr<WsClient>> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<WsClient>(process.port()));
        clients.back()->signIn(1);
        if (i % 2 == 0) {
            clients.back()->send(json::Value{{"command", "subscribe"}, {"id", "x"}});
            // Waiting for the reply makes sure that the subscription is in force before the first
            // line is fired. Otherwise a follower could miss early lines.
            ASSERT_TRUE(clients.back()->nextAction("subscribed"));
        }
    }
    for (int i = 0; i < lines; ++i) {
        bot->fireChannelMessage(ChannelMessageEvent{"alice", "#lobby", "line " + std::to_string(i)});
        bot->fireStats();
    }
    for (int i = 0; i < clientCount; ++i) {
        SCOPED_TRACE(i);
        // A set is used because the arrival order is not fixed. If one line came twice and another
        // not at all, the total would still be right but the set would be too small.
        std::set<std::string> seen;
        int stats = 0;
        // Each fireStats brings two messages, botStats and usageTotals. A follower therefore
        // expects 40 + 80 = 120 messages and the others 80.
        const int expected = (i % 2 == 0 ? lines : 0) + 2 * lines;
        for (int received = 0; received < expected; ++received) {
            auto message = clients[i]->next(std::chrono::seconds(30));
            ASSERT_TRUE(message) << "after " << received << " of " << expected;
            if (message->getString("action") == "channel") seen.insert(message->getString("message"));
            if (message->getString("action") == "botStats") ++stats;
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(i % 2 == 0 ? lines : 0));
        EXPECT_EQ(stats, lines);
        // The count above shows that nothing was missing, and the pong coming next shows that
        // nothing was left over.
        EXPECT_EQ(nextAfterPing(*clients[i]), pong);
    }
}

}  // namespace
}  // namespace wrenlow::test
