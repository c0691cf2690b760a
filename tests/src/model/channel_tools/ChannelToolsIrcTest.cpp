// The channel and mode tools of a bot on a real inspircd: what the model may
// see of restricted channels, invitations and MODE requests as the server
// applies them.
#include "irc/Client.h"
#include "model/GPTTools.h"
#include "src/bot/BotTestSupport.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the channel tools the way the model would call them, by name and with JSON arguments, and
// checks the reply text, the logs and what the server made of the request. A reply says only that
// a mode change was requested, so its effect is awaited through the bot's own client or seen by a
// second person on the server. The conversation passed to run() matters as much as the arguments:
// it supplies the default channel and decides what may be shown or done.
class ChannelToolsIrcTest : public ::testing::Test {
protected:
    ScratchFolder logs;
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    IrcServer server;
    std::shared_ptr<Wrenlow> bot;
    std::vector<std::unique_ptr<IrcPerson>> users;

    void SetUp() override {
        // "Carol" is written with a capital while the person joins as "carol", so the protection
        // of bot operators has to ignore letter case.
        json::Value settings{{"nickname", "wrenbot"},
                             {"server", server.host()},
                             {"port", server.port()},
                             {"gptEnabled", false},
                             {"botOps", json::Value(json::Array{"Carol"})},
                             {"channels", json::Value::parse(R"({"#lobby": {"join": true}, "#ops": {"join": true},
                                 "#keyed": {"join": true}, "#quiet": {"join": true}})")}};
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(settings), host);
        // Each channel is created by the bot's own join, so the bot must be in all four before any
        // person connects. Waiting for mode n shows that the channel's modes have arrived too.
        bot->start();
        // The bot opens every channel, so it is their operator; 324 tells it their modes.
        for (const char* name : {"#lobby", "#ops", "#keyed", "#quiet"})
            ASSERT_TRUE(waitFor([&] { return channelHas(name, [](const irc::Channel& c) { return c.hasMode('n'); }); }))
                << name;
    }
    // The people leave first, then the bot stops and its pending work is drained, and only then
    // are the notifications joined. The log folder and the server outlive all of this, as they are
    // members declared before the bot.
    void TearDown() override {
        users.clear();
        bot->shutdown();
        bot->drainExecutors();
        host->joinNotifications();
    }

    // A missing client or channel counts as "no", so this can be polled while the bot is still
    // connecting. Predicates that look up a member don't check for null, so they must wait until
    // person() has seen that member join.
    bool channelHas(const std::string& name, const std::function<bool(const irc::Channel&)>& predicate) {
        std::shared_ptr<irc::Client> client = bot->getClient();
        std::optional<irc::Channel> channel = client ? client->channel(name) : std::nullopt;
        return channel && predicate(*channel);
    }
    // A person who is in the given channels once the bot has seen them join.
    IrcPerson& person(const std::string& nick, std::vector<std::string> channels = {"#lobby"}) {
        // Held by pointer so that the reference returned below stays valid when later people make
        // the vector grow.
        users.push_back(std::make_unique<IrcPerson>(server, nick));
        IrcPerson& user = *users.back();
        // EXPECT is needed here because ASSERT works only in functions that return void.
        EXPECT_TRUE(user.saw("REGISTERED"));
        for (const std::string& channel : channels) {
            user.client->join(channel);
            EXPECT_TRUE(waitFor([&] {
                return channelHas(channel, [&](const irc::Channel& c) { return c.member(nick) != nullptr; });
            }));
        }
        return user;
    }
    // A new GPTTools serves each call, so nothing carries over between calls except what the bot,
    // its logs and the server hold. Refusals come back as text starting with "error: ", not as
    // exceptions.
    std::string run(const std::string& conversation, const std::string& tool, const std::string& arguments) {
        return GPTTools(bot, conversation).execute(tool, arguments);
    }
    static std::vector<std::string> channelNames(const std::string& listing) {
        std::vector<std::string> names;
        // An error reply is not JSON, so a refused listing fails here instead of passing as an
        // empty one.
        json::Value parsed = json::Value::parse(listing);
        for (const json::Value& entry : parsed.getArray("channels"))
            names.push_back(entry.getString("channel"));
        return names;
    }
    std::string botLog(const std::string& file) { return readFile(logs.path() / "b1" / file); }
};

constexpr const char* requested = "; IRC server acceptance is not confirmed";

TEST_F(ChannelToolsIrcTest, RestrictedChannelsStayInsideTheirOwnConversation) {
    person("alice");
    EXPECT_EQ(run("#ops", "set_channel_mode", R"({"modes":"+s"})"), std::string("mode change requested for #ops") + requested);
    EXPECT_EQ(run("#keyed", "set_channel_mode", R"({"modes":"+k","parameters":["sekrit"]})"),
              std::string("mode change requested for #keyed") + requested);
    EXPECT_EQ(run("#quiet", "set_channel_mode", R"({"modes":"+m"})"), std::string("mode change requested for #quiet") + requested);
    // The replies above confirm nothing, so the listings must wait until the bot's client knows
    // the new modes.
    ASSERT_TRUE(waitFor([&] {
        return channelHas("#ops", [](const irc::Channel& c) { return c.hasMode('s'); }) &&
               channelHas("#keyed", [](const irc::Channel& c) { return c.hasMode('k'); }) &&
               channelHas("#quiet", [](const irc::Channel& c) { return c.hasMode('m'); });
    }));

    // Joined listings: a restricted channel shows only inside itself; +m restricts nothing.
    EXPECT_THAT(channelNames(run("alice", "list_channels", "{}")), ElementsAre("#lobby", "#quiet"));
    // The conversation name is matched without regard to case: "#OPS" counts as being inside #ops.
    // The private chat with alice above is inside no channel, so it sees neither #ops nor #keyed.
    EXPECT_THAT(channelNames(run("#OPS", "list_channels", R"({"scope":"joined"})")), ElementsAre("#lobby", "#ops", "#quiet"));
    // Without a scope the joined channels are listed, and "LOB" finds #lobby in spite of its case.
    // The two users are alice and the bot.
    EXPECT_EQ(run("#lobby", "list_channels", R"({"match":"LOB"})"),
              R"({"scope":"joined","channels":[{"channel":"#lobby","users":2,"topic":""}]})");

    // The server lists a secret channel to its members; the bot's listing still hides it elsewhere.
    EXPECT_THAT(channelNames(run("alice", "list_channels", R"({"scope":"server"})")),
                Not(testing::AnyOf(testing::Contains("#ops"), testing::Contains("#keyed"))));
    EXPECT_THAT(channelNames(run("alice", "list_channels", R"({"scope":"server"})")), testing::Contains("#lobby"));
    EXPECT_THAT(channelNames(run("#ops", "list_channels", R"({"scope":"server"})")), testing::Contains("#ops"));

    EXPECT_EQ(run("alice", "get_names", R"({"channel":"#ops"})"),
              "error: the names list of #ops cannot be shared outside that channel");
    // The channel argument is trimmed and its case ignored before the check, so blanks or capitals
    // don't get around the restriction.
    EXPECT_EQ(run("#lobby", "get_names", R"({"channel":" #KEYED "})"),
              "error: the names list of #keyed cannot be shared outside that channel");
    EXPECT_EQ(run("#ops", "get_names", "{}"), R"({"channel":"#ops","count":1,"users":["@wrenbot"]})");
    // The list goes by nickname and not by prefix or time of joining: the bot came first and has
    // an "@", yet it stands after alice.
    EXPECT_EQ(run("alice", "get_names", R"({"channel":"#lobby"})"),
              R"({"channel":"#lobby","count":2,"users":["alice","@wrenbot"]})");
    EXPECT_EQ(run("alice", "get_names", R"({"channel":"#quiet"})"), R"({"channel":"#quiet","count":1,"users":["@wrenbot"]})");
    EXPECT_EQ(run("#lobby", "invite_user", R"({"nickname":"bob","channel":"#ops"})"),
              "error: invites to #ops can only be sent from inside that channel");

    // The key went to the server only.
    EXPECT_THAT(botLog("#keyed.log"), HasSubstr("] (TOOL) wrenbot: (MODE #keyed +k [redacted])\n"));
    // The chat log is checked as well as the log file, since the request is recorded in both and
    // neither may hold the key.
    std::vector<std::string> conversation;
    for (const ChatMessagePtr& message : bot->getChatLog("#keyed")->getMessages()) conversation.push_back(message->body);
    EXPECT_THAT(conversation, ElementsAre("/MODE #keyed +k [redacted]"));
    for (const char* file : {"#keyed.log", "exceptions.log", "#lobby.log"})
        EXPECT_THAT(botLog(file), Not(HasSubstr("sekrit"))) << file;
    // The client knows the real key, so the redaction touched only the records and not the line
    // that was sent.
    EXPECT_TRUE(channelHas("#keyed", [](const irc::Channel& c) { return c.modeParameters.at('k') == "sekrit"; }));
}

TEST_F(ChannelToolsIrcTest, InvitationsReachTheUserAndRefusalsSendNothing) {
    person("alice");
    // Bob joins no channel, because someone already in the channel can't be invited to it.
    IrcPerson& bob = person("bob", {});
    EXPECT_EQ(run("#lobby", "invite_user", R"({"nickname":"bob"})"), "invite sent to bob for #lobby");
    // Seen on bob's own connection, which proves that the server delivered the invitation.
    EXPECT_TRUE(bob.saw("INVITE #lobby <wrenbot>"));
    EXPECT_THAT(botLog("#lobby.log"), HasSubstr("] (TOOL) wrenbot: (INVITE) bob\n"));
    EXPECT_EQ(bot->getChatLog("#lobby")->getMessages().back()->body, "/invite bob #lobby");

    // Line breaks at the ends are trimmed; the channel argument is trimmed too.
    EXPECT_EQ(run("alice", "invite_user", "{\"nickname\":\"\\nbob\\r\\n\",\"channel\":\" #quiet \"}"),
              "invite sent to bob for #quiet");
    EXPECT_TRUE(bob.saw("INVITE #quiet <wrenbot>"));

    struct Case {
        std::string conversation, arguments, result;
    };
    // Line breaks are trimmed only at the ends. Inside a nickname one is shown as a blank and the
    // name is refused, and inside a channel name it makes a name the bot is not in. The expected
    // text with the zero character is given its length of 30, or the string would end at that
    // character.
    const Case cases[] = {
        {"#lobby", R"({"nickname":"alice"})", "error: alice is already in #lobby"},
        {"#lobby", R"({"nickname":"ALICE"})", "error: ALICE is already in #lobby"},
        {"#lobby", R"({"nickname":"#lobby"})", "error: invalid nickname '#lobby'"},
        {"#lobby", R"({"nickname":"bo\nb"})", "error: invalid nickname 'bo b'"},
        {"#lobby", R"({"nickname":"bo\u0000b"})", std::string("error: invalid nickname 'bo\0b'", 30)},
        {"#lobby", R"({"nickname":"bo\u0001b"})", "error: invalid nickname 'bo\x01" "b'"},
        {"#lobby", R"({"nickname":":bob"})", "error: IRC "},
        {"#lobby", R"({"nickname":" "})", "error: missing required argument 'nickname'"},
        {"alice", R"({"nickname":"bob"})", "error: missing required argument 'channel'"},
        {"#lobby", R"({"nickname":"bob","channel":"#nowhere"})", "error: bot is not in channel #nowhere"},
        {"#lobby", R"({"nickname":"bob","channel":"#lobby\r\nQUIT"})", "error: bot is not in channel #lobby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Only the start is compared, since two of the results are deliberately given without
        // their ending.
        EXPECT_THAT(run(c.conversation, "invite_user", c.arguments), StartsWith(c.result));
    }
    // A line break that got through would have sent QUIT as a command of its own and ended the
    // connection.
    EXPECT_TRUE(bot->getClient()->isConnected());
    std::vector<std::string> seen = bob.lines();
    // Exactly the two accepted invitations reached bob, so none of the refused calls sent him one.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& line) { return line.starts_with("INVITE "); }), 2);
}

TEST_F(ChannelToolsIrcTest, UserModesApplyToOneMemberAndProtectTheBotAndItsOperators) {
    person("alice");
    person("carol");
    // The reply and the MODE line use the member's own spelling, "alice", whatever the case in the
    // arguments. Each mode letter needs its own parameter, so "+ov" names her twice.
    EXPECT_EQ(run("#lobby", "set_user_mode", R"({"nickname":"ALICE","modes":"+ov"})"),
              std::string("mode change requested for #lobby user alice") + requested);
    EXPECT_TRUE(waitFor([&] {
        return channelHas("#lobby", [](const irc::Channel& c) { return c.member("alice")->prefixes == "@+"; });
    }));
    EXPECT_THAT(botLog("#lobby.log"), HasSubstr("] (TOOL) wrenbot: (MODE #lobby +ov alice alice)\n"));
    // Alice holds both operator and voice here, but the list shows only the first of her prefixes,
    // "@".
    EXPECT_EQ(run("#lobby", "get_names", "{}"), R"({"channel":"#lobby","count":3,"users":["@alice","carol","@wrenbot"]})");

    // Adding to a protected operator is fine; no removal at all touches them or the bot.
    EXPECT_EQ(run("#lobby", "set_user_mode", R"({"nickname":"carol","modes":"+v"})"),
              std::string("mode change requested for #lobby user carol") + requested);
    EXPECT_TRUE(waitFor([&] {
        return channelHas("#lobby", [](const irc::Channel& c) { return c.member("carol")->prefixes == "+"; });
    }));
    // Alice is not a bot operator, so taking a mode from her is allowed; she keeps the "@".
    EXPECT_EQ(run("#lobby", "set_user_mode", R"({"nickname":"alice","modes":"-v"})"),
              std::string("mode change requested for #lobby user alice") + requested);
    EXPECT_TRUE(waitFor([&] {
        return channelHas("#lobby", [](const irc::Channel& c) { return c.member("alice")->prefixes == "@"; });
    }));

    const std::string removal = "error: cannot remove modes from the bot or a protected bot operator";
    struct Case {
        std::string arguments, result;
    };
    // One removal is enough to refuse the whole request: "+o-v" for carol fails although it starts
    // with an addition. "alice,carol" is a single argument but no valid nickname, while "alice
    // carol" already fails for being two arguments.
    const Case cases[] = {
        {R"({"nickname":"WrenBot","modes":"-o"})", removal},
        {R"({"nickname":"CAROL","modes":"+o-v"})", removal},
        {R"({"nickname":"dave","modes":"+v"})", "error: user is not in the current channel"},
        {R"({"nickname":"#lobby","modes":"+v"})", "error: invalid nickname"},
        {R"({"nickname":"alice,carol","modes":"+v"})", "error: invalid nickname"},
        {R"({"nickname":"alice carol","modes":"+v"})", "error: 'nickname' must be a single nonempty IRC argument"},
        {R"({"modes":"+v"})", "error: 'nickname' must be a single nonempty IRC argument"},
        {R"({"nickname":"alice","modes":"+m"})", "error: use set_channel_mode for channel settings"},
        {R"({"nickname":"alice","modes":"+q"})", "error: unsupported channel mode 'q'"},
        {R"({"nickname":"alice","modes":"o"})", "error: 'modes' must contain signed mode letters, such as '+m-i'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run("#lobby", "set_user_mode", c.arguments), c.result);
    }
    // In a private chat there is no current channel whose member could be changed, so the tool
    // isn't offered there at all.
    EXPECT_EQ(run("alice", "set_user_mode", R"({"nickname":"alice","modes":"+v"})"),
              "error: tool 'set_user_mode' is not available");
    EXPECT_THAT(botLog("exceptions.log"), HasSubstr("Tool set_user_mode failed - "));
    // Carol still has just her "+", so the "+o" of the refused "+o-v" was not carried out either.
    EXPECT_TRUE(channelHas("#lobby", [](const irc::Channel& c) { return c.member("carol")->prefixes == "+"; }));
}

TEST_F(ChannelToolsIrcTest, ChannelModesTakeTheirParametersByTheServersModeTypes) {
    // Parameters are handed out in the order of the letters that need one: the first goes to k and
    // the second to l. In the log only the key is redacted, and the limit of 25 stays readable.
    EXPECT_EQ(run("#lobby", "set_channel_mode", R"({"modes":"+kl","parameters":["key1","25"]})"),
              std::string("mode change requested for #lobby") + requested);
    ASSERT_TRUE(waitFor([&] {
        return channelHas("#lobby", [](const irc::Channel& c) {
            return c.hasMode('k') && c.hasMode('l') && c.modeParameters.at('l') == "25";
        });
    }));
    EXPECT_THAT(botLog("#lobby.log"), HasSubstr("] (TOOL) wrenbot: (MODE #lobby +kl [redacted] 25)\n"));

    // -l takes no parameter; -k needs one.
    EXPECT_EQ(run("#lobby", "set_channel_mode", R"({"modes":"-l+m"})"), std::string("mode change requested for #lobby") + requested);
    // Removing a key needs a parameter just as setting one does, so this is refused before
    // anything is sent, and the key is still there for the next call.
    EXPECT_EQ(run("#lobby", "set_channel_mode", R"({"modes":"-k"})"), "error: missing parameter for mode 'k'");
    EXPECT_EQ(run("#lobby", "set_channel_mode", R"({"modes":"-k","parameters":["key1"]})"),
              std::string("mode change requested for #lobby") + requested);
    // One wait covers both accepted requests: -l+m from the first and -k from the second.
    EXPECT_TRUE(waitFor([&] {
        return channelHas("#lobby", [](const irc::Channel& c) { return !c.hasMode('l') && !c.hasMode('k') && c.hasMode('m'); });
    }));
    EXPECT_THAT(botLog("#lobby.log"), HasSubstr("(MODE #lobby -k [redacted])\n"));

    const std::string form = "error: 'modes' must contain signed mode letters, such as '+m-i'";
    const std::string argument = "error: 'modes' must be a single nonempty IRC argument";
    struct Case {
        std::string arguments, result;
    };
    // Parameters must match the letters exactly: "+kl" with one leaves l without its own, and "+m"
    // takes none, so even one is too many. The number 25 is refused because a parameter has to be
    // a string. A value of the wrong type, or one that is empty, missing or contains blanks or
    // line breaks, gets the argument error; a single word that isn't signed letters gets the form
    // error, as with "+m-", where a sign has no letter after it.
    const Case cases[] = {
        {R"({"modes":"+kl","parameters":["key"]})", "error: missing parameter for mode 'l'"},
        {R"({"modes":"+kl","parameters":["key","25","extra"]})", "error: too many mode parameters"},
        {R"({"modes":"+m","parameters":["extra"]})", "error: too many mode parameters"},
        {R"({"modes":"+b"})", "error: missing parameter for mode 'b'"},
        {R"({"modes":"+l","parameters":[25]})", "error: 'parameter' must be a single nonempty IRC argument"},
        {R"({"modes":"+b","parameters":["a b"]})", "error: 'parameter' must be a single nonempty IRC argument"},
        {R"({"modes":"+b","parameters":[":x"]})", "error: 'parameter' must be a single nonempty IRC argument"},
        {R"({"modes":"+b","parameters":["x\r\nQUIT"]})", "error: 'parameter' must be a single nonempty IRC argument"},
        {R"({"modes":"+m","parameters":"+l 5"})", "error: "},
        {R"({"modes":"+o","parameters":["alice"]})", "error: use set_user_mode for user privileges"},
        {R"({"modes":"+Z"})", "error: unsupported channel mode 'Z'"},
        {R"({"modes":"+"})", form},
        {R"({"modes":"m"})", form},
        {R"({"modes":"+m+"})", form},
        {R"({"modes":"+m-"})", form},
        {R"({"modes":"+m1"})", form},
        {R"({"modes":"+m 1"})", argument},
        {R"({"modes":"+m\n"})", argument},
        {R"({"modes":7})", argument},
        {R"({"modes":""})", argument},
        {"{}", argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_THAT(run("#lobby", "set_channel_mode", c.arguments), StartsWith(c.result));
    }
    EXPECT_EQ(run("#nowhere", "set_channel_mode", R"({"modes":"+m"})"), "error: bot is not in channel #nowhere");

    // The line limit counts UTF-8 bytes: "MODE #lobby +b " is 15 of them.
    auto banOf = [](std::size_t bytes) {
        // The mask is filled with two-byte characters, plus an "x" when the number of bytes is
        // odd. 495 bytes are 247 pairs and an "x", 496 bytes are 248 pairs, so both masks have 248
        // characters and only a count of bytes can tell them apart.
        std::string mask;
        while (mask.size() + 2 <= bytes) mask += "\xC3\xA9";
        if (mask.size() < bytes) mask += "x";
        return json::Value{{"modes", "+b"}, {"parameters", json::Value(json::Array{mask})}}.dump();
    };
    // An IRC line holds 512 bytes including its line end, which leaves 510: 15 + 495 just fits,
    // and 15 + 496 is one too many.
    EXPECT_EQ(run("#lobby", "set_channel_mode", banOf(510 - 15)), std::string("mode change requested for #lobby") + requested);
    EXPECT_EQ(run("#lobby", "set_channel_mode", banOf(511 - 15)), "error: MODE request exceeds the IRC line length limit");
    // The bot is still registered, so the longest accepted line did not cost it the connection.
    EXPECT_TRUE(waitFor([&] { return bot->getClient()->isRegistered(); }));
}

// With the server gone the bot still has its client, which no longer takes lines.
TEST_F(ChannelToolsIrcTest, ToolsThatSpeakRecordNothingWhileNoConnectionIsOpen) {
    server.kill();
    // The bot notices the loss only after a while, and until then the tools could still take the
    // connection for open.
    ASSERT_TRUE(waitFor([&] { return !bot->getClient()->isConnected(); }));
    struct Case {
        std::string conversation, tool, arguments, log;
    };
    // Each case names the log its entry would go to: the private message and the action to the log
    // of the person, the notice to that of the channel.
    const Case cases[] = {
        {"#lobby", "send_private_message", R"({"nickname":"alice","message":"psst"})", "alice.log"},
        {"#lobby", "send_notice", R"({"message":"heads up"})", "#lobby.log"},
        {"alice", "send_action", R"({"action":"waves"})", "alice.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(run(c.conversation, c.tool, c.arguments), "error: bot is not connected");
        // The "(TOOL)" entry stands for something that was said, so a call that failed must not
        // leave one behind.
        EXPECT_THAT(botLog(c.log), Not(HasSubstr("(TOOL)")));
    }
}

}  // namespace
}  // namespace wrenlow::test
