// Outgoing lines: refusals, message splitting and the paced queue.

#include "irc/Client.h"
#include "irc/MessageSplitter.h"
#include "irc/OutgoingLine.h"
#include "irc/SendQueue.h"
#include "irc/Utf8.h"

#include <gtest/gtest.h>

namespace wrenlow::irc {
namespace {

using namespace std::chrono_literals;

// Exercises the way of an outgoing IRC line: a command is built or refused, a long message is cut
// to the bytes a relayed line leaves free, and the lines wait in a queue that paces them. A queue
// has to be opened before it accepts lines and released with setHeld(false) before it yields them.
// Time is passed in as t0 plus an offset, so the pacing tests run without sleeping. The last test
// checks that bad connection options are refused when the client is created, before anything could
// be sent.
TEST(OutgoingLine, RefusesWhatWouldChangeTheCommandWithoutEchoingIt) {
    // Stands for a password inside the refused input. The catch block looks for it in the
    // exception text, since such messages may end up in logs.
    const std::string secret = "hunter2";
    struct Case {
        // Deferred as a callable so that the exception is raised inside the try block below, not
        // while the table is being filled.
        std::function<void()> build;
        const char* expected;
    };
    // Strings holding a NUL are built with an explicit length; the plain constructor would stop at
    // the NUL and the case would test harmless text.
    const Case cases[] = {
        {[&] { buildLine("PRIVMSG", {"#c", "hi\r\nQUIT :" + secret}); }, "line break"},
        {[&] { buildLine("PRIVMSG", {"#c", "hi\n" + secret}); }, "line break"},
        {[&] { buildLine("PRIVMSG", {"#c", std::string("a\0b", 3) + secret}); }, "NUL"},
        {[&] { buildLine("PRIVMSG", {"#c " + secret, "hi"}); }, "space"},
        {[&] { buildLine("PRIVMSG", {":" + secret, "hi"}); }, "':'"},
        {[&] { buildLine("PRIVMSG", {"", "hi"}); }, "empty"},
        {[&] { buildLine("PRIVMSG", {"#c", std::string(510, 'x') + secret}); }, "510"},
        {[&] { checkRawLine("PRIVMSG #c :" + secret + "\r"); }, "line break"},
        {[&] { checkRawLine(std::string(511, 'x')); }, "510"},
        {[&] { checkTarget(std::string("#c\0", 3) + secret, "channel"); }, "NUL"},
    };
    for (const Case& c : cases) {
        try {
            c.build();
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "not refused: " << c.expected;
        } catch (const InvalidCommand& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        }
    }
    // The limit is inclusive: 510 bytes plus CR and LF make the 512 that an IRC line may have.
    EXPECT_NO_THROW(checkRawLine(std::string(510, 'x')));
}

// The ':' marks a last parameter that runs to the end of the line. It is added when that parameter
// has a space, starts with ':' or is empty, and otherwise only on request.
TEST(OutgoingLine, TrailingParameterOnlyWhereNeeded) {
    EXPECT_EQ(buildLine("JOIN", {"#c", "key"}), "JOIN #c key");
    EXPECT_EQ(buildLine("PRIVMSG", {"#c", "two words"}), "PRIVMSG #c :two words");
    // Without the added colon the receiver would take the first ':' as the marker and read just
    // ")".
    EXPECT_EQ(buildLine("PRIVMSG", {"#c", ":)"}), "PRIVMSG #c ::)");
    // An empty parameter without its colon would vanish, turning a request to clear the topic into
    // a query for it.
    EXPECT_EQ(buildLine("TOPIC", {"#c", ""}), "TOPIC #c :");
    // The third argument forces the colon, although "pw" would not need one.
    EXPECT_EQ(buildLine("OPER", {"admin", "pw"}, true), "OPER admin :pw");
    EXPECT_THROW(buildLine("KICK", {"#c", "a b", "why"}), InvalidCommand);  // only the last may hold spaces
}

// The budget counts bytes, not characters; the pieces are expected in sending order.
struct SplitCase {
    const char* name;
    std::string text;
    std::size_t budget;
    std::vector<std::string> pieces;
};

// A cut prefers the last space that fits and drops it: with 10 bytes, "hello big world" gives
// "hello big" and "world". Without a space it falls back to a character boundary: "ab" plus a
// three-byte euro is 5 bytes, over a budget of 4, so the first piece is "ab". A single character
// wider than the budget still goes out whole, so a piece can exceed the budget.
TEST(MessageSplitter, CutsAtSpacesAndCharacterBoundaries) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const SplitCase cases[] = {
        {"fits", "hello world", 20, {"hello world"}},
        {"empty", "", 20, {}},
        {"only breaks", "\n\r\n", 20, {}},
        {"at a space", "hello big world", 10, {"hello big", "world"}},
        {"no spaces", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"own line breaks", "one\ntwo\r\nthree\rfour", 20, {"one", "two", "three", "four"}},
        {"empty middle line", "one\n\ntwo", 20, {"one", "two"}},
        {"multi-byte at the cut", "ab" + euro + euro, 4, {"ab", euro, euro}},
        {"multi-byte fits exactly", euro + euro, 6, {euro + euro}},
        {"space right after the cut", "abcde fgh", 5, {"abcde", "fgh"}},
        {"budget below one character", euro + "a", 2, {euro, "a"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = splitMessage(c.text, c.budget);
        EXPECT_EQ(pieces, c.pieces);
        for (const std::string& p : pieces) EXPECT_TRUE(isValidUtf8(p));
    }
}

TEST(MessageSplitter, BudgetLeavesRoomForTheRelayPrefix) {
    // ":nick!user@host PRIVMSG #chan :" + text + CRLF must fit 512 bytes.
    std::string mask = "nick!user@host.example";
    // The mask has 22 bytes, the leading colon 1 and " PRIVMSG #chan :" 16, together 39, which
    // leaves 510 - 39 = 471 for the text.
    std::size_t budget = messageBudget(mask.size(), "PRIVMSG", "#chan");
    std::string relayed = ":" + mask + " PRIVMSG #chan :" + std::string(budget, 'x');
    EXPECT_EQ(relayed.size(), 510u);
    // A CTCP ACTION wrapper ("\x01ACTION " ... "\x01") takes 9 bytes more.
    EXPECT_EQ(messageBudget(mask.size(), "PRIVMSG", "#chan", 9), budget - 9);
    // A target too long to leave room still gets a small piece, never zero.
    EXPECT_GT(messageBudget(mask.size(), "PRIVMSG", std::string(500, 'c')), 0u);
}

// Takes the vector by value so the strings can be moved into the queue entries.
std::vector<QueuedLine> lines(std::vector<std::string> texts) {
    std::vector<QueuedLine> out;
    for (std::string& text : texts) out.push_back({std::move(text), nullptr});
    return out;
}

// Reduces queue entries to their text, so that order and content can be compared in one
// expectation.
std::vector<std::string> texts(const std::vector<QueuedLine>& queued) {
    std::vector<std::string> out;
    for (const QueuedLine& line : queued) out.push_back(line.text);
    return out;
}

TEST(SendQueue, BurstsThenPacesAndHoldsUntilReleased) {
    // In order: a burst of 4 lines, one further line per 1000 ms, room for 100 lines and for 3
    // waiting replies.
    SendQueue queue(4, 1000ms, 100, 3);
    auto t0 = SendQueue::Clock::now();
    queue.open(t0);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(queue.push(lines({"line " + std::to_string(i)})), SendQueue::Push::Taken);
    EXPECT_TRUE(queue.takeDue(t0).empty());  // held until registration
    // While held there is no due time either, so a caller sleeping until nextDue is not woken for
    // lines it may not send.
    EXPECT_FALSE(queue.nextDue(t0));
    queue.setHeld(false);
    EXPECT_EQ(texts(queue.takeDue(t0)), (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3"}));
    auto next = queue.nextDue(t0);
    ASSERT_TRUE(next);
    // A millisecond of slack on either side keeps the check independent of how the interval is
    // rounded.
    EXPECT_GE(*next - t0, 999ms);
    EXPECT_LE(*next - t0, 1001ms);
    EXPECT_TRUE(queue.takeDue(t0 + 500ms).empty());
    EXPECT_EQ(texts(queue.takeDue(t0 + 1000ms)), std::vector<std::string>{"line 4"});
    EXPECT_EQ(texts(queue.takeDue(t0 + 2000ms)), std::vector<std::string>{"line 5"});
    EXPECT_FALSE(queue.nextDue(t0 + 2000ms));
    // After a quiet spell the burst is available again, but never more than it.
    for (int i = 0; i < 6; ++i) queue.push(lines({"again"}));
    // The 58 quiet seconds would have earned 58 lines, but the allowance is capped at the burst of
    // 4; two of the six lines stay queued.
    EXPECT_EQ(queue.takeDue(t0 + 60s).size(), 4u);

    // A split message is taken whole or not at all.
    SendQueue small(1, 1000ms, 2, 3);
    small.open(t0);
    EXPECT_EQ(small.push(lines({"a"})), SendQueue::Push::Taken);
    // One line is waiting and two more would make 3, over the limit of 2. The single "b" that
    // follows fits, which shows that the refused pair left nothing behind.
    EXPECT_EQ(small.push(lines({"b", "c"})), SendQueue::Push::Full);
    EXPECT_EQ(small.push(lines({"b"})), SendQueue::Push::Taken);
    EXPECT_EQ(small.size(), 2u);
}

TEST(SendQueue, TakesLinesOnlyForAnOpenConnectionAndHandsBackTheUnsent) {
    SendQueue queue(1, 1000ms, 100, 3);
    auto t0 = SendQueue::Clock::now();
    EXPECT_EQ(queue.push(lines({"before any connection"})), SendQueue::Push::NoConnection);
    EXPECT_FALSE(queue.pushReply("NOTICE alice :\x01PING 1\x01"));
    queue.open(t0);
    queue.setHeld(false);
    ASSERT_EQ(queue.push(lines({"one", "two", "three"})), SendQueue::Push::Taken);
    ASSERT_TRUE(queue.pushReply("reply"));
    EXPECT_EQ(texts(queue.takeDue(t0)), std::vector<std::string>{"one"});
    // Closing returns what was not sent, own lines before replies, so the caller can report or
    // drop it.
    EXPECT_EQ(texts(queue.close()), (std::vector<std::string>{"two", "three", "reply"}));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.push(lines({"between connections"})), SendQueue::Push::NoConnection);
    // The next connection starts empty, held, and with its burst.
    queue.open(t0 + 100ms);
    EXPECT_TRUE(queue.held());
    ASSERT_EQ(queue.push(lines({"JOIN #room"})), SendQueue::Push::Taken);
    queue.setHeld(false);
    // Only 100 ms have passed since "one" used up the burst of 1, so this line can leave only
    // because open() restored the allowance.
    EXPECT_EQ(texts(queue.takeDue(t0 + 100ms)), std::vector<std::string>{"JOIN #room"});
}

TEST(SendQueue, RepliesToQueriesAreFewAndGoAfterTheOwnLines) {
    SendQueue queue(2, 1000ms, 100, 3);
    auto t0 = SendQueue::Clock::now();
    queue.open(t0);
    queue.setHeld(false);
    int taken = 0;
    // Anyone on the network can trigger replies, so their number is capped apart from the own
    // lines: 3 of 300 are taken.
    for (int i = 0; i < 300; ++i) taken += queue.pushReply("reply " + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(taken, 3);  // the rest go unanswered
    ASSERT_EQ(queue.push(lines({"answer 1", "answer 2", "answer 3"})), SendQueue::Push::Taken);
    // The replies were queued first, yet the whole burst of 2 goes to own lines.
    EXPECT_EQ(texts(queue.takeDue(t0)), (std::vector<std::string>{"answer 1", "answer 2"}));
    EXPECT_EQ(texts(queue.takeDue(t0 + 1s)), std::vector<std::string>{"answer 3"});
    EXPECT_EQ(texts(queue.takeDue(t0 + 2s)), std::vector<std::string>{"reply 0"});
    // A line of our own overtakes the replies still waiting.
    ASSERT_EQ(queue.push(lines({"answer 4"})), SendQueue::Push::Taken);
    EXPECT_EQ(texts(queue.takeDue(t0 + 3s)), std::vector<std::string>{"answer 4"});
    EXPECT_TRUE(queue.pushReply("reply again"));  // room again once one has left
    // Seven seconds refill the allowance only up to the burst of 2, so "reply again" keeps
    // waiting.
    EXPECT_EQ(texts(queue.takeDue(t0 + 10s)), (std::vector<std::string>{"reply 1", "reply 2"}));
}

TEST(ClientOptions, InvalidOptionsAreRefusedWhenBuilt) {
    struct Case {
        // Changes a single field of otherwise valid options, so the refusal can only come from
        // that field.
        std::function<void(ClientOptions&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {[](ClientOptions& o) { o.nickname = ""; }, "nickname must not be empty"},
        {[](ClientOptions& o) { o.nickname = "two words"; }, "nickname"},
        {[](ClientOptions& o) { o.host = ""; }, "host"},
        {[](ClientOptions& o) { o.port = 70000; }, "between 0 and 65535"},
        {[](ClientOptions& o) { o.port = -1; }, "between 0 and 65535"},
        {[](ClientOptions& o) { o.user = "a\nb"; }, "user name"},
        {[](ClientOptions& o) { o.password = "pw\r\nQUIT"; }, "password"},
        {[](ClientOptions& o) { o.sendBurst = 0; }, "burst"},
    };
    for (const Case& c : cases) {
        ClientOptions o;
        o.nickname = "bot";
        o.host = "irc.example.net";
        c.change(o);
        try {
            Client::create(o);
            ADD_FAILURE() << "accepted: " << c.expected;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    ClientOptions o;
    o.nickname = "bot";
    o.host = "irc.example.net";
    // Port 0 is the lower end of the accepted range. User and real name are left unset here and
    // take the nickname.
    o.port = 0;
    auto client = Client::create(o);
    EXPECT_EQ(client->options().user, "bot");
    EXPECT_EQ(client->options().realName, "bot");
    EXPECT_EQ(client->nickname(), "bot");
}

}  // namespace
}  // namespace wrenlow::irc
