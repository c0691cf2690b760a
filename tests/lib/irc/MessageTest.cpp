// Parsing and printing of IRC lines, UTF-8 repair and line framing.

#include "irc/LineFramer.h"
#include "irc/Message.h"
#include "irc/Utf8.h"

#include <gtest/gtest.h>

namespace wrenlow::irc {
namespace {

// Checks the path from raw bytes to messages: splitting a byte stream into lines, parsing a line
// into source, command, parameters and tags, and printing it again. Parsing is driven by a table
// of lines with their expected parts, and each result is also formatted and parsed once more to
// show that nothing is lost. Further tests cover refused lines, tag escapes, invalid UTF-8,
// numeric codes and the length limit of the framer.
struct ParseCase {
    std::string line;
    std::string command;
    std::vector<std::string> params;
    std::string sourceNick, sourceUser, sourceHost;
    bool trailing;
};

TEST(Message, ParsesCommandsSourcesAndParameters) {
    const ParseCase cases[] = {
        {":bob!u@h PRIVMSG #chan :hello there", "PRIVMSG", {"#chan", "hello there"}, "bob", "u", "h", true},
        {"PING :irc.example.net", "PING", {"irc.example.net"}, "", "", "", true},
        {"ping token", "PING", {"token"}, "", "", "", false},
        {":irc.example.net 001 me :Welcome", "001", {"me", "Welcome"}, "irc.example.net", "", "", true},
        {":bob!u@h   NICK    bob2  ", "NICK", {"bob2"}, "bob", "u", "h", false},
        {":a!b@c PRIVMSG #c :", "PRIVMSG", {"#c", ""}, "a", "b", "c", true},
        {":a!b@c PRIVMSG #c ::-)", "PRIVMSG", {"#c", ":-)"}, "a", "b", "c", true},
        {":a!b@c PRIVMSG #c : two  spaces ", "PRIVMSG", {"#c", " two  spaces "}, "a", "b", "c", true},
        {":nick@host JOIN #c", "JOIN", {"#c"}, "nick", "", "host", false},
        {":s 005 me CHANTYPES=# PREFIX=(ov)@+ :are supported", "005", {"me", "CHANTYPES=#", "PREFIX=(ov)@+", "are supported"}, "s", "", "", true},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        auto m = Message::parse(c.line);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->command, c.command);
        EXPECT_EQ(m->params, c.params);
        EXPECT_EQ(m->trailing, c.trailing);
        // An empty sourceNick in the table means that the line has no source at all. A server name
        // such as irc.example.net is expected in nick, with user and host empty.
        if (c.sourceNick.empty()) {
            EXPECT_FALSE(m->source);
        } else {
            ASSERT_TRUE(m->source);
            EXPECT_EQ(m->source->nick, c.sourceNick);
            EXPECT_EQ(m->source->user, c.sourceUser);
            EXPECT_EQ(m->source->host, c.sourceHost);
        }
        // Printing and parsing again gives the same message.
        EXPECT_EQ(Message::parse(m->format()), m);
    }
}

TEST(Message, LinesWithoutCommandAreRefused) {
    // Blank lines are refused, and so are lines that end after the tags or the source, because a
    // message needs a command.
    for (const char* line : {"", "   ", ":source.only", "@tag=1", "@tag=1 :src"}) EXPECT_FALSE(Message::parse(line)) << line;
}

TEST(Message, TagsAreUnescapedAndEscapedAgain) {
    auto m = Message::parse(R"(@time=2024-01-01T00:00:00Z;msg=a\sb\:c\\d\r\ne\x;empty=;flag;+vendor/x=1\ :a!b@c TAGMSG #c)");
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->tag("msg"));
    EXPECT_EQ(*m->tag("msg"), "a b;c\\d\r\nex");
    EXPECT_EQ(*m->tag("time"), "2024-01-01T00:00:00Z");
    // A tag with an empty value and one without "=" both give an empty string. Only an absent tag
    // gives a null pointer.
    EXPECT_EQ(*m->tag("empty"), "");
    EXPECT_EQ(*m->tag("flag"), "");
    EXPECT_EQ(*m->tag("+vendor/x"), "1");  // a lone trailing backslash is dropped
    EXPECT_EQ(m->tag("missing"), nullptr);
    EXPECT_EQ(Message::parse(m->format()), m);
    EXPECT_EQ(escapeTagValue("a b;c\\\r\n"), "a\\sb\\:c\\\\\\r\\n");
}

TEST(Message, InvalidUtf8IsReplaced) {
    auto m = Message::parse(":a!b@c PRIVMSG #c :caf\xC3 ok \xE2\x82\xAC \xF0\x9F\x98");
    ASSERT_TRUE(m);
    // \xC3 lacks its continuation byte and becomes one replacement character, and the complete
    // three-byte sequence stays. The four-byte sequence cut off at the end gives three
    // replacements, one for each byte present.
    EXPECT_EQ(m->params[1], "caf\xEF\xBF\xBD ok \xE2\x82\xAC \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(isValidUtf8(m->params[1]));
    // Overlong forms and surrogates are invalid too.
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
    // This would encode U+110000, one past the end of Unicode. The next line holds U+10FFFF, the
    // last valid code point.
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));
    EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));
}

TEST(Message, NumericCodes) {
    EXPECT_EQ(Message::parse(":s 433 * bob :in use")->numeric(), 433);
    EXPECT_EQ(Message::parse(":s 001 me :hi")->numeric(), 1);
    EXPECT_EQ(Message::parse("PRIVMSG a b")->numeric(), -1);
    // A numeric has exactly three digits, so "12" counts as an ordinary command and gives -1.
    EXPECT_EQ(Message::parse("12 a")->numeric(), -1);
}

TEST(LineFramer, SplitsAtLineFeedsAndDropsOverlongLines) {
    LineFramer framer(20);
    std::vector<std::string> lines;
    int overlong = 0;
    auto feed = [&](std::string_view bytes) {
        framer.feed(bytes, [&](std::string_view l) { lines.emplace_back(l); }, [&] { ++overlong; });
    };
    // The chunks break inside "PING b" and between the CR and LF of "PING c". A bare LF also ends
    // a line, and empty lines are not delivered.
    feed("PING a\r\nPI");
    feed("NG b\n\r\n\nPING c\r");
    feed("\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"PING a", "PING b", "PING c"}));
    lines.clear();
    // These 42 bytes exceed the limit with no line feed in sight. The line is reported once, its
    // rest is skipped up to the next line feed, and "PING d" then comes through normally.
    feed("PRIVMSG #c :" + std::string(30, 'x'));  // longer than 20 bytes before its end arrives
    feed(std::string(30, 'y') + "\r\nPING d\r\n");
    EXPECT_EQ(overlong, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"PING d"});
    // The limit applies to the content alone: 20 bytes plus CRLF are accepted.
    feed(std::string(20, 'z') + "\r\n");  // exactly at the limit with CRLF
    EXPECT_EQ(lines.back(), std::string(20, 'z'));
}

}  // namespace
}  // namespace wrenlow::irc
