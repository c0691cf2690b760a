// The channel view's logic: text cleaning, colours, the mapping of a snapshot
// onto the components, the refresh's failure reports and the two buttons
// (against a real IRC server), all without a terminal.
#include "BotTestSupport.h"

#include "console/TerminalChannelView.h"
#include "irc/Client.h"
#include "support/IrcServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace wrenlow {
namespace {

// Feeds the channel view texts, whole snapshots and button presses, and reads the outcome back
// from its bars, chat pane and member list. Tests of update() need only a bot that never connects,
// since the snapshot is handed in directly. The button tests start a real server, an owner and a
// bot, and wait for the server's answers, because modes, joins and parts take effect later than
// the call that asks for them. Scripted dialogs stand in for the user there.
TEST(TerminalChannelViewText, CleanDropsControlCharactersButKeepsLineFeeds) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the control characters go, so the digits of a colour code stay as text: "04red". A tab
    // turns into a blank. Some literals are split in two because a hex escape would otherwise
    // swallow following letters such as the "b" of "bold".
    const Case cases[] = {
        {"plain", "plain"},
        {"a\tb", "a b"},
        {"\x03" "04red\x03 and \x02" "bold\x0f", "04red and bold"},
        {"\x16reverse\x1d" "italic\x1funder", "reverseitalicunder"},
        {"one\r\ntwo", "one\ntwo"},
        {"del\x7f" "ete", "delete"},
        {"esc\x1b[31m", "esc[31m"},
        {"日本語 ok", "日本語 ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalChannelView::clean(c.in), c.out) << c.in;
}

TEST(TerminalChannelViewText, NickColourIgnoresLetterCase) {
    EXPECT_EQ(TerminalChannelView::nickColor("alice"), ConsoleColor::CyanBright);
    EXPECT_EQ(TerminalChannelView::nickColor("Alice"), ConsoleColor::CyanBright);
    EXPECT_EQ(TerminalChannelView::nickColor("bob"), ConsoleColor::Green);
    // A negative hash still lands in the palette.
    EXPECT_EQ(TerminalChannelView::nickColor("operator"), ConsoleColor::Cyan);
}

// The members build on one another in the order they are declared: the host needs the log folder,
// the bot needs the host and the view needs the bot. The bot is never started, so a snapshot
// reaches the view only through update(), and refresh() is bound to fail.
class ChannelViewUpdate : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<Wrenlow> bot =
        Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{{"nickname", "mybot"}}), host);
    TerminalChannelView view{bot, "#lobby"};

    // The name is spelled "#Lobby" while the view was opened for "#lobby", so a test can tell
    // which of the two the status line shows. The escapes sit in a raw string and are decoded by
    // the JSON parser, which puts real control characters into the topic and the second sender.
    static json::Value snapshot() {
        return json::Value::parse(R"({
            "name": "#Lobby", "topic": "Welcome\nto \u000304the\u0003 lobby", "botIsOp": true,
            "historyDate": "2026-12-21", "historyTruncated": false, "rosterComplete": true,
            "messages": [
                {"id": 1, "sender": "alice", "body": "hello\tthere", "timestamp": 1766325900000},
                {"id": 2, "sender": "b\u0002ob", "body": "two\nlines", "timestamp": 1766325960000}],
            "roster": [{"nickname": "alice", "prefix": "@"}, {"nickname": "bob", "prefix": ""},
                       {"nickname": "mybot", "prefix": "@"}]})");
    }
    std::string status() { return view.statusBar().text(); }
    // The status line without its clock.
    std::string statusPieces() {
        const auto text = status();
        auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        // Only the form "[HH:mm]" is checked, as the time itself changes from run to run. Those
        // seven characters are then cut off, which leaves the blank before the next piece.
        const bool clock = text.size() >= 7 && text[0] == '[' && digit(text[1]) && digit(text[2]) &&
                           text[3] == ':' && digit(text[4]) && digit(text[5]) && text[6] == ']';
        EXPECT_TRUE(clock) << text;
        return clock ? text.substr(7) : text;
    }
    std::string exceptionsLog() {
        // The log need not exist before the first failure is reported, so a missing file counts as
        // an empty log.
        const auto file = logs.path() / "b1" / "exceptions.log";
        return std::filesystem::exists(file) ? test::readFile(file) : std::string();
    }
};

TEST_F(ChannelViewUpdate, AppliesTopicTranscriptMembersAndStatus) {
    EXPECT_EQ(status(), "Loading...");
    view.update(snapshot());
    EXPECT_EQ(view.topicBar().text(), "Welcome to 04the lobby");
    // The message body keeps its line feed, but in the topic, which has a single line, the feed
    // becomes a blank.
    const std::vector<ChatPane::Entry> entries{
        {TerminalChannelView::formatTime(1766325900000), "alice", "hello there"},
        {TerminalChannelView::formatTime(1766325960000), "bob", "two\nlines"},
    };
    EXPECT_EQ(view.chatPane().entries(), entries);
    const NickList::Nicks nicks{{"@", "alice"}, {"", "bob"}, {"@", "mybot"}};
    EXPECT_EQ(*view.nickList().nicks(), nicks);
    EXPECT_EQ(statusPieces(), " [mybot] [#Lobby] [3 nicks]");
}

TEST_F(ChannelViewUpdate, StatusLineTellsWhatTheSnapshotLacks) {
    struct Case {
        const char* what;
        std::function<void(json::Value&)> change;
        std::string pieces;
    };
    const Case cases[] = {
        {"no name", [](json::Value& s) { s.remove("name"); }, " [mybot] [#lobby] [3 nicks]"},
        {"null name", [](json::Value& s) { s.put("name", nullptr); }, " [mybot] [#lobby] [3 nicks]"},
        {"empty roster still loading",
         [](json::Value& s) {
             s.put("roster", json::Value::array());
             s.put("rosterComplete", false);
         },
         " [mybot] [#Lobby] [0 nicks] [roster loading]"},
        {"history truncated", [](json::Value& s) { s.put("historyTruncated", true); },
         " [mybot] [#Lobby] [3 nicks] [earlier history omitted]"},
        {"no truncation flag", [](json::Value& s) { s.remove("historyTruncated"); }, " [mybot] [#Lobby] [3 nicks]"},
    };
    // Each case changes a fresh snapshot, but the view is shared. The last case therefore also
    // proves that the note about omitted history goes away once the flag is missing, right after a
    // case that had set it.
    for (const auto& c : cases) {
        auto s = snapshot();
        c.change(s);
        view.update(s);
        EXPECT_EQ(statusPieces(), c.pieces) << c.what;
    }
}

// A history error takes the place of the whole status line, clock included, while topic, messages
// and members are still applied from the same snapshot.
TEST_F(ChannelViewUpdate, HistoryErrorReplacesOnlyTheStatusLine) {
    auto s = snapshot();
    s.put("historyError", "Could not read the channel history.");
    view.update(s);
    EXPECT_EQ(status(), "Could not read the channel history.");
    EXPECT_EQ(view.topicBar().text(), "Welcome to 04the lobby");
    EXPECT_EQ(view.chatPane().entries().size(), 2u);
    EXPECT_EQ(view.nickList().nicks()->size(), 3u);
}

TEST_F(ChannelViewUpdate, ScrollingBackShowsMoreUntilEnd) {
    auto s = snapshot();
    // This is a reference into the snapshot, so the messages added below become part of what
    // update() receives. With 42 entries the pane has something to scroll back to.
    auto& messages = s.get("messages").asArray();
    for (int i = 0; i < 40; ++i)
        messages.push_back(json::Value{{"id", 10 + i}, {"sender", "carol"}, {"body", "line " + std::to_string(i)},
                                       {"timestamp", 1766326000000}});
    view.update(s);
    view.chatPane().handleKey(ChatPane::Key::ArrowUp);
    // The "more" piece is worked out during update(), so the snapshot has to be applied again
    // after each key before the status line can show the new position.
    view.update(s);
    EXPECT_EQ(statusPieces(), " [mybot] [#Lobby] [3 nicks] [-- more --]");
    view.chatPane().handleKey(ChatPane::Key::End);
    view.update(s);
    EXPECT_EQ(statusPieces(), " [mybot] [#Lobby] [3 nicks]");
}

// The steps run in the order topic, messages, roster, status, and nothing is rolled back. Without
// a roster the first two are already in place, while the member list is still empty and the status
// line still says "Loading...".
TEST_F(ChannelViewUpdate, MalformedSnapshotStopsAtTheFailingStep) {
    auto noRoster = snapshot();
    noRoster.remove("roster");
    EXPECT_THROW(view.update(noRoster), json::JsonError);
    EXPECT_EQ(view.topicBar().text(), "Welcome to 04the lobby");
    EXPECT_EQ(view.chatPane().entries().size(), 2u);
    EXPECT_TRUE(view.nickList().nicks()->empty());
    EXPECT_EQ(status(), "Loading...");

    // The bad entry comes after two good ones, and the topic is changed as well, to show that the
    // topic is set before the messages are read.
    auto badMessage = snapshot();
    badMessage.get("messages").asArray().push_back(json::Value("not an object"));
    badMessage.put("topic", "changed");
    EXPECT_THROW(view.update(badMessage), json::JsonError);
    EXPECT_EQ(view.topicBar().text(), "changed");

    auto badTopic = snapshot();
    badTopic.put("topic", 5);
    EXPECT_THROW(view.update(badTopic), json::JsonError);
}

TEST_F(ChannelViewUpdate, RefreshFailuresAreLoggedOncePerRun) {
    // A bot that never connected refuses its snapshot. Each report is one
    // stamped entry: "[HH:mm:ss yyyy-MM-dd] " and then its lines.
    auto reports = [&] {
        std::istringstream text(exceptionsLog());
        std::size_t n = 0;
        // Further lines of a report, which don't begin with a bracket and a digit, are not
        // counted, so the result is the number of reports and not of lines.
        for (std::string line; std::getline(text, line);)
            if (line.size() > 1 && line[0] == '[' && std::isdigit(static_cast<unsigned char>(line[1]))) ++n;
        return n;
    };
    for (int i = 0; i < 3; ++i) view.refresh();
    EXPECT_EQ(status(), "Unable to refresh: The bot is not connected.");
    EXPECT_EQ(reports(), 1u);

    // A successful update() ends the run of failures. The same error afterwards is therefore
    // logged again, which makes two reports from four failed refreshes.
    view.update(snapshot());
    EXPECT_EQ(view.topicBar().text(), "Welcome to 04the lobby");
    view.refresh();
    EXPECT_EQ(reports(), 2u);
    // What the last good snapshot set stays.
    EXPECT_EQ(view.topicBar().text(), "Welcome to 04the lobby");
    EXPECT_EQ(view.nickList().nicks()->size(), 3u);
}

// Dialog answers of the test's choosing, and what was shown.
class ScriptedDialogs final : public TerminalChannelView::Dialogs {
public:
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> asked;
    // With these defaults the user declines the question and cancels the text entry, so a test
    // sets only the answer it needs.
    bool answerYes = false;
    std::optional<std::string> typed;

    void message(const std::string& title, const std::string& text) override { messages.emplace_back(title, text); }
    bool confirm(const std::string& title, const std::string& text) override {
        asked.push_back(title + ": " + text);
        return answerYes;
    }
    std::optional<std::string> askText(const std::string& title, std::size_t columns) override {
        asked.push_back(title + " (" + std::to_string(columns) + ")");
        return typed;
    }
};

// The bot "viewbot" in #held (opened by owner first, so the bot is no
// operator there) and in #mine (its own, so it is).
class ChannelViewButtons : public ::testing::Test {
protected:
    test::IrcServer server;
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<Wrenlow> bot;
    std::shared_ptr<irc::Client> owner;

    // The order decides who is operator. The owner must be seen in #held before the bot starts,
    // because the server gives operator status to whoever opens a channel; #mine is left for the
    // bot to open.
    void SetUp() override {
        irc::ClientOptions options;
        options.nickname = "owner";
        options.host = server.host();
        options.port = server.port();
        owner = irc::Client::create(std::move(options));
        owner->connect();
        ASSERT_TRUE(test::waitFor([&] { return owner->isRegistered(); }));
        owner->join("#held");
        ASSERT_TRUE(test::waitFor([&] { return tracks(*owner, "#held"); }));
        bot = Wrenlow::create("b1",
                              std::make_shared<SharedSettings>(json::Value::parse(
                                  R"({"nickname": "viewbot", "gptEnabled": false,
                                      "channels": {"#held": {"join": true}, "#mine": {"join": true}}})")
                                                                   .put("server", server.host())
                                                                   .put("port", server.port())),
                              host);
        bot->start();
        ASSERT_TRUE(test::waitFor([&] {
            auto client = bot->getClient();
            return client && tracks(*client, "#held") && tracks(*client, "#mine");
        }));
    }
    // This also runs when an ASSERT ended SetUp early, so either pointer may still be null.
    // Notifications are joined last, after both clients have stopped.
    void TearDown() override {
        if (bot) bot->shutdown();
        if (owner) owner->shutdown();
        host->joinNotifications();
    }
    // Being listed is not enough: the client must also have marked the channel complete, or a test
    // could read a half-filled roster.
    static bool tracks(const irc::Client& client, const std::string& channel) {
        auto tracked = client.channel(channel);
        return tracked && tracked->complete;
    }
    std::string prefixOf(const std::string& channel, const std::string& nickname) {
        const auto view = bot->getChannelView(channel);
        for (const auto& member : view.getArray("roster"))
            if (member.getString("nickname") == nickname) return member.getString("prefix");
        // Differs from the empty prefix of an ordinary member, so waiting for "" really waits
        // until the person has joined.
        return "absent";
    }
};

TEST_F(ChannelViewButtons, SetOperatorAsksOnlyWhenTheBotCanGiveIt) {
    ScriptedDialogs dialogs;
    TerminalChannelView held(bot, "#held");
    held.setOperator(dialogs);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, "Set Operator");
    EXPECT_EQ(dialogs.messages[0].second, "viewbot is not an operator in #held, so it can't give operator status.");
    EXPECT_TRUE(dialogs.asked.empty());

    TerminalChannelView mine(bot, "#mine");
    // The operator status may become known later than the channel itself, and setOperator() would
    // refuse until then.
    ASSERT_TRUE(test::waitFor([&] { return bot->botIsOp("#mine"); }));
    // A cancelled dialog and an empty entry are treated alike: the question was asked once, and
    // then nothing happens and nothing is shown.
    for (const auto& typed : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScriptedDialogs quiet;
        quiet.typed = typed;
        mine.setOperator(quiet);
        EXPECT_EQ(quiet.asked, std::vector<std::string>{"Enter Nickname (30)"});
        EXPECT_TRUE(quiet.messages.empty());
    }

    ScriptedDialogs stranger;
    stranger.typed = "ghost";
    mine.setOperator(stranger);
    ASSERT_EQ(stranger.messages.size(), 1u);
    EXPECT_EQ(stranger.messages[0], std::make_pair(std::string("Set Operator"), std::string("ghost is not in #mine")));

    owner->join("#mine");
    // The name is checked against the channel's members, as "ghost" showed, so the bot must have
    // seen the join first.
    ASSERT_TRUE(test::waitFor([&] { return prefixOf("#mine", "owner") == ""; }));
    ScriptedDialogs granting;
    granting.typed = "owner";
    mine.setOperator(granting);
    EXPECT_TRUE(granting.messages.empty());
    // The "@" comes back through the bot's roster, so this proves that the server accepted the
    // mode and not merely that it was requested.
    EXPECT_TRUE(test::waitFor([&] { return prefixOf("#mine", "owner") == "@"; }));
}

TEST_F(ChannelViewButtons, LeaveChannelOnlyAfterYes) {
    TerminalChannelView view(bot, "#mine");
    ScriptedDialogs no;
    EXPECT_FALSE(view.leaveChannel(no));
    EXPECT_EQ(no.asked, std::vector<std::string>{"Leave Channel: Leave #mine?"});
    EXPECT_FALSE(view.closeRequested());
    EXPECT_TRUE(tracks(*bot->getClient(), "#mine"));

    ScriptedDialogs yes;
    yes.answerYes = true;
    EXPECT_TRUE(view.leaveChannel(yes));
    EXPECT_TRUE(view.closeRequested());
    // The view asks to be closed at once, but the client drops the channel only some time after
    // the request, hence the wait.
    EXPECT_TRUE(test::waitFor([&] { return !bot->getClient()->channel("#mine"); }));
    EXPECT_FALSE(bot->getBotOptions()->get("channels").has("#mine"));
    // The view of a channel left elsewhere says so.
    view.refresh();
    EXPECT_EQ(view.statusBar().text(), "Unable to refresh: The bot is no longer in #mine.");
}

}  // namespace
}  // namespace wrenlow
