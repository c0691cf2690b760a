// The client against real servers (inspircd, ngircd) on loopback ports.

#include "IrcTestSupport.h"
#include "support/IrcServer.h"

#include <gtest/gtest.h>

namespace wrenlow::irc {
namespace {

using namespace testing;
using test::IrcServer;

ClientOptions optionsFor(const IrcServer& server, std::string nick) {
    ClientOptions o;
    o.nickname = std::move(nick);
    o.host = server.host();
    o.port = server.port();
    o.reconnectDelay = 100ms;
    o.maxReconnectDelay = 400ms;
    o.sendInterval = 50ms;
    return o;
}

struct Connected {
    std::shared_ptr<Client> client;
    std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
};

Connected connectTo(ClientOptions options) {
    Connected c;
    c.client = Client::create(std::move(options));
    c.events->attach(*c.client);
    c.client->connect();
    return c;
}

bool registered(const Connected& c) { return c.events->waitFor<RegistrationComplete>(); }

bool joined(const Connected& c, const std::string& channel, const std::string& nick) {
    return eventually([&] {
        auto snapshot = c.client->channel(channel);
        return snapshot && snapshot->complete && snapshot->member(nick) != nullptr;
    });
}

class EachServer : public ::testing::TestWithParam<IrcServer::Kind> {};

TEST_P(EachServer, RegistersSendsHeldLinesAndTalksToAnotherClient) {
    IrcServer::Options serverOptions;
    serverOptions.kind = GetParam();
    IrcServer server(serverOptions);
    // The JOIN is sent before the connection exists: it is held until 001.
    auto alice = Client::create(optionsFor(server, "alice"));
    Recorder aliceEvents;
    aliceEvents.attach(*alice);
    alice->join("#room");
    alice->connect();
    ASSERT_TRUE(aliceEvents.waitFor<RegistrationComplete>());
    ASSERT_TRUE(aliceEvents.waitFor<Join>([](const Join& j) { return j.self && j.channel == "#room"; }));
    EXPECT_EQ(alice->channelNames(), std::vector<std::string>{"#room"});
    EXPECT_EQ(alice->serverInfo().network(), "WrenlowTest");

    Connected bob = connectTo(optionsFor(server, "bob"));
    ASSERT_TRUE(registered(bob));
    bob.client->join("#room");
    ASSERT_TRUE(joined(bob, "#room", "alice"));
    ASSERT_TRUE(joined(Connected{alice, nullptr}, "#room", "bob"));

    bob.client->sendMultiLineMessage("#room", "hello alice");
    bob.client->sendAction("#room", "waves");
    bob.client->sendMultiLineMessage("alice", "psst");
    ASSERT_TRUE(aliceEvents.waitFor<ChannelMessage>([](const ChannelMessage& m) {
        return m.channel == "#room" && m.sender.nick == "bob" && m.text == "hello alice" && !m.sender.host.empty();
    }));
    ASSERT_TRUE(aliceEvents.waitFor<Ctcp>([](const Ctcp& c) { return c.command == "ACTION" && c.text == "waves"; }));
    ASSERT_TRUE(aliceEvents.waitFor<PrivateMessage>([](const PrivateMessage& m) { return m.text == "psst"; }));
    for (const ChannelMessage& m : aliceEvents.all<ChannelMessage>()) EXPECT_EQ(m.text.find('\x01'), std::string::npos);

    alice->shutdown("bye");
    ASSERT_TRUE(aliceEvents.waitFor<ConnectionEnded>());
    ASSERT_TRUE(bob.events->waitFor<Quit>([](const Quit& q) { return q.user.nick == "alice"; }));
    std::this_thread::sleep_for(200ms);  // give a second closed event the chance to appear
    auto ended = aliceEvents.all<ConnectionEnded>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, ConnectionEnded::Kind::Closed);
    EXPECT_FALSE(ended[0].willReconnect);
    EXPECT_TRUE(alice->channelNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, EachServer, ::testing::Values(IrcServer::Kind::InspIRCd, IrcServer::Kind::NgIRCd),
                         [](const auto& info) { return info.param == IrcServer::Kind::InspIRCd ? "inspircd" : "ngircd"; });

}  // namespace
}  // namespace wrenlow::irc
