// The client against real servers (inspircd, ngircd) on loopback ports.

#include "IrcTestSupport.h"
#include "support/IrcServer.h"
#include "support/RawIrcPeer.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace wrenlow::irc {
namespace {

using namespace testing;
using test::IrcServer;

// The short delays keep reconnects and paced sends from stretching the tests: a retry starts at
// 100 ms with a ceiling of 400 ms. TLS, passwords and burst size keep their defaults, so a test
// changes the returned copy before the client is created from it.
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

// The recorder is made by the default initializer, so a plain Connected can be attached to at
// once. A null recorder may be given instead, but then only helpers that leave events alone, such
// as joined(), may be used on it.
struct Connected {
    std::shared_ptr<Client> client;
    std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
};

// The recorder is attached before connect(), otherwise early events could be lost. Nothing is
// waited for here: callers go on to registered() before they send.
Connected connectTo(ClientOptions options) {
    Connected c;
    c.client = Client::create(std::move(options));
    c.events->attach(*c.client);
    c.client->connect();
    return c;
}

// This looks through the whole history of the recorder, so after a reconnect the first
// registration still satisfies it. A test for a second registration has to count the events
// instead.
bool registered(const Connected& c) { return c.events->waitFor<RegistrationComplete>(); }

// Polls the client's own view of the channel instead of an event, so it also works for a member
// who was there first. A missing snapshot or one not yet complete counts as "not yet".
bool joined(const Connected& c, const std::string& channel, const std::string& nick) {
    return waitFor([&] {
        auto snapshot = c.client->channel(channel);
        return snapshot && snapshot->complete && snapshot->member(nick) != nullptr;
    });
}

class EachServer : public ::testing::TestWithParam<IrcServer::Kind> {};

TEST_P(EachServer, RegistersSendsHeldLinesAndTalksToAnotherClient) {
    IrcServer::Options serverOptions;
    serverOptions.kind = GetParam();
    IrcServer server(serverOptions);
    // Nothing is taken before a connection is open; a JOIN sent once it is
    // open is held until 001.
    auto alice = Client::create(optionsFor(server, "alice"));
    Recorder aliceEvents;
    aliceEvents.attach(*alice);
    EXPECT_FALSE(alice->join("#room"));
    // Added before connect() so that ConnectionEstablished cannot pass unseen. The join is made
    // inside the event callback, which puts it ahead of the wait for registration below.
    alice->addListener([](Client& c, const Event& e) {
        if (std::holds_alternative<ConnectionEstablished>(e)) c.join("#room");
    });
    alice->connect();
    ASSERT_TRUE(aliceEvents.waitFor<RegistrationComplete>());
    ASSERT_TRUE(aliceEvents.waitFor<Join>([](const Join& j) { return j.self && j.channel == "#room"; }));
    EXPECT_EQ(alice->channelNames(), std::vector<std::string>{"#room"});
    EXPECT_EQ(alice->serverInfo().network(), "WrenlowTest");

    Connected bob = connectTo(optionsFor(server, "bob"));
    ASSERT_TRUE(registered(bob));
    bob.client->join("#room");
    ASSERT_TRUE(joined(bob, "#room", "alice"));
    // Alice has her own recorder, and joined() needs only the client, hence the null. Both views
    // are settled before bob speaks.
    ASSERT_TRUE(joined(Connected{alice, nullptr}, "#room", "bob"));

    bob.client->sendMultiLineMessage("#room", "hello alice");
    bob.client->sendAction("#room", "waves");
    bob.client->sendMultiLineMessage("alice", "psst");
    ASSERT_TRUE(aliceEvents.waitFor<ChannelMessage>([](const ChannelMessage& m) {
        return m.channel == "#room" && m.sender.nick == "bob" && m.text == "hello alice" && !m.sender.host.empty();
    }));
    ASSERT_TRUE(aliceEvents.waitFor<Ctcp>([](const Ctcp& c) { return c.command == "ACTION" && c.text == "waves"; }));
    ASSERT_TRUE(aliceEvents.waitFor<PrivateMessage>([](const PrivateMessage& m) { return m.text == "psst"; }));
    // 0x01 is the CTCP delimiter. The action has already been seen as a Ctcp event above, so this
    // shows that its raw form was not delivered as channel text as well.
    for (const ChannelMessage& m : aliceEvents.all<ChannelMessage>()) EXPECT_EQ(m.text.find('\x01'), std::string::npos);

    alice->shutdown("bye");
    ASSERT_TRUE(aliceEvents.waitFor<ConnectionEnded>());
    ASSERT_TRUE(bob.events->waitFor<Quit>([](const Quit& q) { return q.user.nick == "alice"; }));
    std::this_thread::sleep_for(200ms);  // give a second closed event the chance to appear
    auto ended = aliceEvents.all<ConnectionEnded>();
    // Exactly one end is asserted, not merely expected, because the next lines index the vector.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, ConnectionEnded::Kind::Closed);
    EXPECT_FALSE(ended[0].willReconnect);
    EXPECT_TRUE(alice->channelNames().empty());
}

TEST_P(EachServer, KeysPrefixesKicksAndNickCollisions) {
    IrcServer::Options serverOptions;
    serverOptions.kind = GetParam();
    IrcServer server(serverOptions);
    Connected op = connectTo(optionsFor(server, "chanop"));
    ASSERT_TRUE(registered(op));
    op.client->join("#keyed");
    ASSERT_TRUE(joined(op, "#keyed", "chanop"));
    op.client->setChannelModes("#keyed", {{true, 'k', "sesame", true}});
    // Waiting until the key shows in the operator's own view puts the server's acceptance before
    // the guest's attempt. Otherwise the join without a key could get in first and no 475 would
    // come.
    ASSERT_TRUE(waitFor([&] { return op.client->channel("#keyed")->modes.find('k') != std::string::npos; }));

    // The same nickname again: the second client falls back to another one.
    Connected guest = connectTo(optionsFor(server, "chanop"));
    ASSERT_TRUE(registered(guest));
    std::string guestNick = guest.client->nickname();
    EXPECT_NE(guestNick, "chanop");
    // rfind with position 0 can match only at the start, so a result of 0 means the fallback
    // nickname begins with the one asked for.
    EXPECT_EQ(guestNick.rfind("chanop", 0), 0u);
    EXPECT_EQ(guest.events->all<RegistrationComplete>()[0].nickname, guestNick);

    guest.client->join("#keyed");  // no key: refused (475)
    ASSERT_TRUE(guest.events->waitFor<Numeric>([](const Numeric& n) { return n.code == 475; }));
    guest.client->join("#keyed", "sesame");
    ASSERT_TRUE(joined(guest, "#keyed", guestNick));

    // Several status modes at once; a later joiner sees both prefixes (multi-prefix).
    op.client->setChannelModes("#keyed", {{true, 'o', guestNick, true}, {true, 'v', guestNick, true}});
    // Both modes must be held together, in the order "ov". Comparing the whole string fails if the
    // second change replaces the first. The member lookups use one snapshot, so they cannot
    // disagree with each other.
    ASSERT_TRUE(waitFor([&] {
        auto c = guest.client->channel("#keyed");
        return c && c->member(guestNick) && c->member(guestNick)->modes == "ov";
    }));
    Connected late = connectTo(optionsFor(server, "late"));
    ASSERT_TRUE(registered(late));
    late.client->join("#keyed", "sesame");
    // The late joiner never saw the mode changes, so what it knows of the guest's status has to
    // come from the names list. With "@+" listed, prefixes keeps both signs while prefixedNick()
    // puts only the first, "@", before the nickname.
    ASSERT_TRUE(late.events->waitFor<NamesUpdated>());
    auto seen = late.client->channel("#keyed");
    ASSERT_TRUE(seen && seen->member(guestNick));
    EXPECT_EQ(seen->member(guestNick)->prefixes, "@+");
    EXPECT_EQ(seen->member(guestNick)->prefixedNick(), "@" + guestNick);
    EXPECT_EQ(seen->member("chanop")->modes, "o");
    // The key was set before this client joined, so the entry cannot come from watching the change
    // happen.
    EXPECT_EQ(seen->modeParameters.count('k'), 1u);

    op.client->kick("#keyed", "late", "out you go");
    ASSERT_TRUE(late.events->waitFor<Kick>([](const Kick& k) {
        return k.self && k.by.nick == "chanop" && k.reason == "out you go";
    }));
    EXPECT_TRUE(late.client->channelNames().empty());
    // The operator stays in the channel, so its snapshot remains and only the kicked member
    // disappears from it.
    ASSERT_TRUE(waitFor([&] { return op.client->channel("#keyed")->member("late") == nullptr; }));
}

TEST_P(EachServer, ReconnectsWithFreshStateWhenTheServerIsKilledAndRestarted) {
    IrcServer::Options serverOptions;
    serverOptions.kind = GetParam();
    IrcServer server(serverOptions);
    Connected bot = connectTo(optionsFor(server, "survivor"));
    ASSERT_TRUE(registered(bot));
    bot.client->join("#before");
    ASSERT_TRUE(joined(bot, "#before", "survivor"));

    server.kill();
    ASSERT_TRUE(bot.events->waitFor<ConnectionEnded>([](const ConnectionEnded& e) { return e.willReconnect; }));
    // The channel list must be empty already when the end is reported, not just after the next
    // registration.
    EXPECT_TRUE(bot.client->channelNames().empty());
    server.start();
    // The recorder still holds the first registration, so the second is recognised by the count
    // reaching 2. The longer limit leaves room for the server's start and the retries.
    ASSERT_TRUE(waitFor([&] { return bot.events->all<RegistrationComplete>().size() == 2; }, 20s));
    EXPECT_TRUE(bot.client->channelNames().empty());  // nothing of the old connection remains
    bot.client->join("#after");
    ASSERT_TRUE(joined(bot, "#after", "survivor"));
    EXPECT_EQ(bot.client->channelNames(), std::vector<std::string>{"#after"});
}

TEST_P(EachServer, LongMessagesArrivePacedAndInOrder) {
    IrcServer::Options serverOptions;
    serverOptions.kind = GetParam();
    IrcServer server(serverOptions);
    ClientOptions speakerOptions = optionsFor(server, "speaker");
    // These replace the faster pacing of optionsFor(), making the delay large enough to measure.
    speakerOptions.sendBurst = 4;
    speakerOptions.sendInterval = 100ms;
    Connected speaker = connectTo(speakerOptions);
    Connected listener = connectTo(optionsFor(server, "listener"));
    ASSERT_TRUE(registered(speaker));
    // The listener must be registered before anything is sent, since a message to an unknown
    // nickname would be refused.
    ASSERT_TRUE(registered(listener));
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
    // Taken before the send so that the paced part lies wholly inside the measured time. The final
    // check allows 100 ms of slack below the computed 1.6 s.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(speaker.client->sendMultiLineMessage("listener", text));
    // The count in the failure text tells a slow delivery from a lost connection, such as a server
    // dropping the speaker for flooding.
    ASSERT_TRUE(waitFor([&] { return listener.events->all<PrivateMessage>().size() == 20; }))
        << listener.events->all<PrivateMessage>().size() << " of 20 arrived; the speaker's connection "
        << (speaker.events->all<ConnectionEnded>().empty() ? "stayed" : "ended");
    auto took = std::chrono::steady_clock::now() - started;
    auto received = listener.events->all<PrivateMessage>();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(received[i].text, "line " + std::to_string(i + 1));
    // 4 at once, then one per 100 ms: at least 1.6 s for the other 16 (a lower bound, not a timing).
    EXPECT_GE(took, 1500ms);
}

TEST(TlsServer, VerifiesTheCertificateAndHostName) {
    IrcServer::Options serverOptions;
    serverOptions.tls = true;
    IrcServer server(serverOptions);
    // The certificate has to match both as a DNS name and as an IP address, so both forms are
    // tried against the same server.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        ClientOptions o = optionsFor(server, "secure");
        o.host = host;
        o.tls = true;
        o.caFile = server.caFile();
        Connected c = connectTo(o);
        ASSERT_TRUE(registered(c));
        c.client->shutdown();
        // Both rounds use the same nickname, so the first connection is ended before the next
        // begins.
        ASSERT_TRUE(c.events->waitFor<ConnectionEnded>());
    }
    // Without our test CA the chain is not trusted: the connection fails, with the reason.
    ClientOptions untrusted = optionsFor(server, "doubtful");
    untrusted.tls = true;
    // With reconnecting off, the failed handshake is final and the event can be checked for
    // willReconnect being false.
    untrusted.reconnect = false;
    Connected c = connectTo(untrusted);
    ASSERT_TRUE(c.events->waitFor<ConnectionEnded>([](const ConnectionEnded& e) {
        return e.failed() && e.reason.find("TLS handshake") != std::string::npos && !e.willReconnect;
    }));
    EXPECT_TRUE(c.events->all<RegistrationComplete>().empty());
}

TEST(PasswordServer, SendsTheServerPassword) {
    IrcServer::Options serverOptions;
    serverOptions.kind = IrcServer::Kind::NgIRCd;
    serverOptions.serverPassword = "letmein";
    serverOptions.operName = "admin";
    serverOptions.operPassword = "operpass";
    IrcServer server(serverOptions);
    ClientOptions o = optionsFor(server, "authed");
    o.password = "letmein";
    Connected c = connectTo(o);
    ASSERT_TRUE(registered(c));
    c.client->oper("admin", "operpass");
    ASSERT_TRUE(c.events->waitFor<Numeric>([](const Numeric& n) { return n.code == 381; }));
    // The mode change reaches the client as a message of its own, apart from numeric 381, so it
    // needs its own wait.
    ASSERT_TRUE(waitFor([&] { return c.client->userModes().find('o') != std::string::npos; }));
}

// A handler that falls behind a flood holds the reading: the lines wait in
// the socket and the server's send queue for the client, not in its memory,
// and every one of them is delivered, in order, once the handler goes on.
TEST(FloodedClient, ReadingWaitsForHandlersThatFallBehindAndLosesNoLine) {
    IrcServer server;
    // A shared future can be waited on again for each message, where a plain one gives its result
    // once. open() may be called by the test and again by the guard below; call_once is needed
    // because a second set_value() would throw.
    struct Gate {
        std::promise<void> promise;
        std::shared_future<void> opened = promise.get_future().share();
        std::once_flag once;
        void open() { std::call_once(once, [&] { promise.set_value(); }); }
    };
    auto gate = std::make_shared<Gate>();
    auto received = std::make_shared<std::vector<std::string>>();
    auto receivedMutex = std::make_shared<std::mutex>();
    Connected listener;
    listener.client = Client::create(optionsFor(server, "listener"));
    listener.events->attach(*listener.client);
    listener.client->addListener([gate, received, receivedMutex](Client&, const Event& event) {
        if (const auto* message = std::get_if<ChannelMessage>(&event)) {
            // Only channel messages block, so registration and joining still get through. The wait
            // comes before the lock; held the other way round, the mutex would be kept for as long
            // as the gate is shut.
            gate->opened.wait();
            std::lock_guard lock(*receivedMutex);
            received->push_back(message->text);
        }
    });
    // Declared after the listener and therefore destroyed before it. A failed ASSERT returns
    // early, and without this the handler would stay blocked while the client is being destroyed.
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->open(); }   // before the client waits for its event thread
    } openAtEnd{gate};
    listener.client->connect();
    ASSERT_TRUE(registered(listener));
    listener.client->join("#flood");
    test::RawIrcPeer flooder(server, "flooder");
    ASSERT_TRUE(flooder.registered());
    flooder.send("JOIN #flood");
    // The listener must see the flooder in the channel before the flood starts, so that no line is
    // sent too early to reach it.
    ASSERT_TRUE(joined(listener, "#flood", "flooder"));

    constexpr int lines = 5000;
    for (int line = 0; line < lines; ++line) flooder.send("PRIVMSG #flood :line " + std::to_string(line));
    flooder.send("PING :all-sent");
    // The server handles one connection's lines in order, so the answer to this PING means it has
    // taken all 5000 messages.
    ASSERT_TRUE(flooder.waitForLine([](const std::string& l) { return l.find("all-sent") != std::string::npos; }));
    // Held at the mark plus one read's lines (16 KiB of lines over 40 bytes
    // each); without the hold every line would be waiting here at once.
    constexpr std::size_t bound = 256 + 16384 / 40;
    ASSERT_TRUE(waitFor([&] { return listener.client->waitingEvents() >= 256; }));
    // The bound is 256 + 409 = 665, far below 5000. Sampling for 300 ms after the mark is reached
    // catches a queue that goes on growing.
    std::size_t most = 0;
    for (auto until = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < until;)
        most = std::max(most, listener.client->waitingEvents());
    EXPECT_LE(most, bound);

    gate->open();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(*receivedMutex);
        return received->size() >= static_cast<std::size_t>(lines);
    }, 60s));
    std::lock_guard lock(*receivedMutex);
    // The wait accepts 5000 or more; the exact size here would also reveal duplicates already
    // received.
    ASSERT_EQ(received->size(), static_cast<std::size_t>(lines));
    for (int line = 0; line < lines; ++line) ASSERT_EQ((*received)[line], "line " + std::to_string(line));
    // The backlog must not have led the server to drop the client.
    EXPECT_TRUE(listener.client->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, EachServer, ::testing::Values(IrcServer::Kind::InspIRCd, IrcServer::Kind::NgIRCd),
                         [](const auto& info) { return info.param == IrcServer::Kind::InspIRCd ? "inspircd" : "ngircd"; });

}  // namespace
}  // namespace wrenlow::irc
