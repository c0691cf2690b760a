// The time a server has to complete the registration: a server that answers
// CAP and PING but never sends 001 fails the connection at the limit, and the
// client's reconnect back-off takes over; a welcomed connection lives on.

#include "IrcTestSupport.h"
#include "support/ScriptedIrcServer.h"

#include <gtest/gtest.h>

namespace wrenlow::irc {
namespace {

using namespace testing;
using test::ScriptedIrcServer;

bool registrationTimedOut(const ConnectionEnded& ended) {
    return ended.failed() && ended.willReconnect && ended.reason.find("Registration timeout") != std::string::npos;
}

TEST(RegistrationLimit, AServerThatNeverWelcomesFailsAtTheLimitAgainAndAgain) {
    ScriptedIrcServer server(ScriptedIrcServer::Registration::Withheld);
    ClientOptions options;
    options.nickname = "bot";
    options.host = server.host();
    options.port = server.port();
    options.registrationTimeout = 1s;
    options.idlePing = 200ms;  // the server answers the keep-alive: the link itself is alive
    options.reconnectDelay = 50ms;
    options.maxReconnectDelay = 200ms;
    auto client = Client::create(options);
    Recorder events;
    events.attach(*client);
    client->connect();

    ASSERT_TRUE(events.waitFor<ConnectionEnded>(registrationTimedOut));
    const std::vector<std::string> received = server.received();
    EXPECT_NE(std::find(received.begin(), received.end(), "CAP END"), received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), "PING :keepalive"), received.end());
    // The back-off connects again, and that registration fails in its turn.
    ASSERT_TRUE(waitFor([&] { return server.connections() >= 2; }));
    EXPECT_TRUE(waitFor([&] {
        auto ended = events.all<ConnectionEnded>();
        return std::count_if(ended.begin(), ended.end(), registrationTimedOut) >= 2;
    }));
    EXPECT_TRUE(events.all<RegistrationComplete>().empty());
    client->shutdown();
}

TEST(RegistrationLimit, AWelcomedConnectionOutlivesTheLimit) {
    FakeNetwork network;
    ClientOptions options;
    options.nickname = "bot";
    options.host = "irc.example.net";
    options.registrationTimeout = 500ms;
    options.idlePing = 1500ms;  // comes due well after the limit
    auto client = Client::create(options, network.factory());
    Recorder events;
    events.attach(*client);
    client->connect();
    ASSERT_TRUE(waitFor([&] { return network.count() == 1 && !network.last()->sent().empty(); }));
    network.last()->receive(":irc.example.net 001 bot :Welcome");
    ASSERT_TRUE(events.waitFor<RegistrationComplete>());

    ASSERT_TRUE(waitFor([&] { return network.last()->hasSent("PING :keepalive"); }));
    EXPECT_TRUE(events.all<ConnectionEnded>().empty());
    EXPECT_EQ(network.count(), 1u);
    EXPECT_TRUE(client->isRegistered());
}

}  // namespace
}  // namespace wrenlow::irc
