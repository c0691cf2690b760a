// Client handlers against a fake transport: each test reads like a transcript
// of what the server says and what the client answers.

#include "IrcTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace wrenlow::irc {
namespace {

using namespace testing;

// Each test drives a real Client over a fake network: receive() plays a server line in,
// server()->sent() shows what the client wrote, and the recorder keeps the events it delivered.
// The client works on threads of its own, so a test first waits for a line or an event and only
// then checks state; the event of the last line received usually serves as the sign that the
// earlier ones were handled too.
class FakeClient : public ::testing::Test {
protected:
    void start(const std::function<void(ClientOptions&)>& adjust = {}) {
        ClientOptions options;
        options.nickname = "bot";
        options.host = "irc.example.net";
        // Short delays keep the reconnect tests quick, and ShutdownSendsQuitAndDeliversClosedOnce
        // counts on a reconnect coming well within its 100 ms sleep.
        options.reconnectDelay = 20ms;
        options.maxReconnectDelay = 80ms;
        // No spacing between lines by default; tests that need lines to stay queued set 60 s
        // through adjust, which runs after these defaults and so wins over them.
        options.sendInterval = 0ms;
        if (adjust) adjust(options);
        client = Client::create(options, network.factory());
        // The recorder is attached before connect(), so it misses no event of the first
        // connection.
        events.attach(*client);
        client->connect();
        // The count comes first because server() has no transport to give until the client has
        // opened one.
        ASSERT_TRUE(waitFor([&] { return network.count() > 0 && !server()->sent().empty(); }));
    }
    // The newest transport: after a reconnect the same helpers speak to the new connection, whose
    // sent() starts empty.
    std::shared_ptr<FakeTransport> server() { return network.last(); }
    void receive(const std::string& line) { server()->receive(line); }
    bool sentEventually(const std::string& line) {
        return waitFor([&] { return server()->hasSent(line); });
    }
    void registerAs(const std::string& nick) {
        receive(":irc.example.net 001 " + nick + " :Welcome");
        // PREFIX pairs letters and signs by position, so o is @ and v is +. In CHANMODES, k takes
        // a parameter both ways, l only when set, and imnpst none; the mode tests depend on this
        // to match parameters to letters.
        receive(":irc.example.net 005 " + nick +
                " PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst CHANTYPES=# MODES=2 :are supported");
        ASSERT_TRUE(events.waitFor<RegistrationComplete>());
        // Waits for a value out of the 005 line itself, so a test that goes on knows the limit of
        // two modes per line is in force.
        ASSERT_TRUE(waitFor([&] { return client->serverInfo().maxModesPerLine() == 2; }));
    }
    // Leaves #room with three members: bot without a prefix, alice as @ and bob as +. The JOIN
    // comes from the bot's own nickname, which is what makes the client start tracking the
    // channel.
    void joinRoom() {
        receive(":bot!u@host.example JOIN #room");
        receive(":irc.example.net 353 bot = #room :bot @alice +bob");
        receive(":irc.example.net 366 bot #room :End of /NAMES list.");
        ASSERT_TRUE(events.waitFor<NamesUpdated>());
    }

    FakeNetwork network;
    Recorder events;
    // Declared last and so destroyed first, while the network it uses and the recorder it reports
    // to still exist.
    std::shared_ptr<Client> client;
};

TEST_F(FakeClient, RegistersWithCapabilitiesAndHoldsLinesUntilWelcome) {
    start([](ClientOptions& o) { o.password = "pass word"; });
    ASSERT_TRUE(sentEventually("USER bot 0 * :bot"));
    // The whole list is compared, so order counts: PASS must come before NICK and USER. The
    // password holds a space and therefore goes out behind a colon.
    EXPECT_EQ(server()->sent(),
              (std::vector<std::string>{"CAP LS 302", "PASS :pass word", "NICK bot", "USER bot 0 * :bot"}));
    ASSERT_TRUE(events.waitFor<ConnectionEstablished>());
    // Both are handed over before the welcome and must be held back, then sent in this order.
    client->join("#room", "key");
    client->sendRaw("PRIVMSG #room :early");
    receive("PING :abc");
    ASSERT_TRUE(sentEventually("PONG :abc"));  // PONG does not wait for registration
    // The star after LS says that more of the list follows; the line without it ends the list. Of
    // all that is offered the client requests multi-prefix alone.
    receive(":irc.example.net CAP * LS * :sasl");
    receive(":irc.example.net CAP * LS :multi-prefix away-notify");
    ASSERT_TRUE(sentEventually("CAP REQ :multi-prefix"));
    receive(":irc.example.net CAP * ACK :multi-prefix");
    ASSERT_TRUE(sentEventually("CAP END"));
    // The end of the capability negotiation is not yet registration: held lines wait for the 001.
    EXPECT_FALSE(server()->hasSent("JOIN #room key"));
    registerAs("bot");
    ASSERT_TRUE(sentEventually("PRIVMSG #room :early"));
    auto sent = server()->sent();
    auto join = std::find(sent.begin(), sent.end(), "JOIN #room key");
    ASSERT_NE(join, sent.end());
    EXPECT_EQ(*(join + 1), "PRIVMSG #room :early");
    EXPECT_TRUE(client->isRegistered());
}

TEST_F(FakeClient, FallsBackToAnotherNicknameWhenInUse) {
    start();
    receive(":irc.example.net 433 * bot :Nickname is already in use");
    ASSERT_TRUE(sentEventually("NICK bot_"));
    // The name being tried is already reported as ours before the server has accepted it.
    EXPECT_EQ(client->nickname(), "bot_");
    receive(":irc.example.net 433 * bot_ :Nickname is already in use");
    ASSERT_TRUE(sentEventually("NICK bot`"));
    registerAs("bot`");
    EXPECT_EQ(client->nickname(), "bot`");
    // After registration a refused NICK keeps the nickname we have.
    receive(":irc.example.net 433 bot` other :Nickname is already in use");
    // The predicate tells this refusal apart from the two 433 lines before it by the nickname
    // refused, the second parameter.
    ASSERT_TRUE(events.waitFor<Numeric>([](const Numeric& n) { return n.code == 433 && n.params[1] == "other"; }));
    EXPECT_EQ(client->nickname(), "bot`");
}

TEST_F(FakeClient, TracksChannelsThroughJoinsNicksKicksAndQuits) {
    start();
    registerAs("bot");
    joinRoom();
    // The client asks for the channel's modes by itself after joining; the 324 below is the
    // answer.
    ASSERT_TRUE(sentEventually("MODE #room"));
    receive(":irc.example.net 324 bot #room +ntk secret");
    receive(":irc.example.net 332 bot #room :The topic");
    receive(":carol!c@h JOIN #room");
    receive(":bob!u@h NICK bob2");
    receive(":alice!a@h MODE #room +v-o carol alice");
    receive(":alice!a@h QUIT :gone");
    // The QUIT is the last line received, so its event means the lines before it have been
    // applied.
    ASSERT_TRUE(events.waitFor<Quit>());
    // Channel names are looked up without regard to case.
    auto room = client->channel("#ROOM");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->nicknames(), (std::vector<std::string>{"bob2", "bot", "carol"}));
    // A nickname change keeps the member's standing: bob's + moves to bob2.
    EXPECT_EQ(room->member("bob2")->prefixes, "+");
    EXPECT_EQ(room->member("carol")->modes, "v");
    // Only the mode letters are kept here; the key "secret" is not among them.
    EXPECT_EQ(room->modes, "ntk");
    EXPECT_EQ(room->topic, "The topic");
    auto nick = events.all<NickChange>();
    ASSERT_EQ(nick.size(), 1u);
    EXPECT_EQ(nick[0].user.nick, "bob");
    EXPECT_EQ(nick[0].newNick, "bob2");
    EXPECT_FALSE(nick[0].self);
    EXPECT_EQ(events.all<Quit>()[0].channels, std::vector<std::string>{"#room"});
    auto modes = events.all<ModeChanged>();
    // One event for the MODE line; the 324 reply sets the modes without reporting a change.
    ASSERT_EQ(modes.size(), 1u);
    // Parameters go to the letters in order: +v takes carol, -o takes alice.
    EXPECT_EQ(modes[0].changes, (std::vector<ModeChange>{{true, 'v', "carol", true}, {false, 'o', "alice", true}}));

    receive(":op!o@h KICK #room bot :out");
    ASSERT_TRUE(events.waitFor<Kick>([](const Kick& k) { return k.self && k.by.nick == "op" && k.reason == "out"; }));
    // Being kicked ourselves drops the whole channel, not just one member.
    EXPECT_TRUE(client->channelNames().empty());
}

// The count a channel line reads: the members in place, less those left out
// by their exact nickname, each once.
TEST_F(FakeClient, CountsMembersWithoutTheOnesLeftOut) {
    start();
    registerAs("bot");
    joinRoom();   // bot, alice, bob
    const std::vector<std::pair<std::vector<std::string_view>, std::size_t>> cases{
        {{}, 3},
        {{"alice"}, 2},
        {{"alice", "bob", "bot"}, 0},
        {{"Alice"}, 3},            // exact spelling only
        {{"alice", "alice"}, 2},   // a name given twice is left out once
        {{"carol"}, 3},            // not a member
    };
    // The channel name ignores case while the nicknames left out do not.
    for (const auto& [except, count] : cases) EXPECT_EQ(client->countMembers("#ROOM", except), count);
    // An unknown channel gives no value, which a caller can tell from a count of zero.
    EXPECT_EQ(client->countMembers("#elsewhere"), std::nullopt);
}

TEST_F(FakeClient, DeliversMessagesNoticesCtcpAndInvites) {
    start();
    registerAs("bot");
    joinRoom();
    receive(":alice!a@h PRIVMSG #room :hello all");
    // A message to @#room reaches only the operators; the client splits the target into channel
    // "#room" and status prefix "@".
    receive(":alice!a@h PRIVMSG @#room :ops only");
    receive(":alice!a@h PRIVMSG bot :hi bot");
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the A
    // of ACTION would join \x01. VERSION below needs no split, as V is no hex digit.
    receive(":alice!a@h PRIVMSG #room :\x01" "ACTION waves\x01");
    receive(":alice!a@h PRIVMSG bot :\x01VERSION\x01");
    receive(":irc.example.net NOTICE bot :server notice");
    receive(":alice!a@h INVITE bot #secret");
    ASSERT_TRUE(events.waitFor<Invite>());
    auto messages = events.all<ChannelMessage>();
    // Two, not three: the ACTION arrives as a Ctcp event and not as a channel message. The VERSION
    // query is likewise missing from the private messages.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "hello all");
    EXPECT_EQ(messages[0].sender, (Source{"alice", "a", "h"}));
    EXPECT_EQ(messages[1].channel, "#room");
    EXPECT_EQ(messages[1].statusPrefix, "@");
    ASSERT_EQ(events.all<PrivateMessage>().size(), 1u);
    auto ctcp = events.all<Ctcp>();
    ASSERT_EQ(ctcp.size(), 2u);
    EXPECT_EQ(ctcp[0].command, "ACTION");
    EXPECT_EQ(ctcp[0].text, "waves");
    EXPECT_TRUE(ctcp[0].toChannel);
    // CTCP queries come as PRIVMSG and are answered by NOTICE, so that two clients can't answer
    // each other for ever.
    ASSERT_TRUE(sentEventually("NOTICE alice :\x01VERSION wrenlow-irc\x01"));
    auto invite = events.all<Invite>()[0];
    EXPECT_EQ(invite.by.nick, "alice");
    EXPECT_EQ(invite.nick, "bot");
    EXPECT_EQ(invite.channel, "#secret");
    EXPECT_EQ(events.all<Notice>()[0].sender.nick, "irc.example.net");
}

TEST_F(FakeClient, MalformedAndOverlongInputWarnsAndGoesOn) {
    start();
    registerAs("bot");
    // A KICK without the nickname: it is reported and skipped.
    receive(":alice!a@h KICK #room");
    server()->receiveBytes(std::string(9000, 'x') + "\r\n");
    receive(":alice!a@h PRIVMSG bot :still here");
    ASSERT_TRUE(events.waitFor<PrivateMessage>());
    auto errors = events.errors();
    // One warning for each bad line, and the connection survives both.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].isWarning());
    EXPECT_NE(errors[0].message.find("too few parameters"), std::string::npos);
    EXPECT_NE(errors[1].message.find("longer than the limit"), std::string::npos);
}

TEST_F(FakeClient, ThrowingHandlerIsReportedAndDeliveryGoesOn) {
    start();
    std::atomic<int> later{0};
    // This listener throws for both messages; the counter added after it must still see both.
    client->addListener([](Client&, const Event& e) {
        if (std::holds_alternative<PrivateMessage>(e)) throw std::runtime_error("handler broke");
    });
    client->addListener([&](Client&, const Event& e) {
        if (std::holds_alternative<PrivateMessage>(e)) ++later;
    });
    registerAs("bot");
    receive(":alice!a@h PRIVMSG bot :one");
    receive(":alice!a@h PRIVMSG bot :two");
    ASSERT_TRUE(waitFor([&] { return later == 2; }));
    auto errors = events.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_FALSE(errors[0].isWarning());
    EXPECT_NE(errors[0].message.find("PrivateMessage: handler broke"), std::string::npos);
    EXPECT_TRUE(errors[0].exception);
}

TEST_F(FakeClient, ListenerRemovedInsideItsHandlerIsNotCalledAgain) {
    start();
    std::atomic<int> calls{0};
    // The handler needs its own id, which exists only once addListener has returned. The shared
    // cell is captured by value, so it lives as long as the handler, and is atomic because the
    // event thread reads it. No PRIVMSG is received before the id is stored.
    auto id = std::make_shared<std::atomic<ListenerId>>(0);
    *id = client->addListener([&, id](Client& c, const Event& e) {
        if (!std::holds_alternative<PrivateMessage>(e)) return;
        ++calls;
        c.removeListener(*id);
    });
    registerAs("bot");
    receive(":alice!a@h PRIVMSG bot :one");
    receive(":alice!a@h PRIVMSG bot :two");
    ASSERT_TRUE(events.waitFor<PrivateMessage>([](const PrivateMessage& m) { return m.text == "two"; }));
    EXPECT_EQ(calls, 1);

    // Removed from another thread: no call starts after removeListener returns.
    std::atomic<int> numerics{0};
    ListenerId other = client->addListener([&](Client&, const Event& e) {
        if (std::holds_alternative<Numeric>(e)) ++numerics;
    });
    receive(":irc.example.net 322 bot #a 3 :topic");
    ASSERT_TRUE(waitFor([&] { return numerics == 1; }));
    client->removeListener(other);
    receive(":irc.example.net 323 bot :End of LIST");
    // The 323 reached the recorder, so a listener still registered would have had its chance to
    // count it.
    ASSERT_TRUE(events.waitFor<Numeric>([](const Numeric& n) { return n.code == 323; }));
    EXPECT_EQ(numerics, 1);
}

TEST_F(FakeClient, SplitsLongMessagesByTheRelayBudgetAndBatchesModes) {
    start();
    registerAs("bot");
    joinRoom();  // the JOIN showed our mask: bot!u@host.example
    // Forgets the registration and join lines, so that only what follows is examined.
    server()->clearSent();
    std::string word = "\xC3\xA9t\xC3\xA9 ";  // "été ", 6 bytes, with two-byte characters
    std::string text;
    while (text.size() < 1200) text += word;
    client->sendMultiLineMessage("#room", text + "\nsecond line");
    // Empty text sends no line at all; the check that "second line" is the last message proves it.
    client->sendMultiLineMessage("#room", "");
    client->setChannelModes("#room", {{true, 'o', "alice", true}, {true, 'v', "bob", true}, {true, 'm', "", false},
                                      {false, 'k', "key", true}});
    ASSERT_TRUE(sentEventually("MODE #room -k key"));
    auto sent = server()->sent();
    std::string joined;
    // An IRC line has 512 bytes, 510 without its line end, and the server puts our mask in front
    // when relaying. That prefix is 35 bytes here, leaving 475. So 79 words of 6 bytes fit, 473
    // bytes without the last space, while 80 words would need 479.
    std::size_t budget = 510 - std::string(":bot!u@host.example PRIVMSG #room :").size();
    std::vector<std::string> messages;
    for (const std::string& line : sent)
        if (line.rfind("PRIVMSG #room :", 0) == 0) messages.push_back(line.substr(15));
    // The text is 200 words, 1200 bytes: pieces of 79, 79 and 42 words, then the second line.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.back(), "second line");
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_LE(messages[i].size(), budget);
        // The final piece of the long text holds what is left over and may be short, so only the
        // ones before it must be full.
        if (i + 2 < messages.size()) {
            EXPECT_GT(messages[i].size(), budget - word.size());  // filled to the last space
        }
        // Each break replaces one space; putting it back must give the text unchanged, with no
        // two-byte character cut.
        joined += (i > 0 ? " " : "") + messages[i];
    }
    EXPECT_EQ(joined, text);
    // The limit of two counts modes with a parameter: o and v use it up, m needs none and still
    // fits, and -k goes on a line of its own.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "MODE #room +ovm alice bob"), sent.end());
}

TEST_F(FakeClient, RefusedSendsLeaveNothingQueued) {
    start();
    registerAs("bot");
    EXPECT_THROW(client->sendMessage("#room two", "x"), InvalidCommand);
    // The explicit length keeps the NUL in the string; without it the text would end at "a".
    EXPECT_THROW(client->sendMultiLineMessage("#room", std::string("a\0b", 3)), InvalidCommand);
    EXPECT_THROW(client->join("room"), InvalidCommand);  // no channel prefix
    EXPECT_THROW(client->kick("#room", "nick\r\n"), InvalidCommand);
    // A line break inside would make the server see two commands.
    EXPECT_THROW(client->sendRaw("QUIT\r\nJOIN #x"), InvalidCommand);
    // sendMessage refuses text too long for one line, where sendMultiLineMessage would split it.
    EXPECT_THROW(client->sendMessage("#room", std::string(600, 'x')), InvalidCommand);
    // A valid line sent after the refused ones: once it is out, anything queued earlier would have
    // gone out before it.
    client->oper("admin", "pass word");
    ASSERT_TRUE(sentEventually("OPER admin :pass word"));
    for (const std::string& line : server()->sent()) EXPECT_EQ(line.find("#room two"), std::string::npos);
}

TEST_F(FakeClient, ReconnectsWithFreshStateAfterTheLinkDrops) {
    start();
    registerAs("bot");
    joinRoom();
    receive(":irc.example.net 221 bot +iw");
    ASSERT_TRUE(waitFor([&] { return client->userModes() == "iw"; }));
    server()->drop(true, "Connection reset");
    ASSERT_TRUE(events.waitFor<ConnectionEnded>([](const ConnectionEnded& e) {
        return e.failed() && e.willReconnect && e.reason == "Connection reset";
    }));
    ASSERT_TRUE(waitFor([&] { return network.count() == 2 && !server()->sent().empty(); }));
    // Channels and user modes belong to the lost connection and must not carry over to the next.
    EXPECT_TRUE(client->channelNames().empty());
    EXPECT_EQ(client->userModes(), "");
    EXPECT_EQ(server()->sent().front(), "CAP LS 302");
    // The server closes again before registration: the delay grows, and still reconnects.
    server()->drop(false, "closed");
    ASSERT_TRUE(waitFor([&] { return network.count() == 3; }));
    // The event thread reports the third connection a moment after it exists.
    EXPECT_TRUE(waitFor([&] { return events.all<ConnectionEstablished>().size() == 3u; }));
}

TEST_F(FakeClient, LinesOfALostConnectionAreDroppedAndTheNextOneJoinsFirst) {
    start([](ClientOptions& o) {
        // A burst of one and then 60 s of spacing: "part 1" goes out at once and whatever follows
        // is still queued when the link drops.
        o.sendBurst = 1;
        o.sendInterval = 60s;
    });
    registerAs("bot");
    std::atomic<int> written{0}, dropped{0};
    // The callback learns the line's fate: true once written, false when dropped.
    auto count = [&](bool reached) { ++(reached ? written : dropped); };
    ASSERT_TRUE(client->sendRaw("PRIVMSG #room :part 1", count));
    ASSERT_TRUE(client->sendMultiLineMessage("#room", "part 2\npart 3"));
    ASSERT_TRUE(client->sendRaw("LIST", count));
    ASSERT_TRUE(sentEventually("PRIVMSG #room :part 1"));
    server()->drop(true, "Connection reset");
    ASSERT_TRUE(events.waitFor<ConnectionEnded>());
    // Between connections a send is refused with false rather than kept for the next one.
    EXPECT_FALSE(client->sendMultiLineMessage("#room", "while the server is away"));
    ASSERT_TRUE(waitFor([&] { return written == 1 && dropped == 1; }));
    // The three are "part 2", "part 3" and LIST; "part 1" had already been written.
    ASSERT_TRUE(waitFor([&] {
        for (const ClientError& e : events.errors())
            if (e.isWarning() && e.message == "Dropped 3 unsent IRC lines of the ended connection") return true;
        return false;
    }));

    ASSERT_TRUE(waitFor([&] { return network.count() == 2 && !server()->sent().empty(); }));
    // Waits until the client itself has reported the new connection, since before that the join
    // could still be refused.
    ASSERT_TRUE(waitFor([&] { return events.all<ConnectionEstablished>().size() == 2u; }));
    ASSERT_TRUE(client->join("#room"));
    registerAs("bot");
    ASSERT_TRUE(sentEventually("JOIN #room"));
    std::vector<std::string> sent = server()->sent();
    // The new connection has a fresh burst and nothing left over to spend it on, so the JOIN gets
    // it.
    EXPECT_EQ(sent.back(), "JOIN #room");
    for (const std::string& line : sent) EXPECT_EQ(line.find("PRIVMSG"), std::string::npos) << line;
}

TEST_F(FakeClient, RepliesToCtcpQueriesAreFewAndGoAfterTheOwnLines) {
    start([](ClientOptions& o) {
        o.sendBurst = 1;
        o.sendInterval = 60s;
    });
    ASSERT_TRUE(events.waitFor<ConnectionEstablished>());
    for (int i = 0; i < 300; ++i)
        receive(":user" + std::to_string(i % 3) + "!u@h PRIVMSG bot :\x01PING " + std::to_string(i) + "\x01");
    // All 300 queries are reported as events, however few of them get a reply.
    ASSERT_TRUE(waitFor([&] { return events.all<Ctcp>().size() == 300u; }));
    // Queued after the replies and held until registration, yet it must overtake them.
    ASSERT_TRUE(client->sendMessage("#room", "answer"));
    registerAs("bot");
    // The one line the burst allows is the bot's own, not a reply queued before it.
    ASSERT_TRUE(sentEventually("PRIVMSG #room :answer"));
    for (const std::string& line : server()->sent()) EXPECT_FALSE(line.starts_with("NOTICE")) << line;
    client->shutdown();
    // The shutdown shows how many replies were waiting: three for 300 queries from three
    // nicknames.
    ASSERT_TRUE(waitFor([&] {
        for (const ClientError& e : events.errors())
            if (e.message == "Dropped 3 unsent IRC lines of the ended connection") return true;
        return false;
    }));
}

TEST_F(FakeClient, IdleLinkIsPingedAndFailsWhenSilent) {
    start([](ClientOptions& o) {
        // The fake server never answers the PING, so the link fails about 100 ms after it was
        // sent.
        o.idlePing = 100ms;
        o.pingTimeout = 100ms;
    });
    registerAs("bot");
    ASSERT_TRUE(sentEventually("PING :keepalive"));
    ASSERT_TRUE(events.waitFor<ConnectionEnded>([](const ConnectionEnded& e) {
        return e.failed() && e.reason.find("Ping timeout") != std::string::npos;
    }));
}

TEST_F(FakeClient, ShutdownSendsQuitAndDeliversClosedOnce) {
    start();
    registerAs("bot");
    client->shutdown("see you");
    ASSERT_TRUE(events.waitFor<ConnectionEnded>());
    EXPECT_TRUE(server()->hasSent("QUIT :see you"));
    client->shutdown();  // a second shutdown does nothing more
    EXPECT_FALSE(client->sendRaw("PRIVMSG #room :late"));
    std::this_thread::sleep_for(100ms);  // a reconnect would have happened by now (delay 20 ms)
    auto ended = events.all<ConnectionEnded>();
    ASSERT_EQ(ended.size(), 1u);
    // An end we asked for is of the kind Closed and announces no reconnect.
    EXPECT_EQ(ended[0].kind, ConnectionEnded::Kind::Closed);
    EXPECT_FALSE(ended[0].willReconnect);
    EXPECT_EQ(network.count(), 1u);
}

TEST_F(FakeClient, DestroyedFromInsideItsOwnHandler) {
    start();
    std::atomic<bool> released{false}, dropped{false};
    // A second owner of the client, held by the client's own listener. The cycle lasts until the
    // handler resets it.
    auto holder = std::make_shared<std::shared_ptr<Client>>(client);
    client->addListener([holder, &released, &dropped](Client&, const Event& e) {
        if (!std::holds_alternative<PrivateMessage>(e)) return;
        // Holds the handler until the test has let go of its reference; otherwise the last one
        // could be released on the test's thread instead.
        waitFor([&] { return released.load(); });
        holder->reset();  // the last reference: the client is destroyed on its own event thread
        dropped = true;
    });
    registerAs("bot");
    receive(":alice!a@h PRIVMSG bot :go away");
    ASSERT_TRUE(events.waitFor<PrivateMessage>());
    client.reset();
    released = true;
    // Also keeps both flags, which the handler captures by reference, in scope until it has set
    // the last one.
    ASSERT_TRUE(waitFor([&] { return dropped.load(); }));
}

}  // namespace
}  // namespace wrenlow::irc
