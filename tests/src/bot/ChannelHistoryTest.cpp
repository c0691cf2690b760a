/*
 * Checks how one day of a channel's history is rebuilt from its log file, extended by new entries
 * and handed out as a JSON snapshot. Most tests write a log by hand and then let a history, whose
 * clock stands at a fixed noon, read it at the first record() or snapshot() for that channel. The
 * log therefore has to exist before the history first touches the channel, and a test that needs a
 * second log takes another channel name. The last test needs no bot: it holds the record parser
 * against the general JSON reader.
 */
#include "BotTestSupport.h"

#include "bot/ChannelHistory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

// Local noon of 2024-05-10, so every line of the test is on one day.
std::chrono::system_clock::time_point localNoon() {
    // The fields are offsets: years count from 1900 and months from 0, so 4 is May.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 10;
    local.tm_hour = 12;
    // A negative value lets mktime() find out whether daylight saving time applies on that day. A
    // fixed 0 would give a time one hour off in zones where it does.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Members are built in this order and destroyed in reverse: the host needs the folder, the bot
// needs the host, and the folder goes last, after the fixture has let go of everything that logs
// into it.
class ChannelHistoryTest : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<Wrenlow> bot =
        Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value::parse(R"({"nickname": "max"})")), host);
    std::chrono::system_clock::time_point now = localNoon();
    // The clock reads the member at every call, so a test moves the history to another day by
    // changing now. The logger does not follow this clock and stamps its lines with the real time.
    ChannelHistory history{[this] { return now; }};

    fs::path logFile(const std::string& channel) { return logs.path() / "b1" / (channel + ".log"); }
    void writeLog(const std::string& channel, const std::string& text) {
        fs::create_directories(logs.path() / "b1");
        // Replaces an earlier log of the channel. Binary mode keeps "\r\n" as written and the file
        // size exact, which the size limit test depends on. The temporary stream closes at the end
        // of the statement, so the text is on file before the history opens it.
        std::ofstream(logFile(channel), std::ios::binary) << text;
    }
    // Builds a log line in the form of a stored record. Every record carries id 99, so the ids 1,
    // 2, 3 expected by the tests show that a rebuild numbers entries anew. A line break in the
    // body is escaped by dump() and the record stays on one line.
    static std::string record(const char* stamp, const char* sender, const char* body, long long timestamp = 5) {
        return std::string("[") + stamp + "] (CHANNEL HISTORY) " +
               json::Value{{"id", 99}, {"sender", sender}, {"body", body}, {"timestamp", timestamp}}.dump() + "\n";
    }
    // Flattens each entry to "id sender: body", so one comparison covers the number, the order and
    // the contents.
    static std::vector<std::string> lines(const json::Value& snapshot) {
        std::vector<std::string> texts;
        for (const json::Value& entry : snapshot.getArray("messages"))
            texts.push_back(std::to_string(entry.getLong("id")) + " " + entry.getString("sender") + ": " +
                            entry.getString("body"));
        return texts;
    }
};

TEST_F(ChannelHistoryTest, RestartRestoresTodaysRecordsThenAppends) {
    writeLog("#c", record("11:00:00 2024-05-09", "old", "yesterday") + record("11:00:00 2024-05-10", "bob", "hi") +
                       "[11:00:01 2024-05-10] (U=3) carol: after a record only records count\n" +
                       record("11:00:02 2024-05-10", "carol", "two\nlines"));
    // The log yields two entries: the record of the 9th is from another day, and carol's plain
    // line is ignored because a record precedes it. The new entry therefore gets id 3.
    history.record(*bot, "#c", "dave", "new");
    json::Value snapshot = history.snapshot(*bot, "#c");
    EXPECT_EQ(lines(snapshot), (std::vector<std::string>{"1 bob: hi", "2 carol: two\nlines", "3 dave: new"}));
    EXPECT_EQ(snapshot.getString("historyDate"), "2024-05-10");
    EXPECT_FALSE(snapshot.getBoolean("historyTruncated"));
    EXPECT_FALSE(snapshot.has("historyError"));
    // The time comes from the record's own JSON, where the helper puts 5 by default, and not from
    // the stamp at the start of the line.
    EXPECT_EQ(snapshot.getArray("messages")[0].getLong("timestamp"), 5);

}

TEST_F(ChannelHistoryTest, RecordsSurviveARestart) {
    ChannelHistory first;   // the real clock, as the logger's stamps
    first.record(*bot, "#r", "dave", "new");
    first.record(*bot, "#r", "erin", "two\nlines");
    EXPECT_NE(test::readFile(logFile("#r")).find("] (CHANNEL HISTORY) {"), std::string::npos);
    // This history starts with nothing in memory, so the first two entries can only come from the
    // file. Its first record() has to rebuild before it appends; otherwise frank's own line would
    // be read back and appear twice.
    ChannelHistory restarted;
    restarted.record(*bot, "#r", "frank", "after");
    EXPECT_EQ(lines(restarted.snapshot(*bot, "#r")),
              (std::vector<std::string>{"1 dave: new", "2 erin: two\nlines", "3 frank: after"}));
}

TEST_F(ChannelHistoryTest, PlainLinesBeforeTheStartAreReadBack) {
    // Only three entries come out of these lines. The unstamped second line joins the message
    // above it, and max's answer loses its carriage return. The (BOT) and (OQ) lines, the sender
    // with a blank and the unclosed tag are left out. Yesterday's line is skipped together with
    // its continuation, which must not attach to the tool line before it. The history starts at
    // 12:00:00, and a line stamped in that same second no longer counts as being before the start.
    writeLog("#c",
             "[11:00:00 2024-05-10] (U=2 U2) user1: hello\n"
             "continued here\n"
             "[11:00:01 2024-05-10] (BOT) max: my own line\n"
             "[11:00:02 2024-05-10] (OQ) answering open question from user1\n"
             "[11:00:03 2024-05-10] (U=2) user one: blank in the sender\n"
             "[11:00:04 2024-05-10] max: an answer\r\n"
             "[11:00:05 2024-05-10] (TOOL) max: a tool line\n"
             "[11:00:06 2024-05-10] (no closing tag\n"
             "[11:00:07 2024-05-09] (U=2) user1: yesterday\n"
             "continuation after a skipped line\n"
             "[12:00:00 2024-05-10] (U=2) user1: in the start's second\n"
             "\n\n");
    json::Value snapshot = history.snapshot(*bot, "#c");
    EXPECT_EQ(lines(snapshot), (std::vector<std::string>{"1 user1: hello\ncontinued here", "2 max: an answer",
                                                         "3 max: a tool line"}));
}

TEST_F(ChannelHistoryTest, ReadsAtMostTheLast16MiB) {
    std::string first = record("11:00:00 2024-05-10", "bob", "first");
    std::string last = record("11:00:01 2024-05-10", "bob", "last");
    std::string filler;
    // Each filler line has 1000 bytes with its newline and no stamp. It follows a record, so it
    // adds no entry.
    std::string fillerLine = std::string(999, 'x') + "\n";
    std::size_t room = ChannelHistory::maxLogBytesRead - first.size() - last.size();
    while (filler.size() + fillerLine.size() <= room) filler += fillerLine;
    // Fewer than 1000 bytes are left after the loop. One of them is kept for the newline, so the
    // three parts together fill the limit to the byte.
    filler += std::string(room - filler.size() - 1, 'y') + "\n";
    ASSERT_EQ(first.size() + filler.size() + last.size(), static_cast<std::size_t>(ChannelHistory::maxLogBytesRead));

    writeLog("#whole", first + filler + last);
    json::Value whole = history.snapshot(*bot, "#whole");
    EXPECT_EQ(lines(whole), (std::vector<std::string>{"1 bob: first", "2 bob: last"}));
    EXPECT_FALSE(whole.getBoolean("historyTruncated"));

    // One byte more puts the file over the limit. The last bytes that may be read now begin
    // exactly at the first record's bracket, but the line itself began one byte earlier, so that
    // record is not expected back. The remaining entry has id 3 although it stands alone, so an id
    // is not a position in the snapshot.
    writeLog("#cut", "X" + first + filler + last);
    json::Value cut = history.snapshot(*bot, "#cut");
    EXPECT_EQ(lines(cut), (std::vector<std::string>{"3 bob: last"}));
    EXPECT_TRUE(cut.getBoolean("historyTruncated"));
}

TEST_F(ChannelHistoryTest, KeepsTenThousandEntriesADay) {
    // One entry more than a day holds: entry 1 is dropped and the others keep their ids, so the
    // list begins with id 2. The truncation flag is the same one that a shortened log read sets.
    for (int i = 1; i <= 10001; ++i) history.record(*bot, "#busy", "bob", std::to_string(i));
    json::Value snapshot = history.snapshot(*bot, "#busy");
    const json::Array& messages = snapshot.getArray("messages");
    ASSERT_EQ(messages.size(), 10000u);
    EXPECT_EQ(messages.front().getString("body"), "2");
    EXPECT_EQ(messages.front().getLong("id"), 2);
    EXPECT_TRUE(snapshot.getBoolean("historyTruncated"));
}

TEST_F(ChannelHistoryTest, BrokenRecordEndsTheRebuildWithAnError) {
    // The middle record has no timestamp. The rebuild stops there: the entry before it stays, the
    // valid record after it is not read, and new entries continue with id 2.
    writeLog("#c", record("11:00:00 2024-05-10", "bob", "kept") +
                       "[11:00:01 2024-05-10] (CHANNEL HISTORY) {\"sender\":\"bob\",\"body\":\"no time\"}\n" +
                       record("11:00:02 2024-05-10", "bob", "never read"));
    history.record(*bot, "#c", "carol", "still recorded");
    json::Value snapshot = history.snapshot(*bot, "#c");
    EXPECT_EQ(lines(snapshot), (std::vector<std::string>{"1 bob: kept", "2 carol: still recorded"}));
    EXPECT_TRUE(snapshot.getString("historyError").starts_with("Unable to restore channel history: "));
    // The log of exceptions names the member that was missing.
    EXPECT_NE(test::readFile(logs.path() / "b1" / "exceptions.log").find("timestamp"), std::string::npos);

    // A stamp of the right shape with an impossible date is an error too and not just a skipped
    // line. The test uses a fresh channel because "#c" has already been rebuilt.
    writeLog("#d", "[11:00:00 2024-13-10] (U=2) bob: month 13\n");
    EXPECT_TRUE(history.snapshot(*bot, "#d").has("historyError"));
}

TEST_F(ChannelHistoryTest, CaseVariantsShareOneDay) {
    history.record(*bot, "#A", "bob", "one");
    history.record(*bot, "#a", "bob", "two");
    // Ids run on from 1 to 2 across both spellings, so the entries are in one list and not in two
    // that were merged for the snapshot.
    EXPECT_EQ(lines(history.snapshot(*bot, "#a")), (std::vector<std::string>{"1 bob: one", "2 bob: two"}));
    EXPECT_TRUE(fs::exists(logFile("#A")));   // records go to the file of the caller's spelling
    EXPECT_TRUE(fs::exists(logFile("#a")));
}

TEST_F(ChannelHistoryTest, UnsafeOrOddLogPathsKeepTheHistoryInMemory) {
    fs::create_directories(logs.path() / "b1" / "#dir.log");
    fs::create_directories(logs.path() / "b1");
    // The link's target does not exist, so the path has to be recognised as a link and not by what
    // it points to.
    fs::create_symlink(logs.path() / "elsewhere.log", logs.path() / "b1" / "#link.log");
    struct Case {
        const char* channel;
        const char* error;
    } cases[] = {
        {"#/../x", "Unable to restore channel history: Unsafe channel log path"},
        {"#link", "Unable to restore channel history: Unsafe channel log path"},
        {"#dir", "Unable to restore channel history: Channel log is not a regular file"},
    };
    // A refused log costs only the file: the entry is still held in memory, and the snapshot
    // reports the reason next to it.
    for (const Case& c : cases) {
        history.record(*bot, c.channel, "bob", "kept in memory");
        json::Value snapshot = history.snapshot(*bot, c.channel);
        EXPECT_EQ(lines(snapshot).size(), 1u) << c.channel;
        EXPECT_EQ(snapshot.optString("historyError"), c.error) << c.channel;
    }
    EXPECT_FALSE(fs::exists(logs.path() / "x.log"));
    // Opening the link for writing would have created its missing target.
    EXPECT_FALSE(fs::exists(logs.path() / "elsewhere.log"));
}

TEST_F(ChannelHistoryTest, NextDayStartsAfresh) {
    history.record(*bot, "#c", "bob", "today");
    // From noon, 24 hours lead into the next day even if the clocks change by an hour in between.
    // The snapshot alone switches the day; no new entry is needed.
    now += std::chrono::hours(24);
    json::Value snapshot = history.snapshot(*bot, "#c");
    EXPECT_EQ(snapshot.getString("historyDate"), "2024-05-11");
    EXPECT_TRUE(lines(snapshot).empty());
}

// Records are read by a direct scan where they have the simple shape this
// program writes; every record text must read exactly as the JSON reader
// reads it, failures included.
TEST(HistoryRecordTest, ReadsEveryRecordAsTheJsonReaderDoes) {
    // The list states no outcomes, because the JSON reader decides each one. The long numbers are
    // the largest signed 64-bit value, the value one above it and the smallest one. JSON allows no
    // leading zero as in 012. In the "unterminated" text the string ends at the quote before
    // timestamp, which leaves a bare word behind it.
    const char* texts[] = {
        R"({"id":1,"sender":"bob","body":"hi","timestamp":5})",
        R"({"timestamp":-7,"body":"","sender":"b","id":"x"})",            // any order, any id
        R"( { "sender" : "bob" , "body" : "a\nb\t\"q\" \\ \/" , "timestamp" : 0 } )",
        R"({"sender":"bob","body":"\u00e9\u20ac\ud83d\ude00","timestamp":1})",   // BMP and a surrogate pair
        R"({"sender":"bob","body":"\ud83d","timestamp":1})",              // lone high surrogate
        R"({"sender":"bob","body":"\ude00x","timestamp":1})",             // lone low surrogate
        R"({"sender":"bob","body":"x","timestamp":1.0e3})",                // integral, but not an integer literal
        R"({"sender":"bob","body":"x","timestamp":1.5})",
        R"({"sender":"bob","body":"x","timestamp":"5"})",
        R"({"sender":"bob","body":"x","timestamp":9223372036854775807})",
        R"({"sender":"bob","body":"x","timestamp":9223372036854775808})",
        R"({"sender":"bob","body":"x","timestamp":-9223372036854775808})",
        R"({"sender":"bob","body":"x","timestamp":012})",
        R"({"sender":"bob","body":"x"})",                                  // missing member
        R"({"sender":"bob","body":7,"timestamp":1})",
        R"({"sender":"bob","sender":"eve","body":"x","timestamp":1})",     // duplicate member
        R"({"sender":"bob","body":"x","timestamp":1,"id":1,"id":2})",
        R"({"sender":"bob","body":"x","timestamp":1,"extra":{"a":[1,true,null]}})",
        R"({"send\u0065r":"bob","body":"x","timestamp":1})",               // escaped member name
        R"({"sender":"bob","body":"x","timestamp":1},)",
        R"({"sender":"bob","body":"x","timestamp":1} trailing)",
        R"({"sender":"bob","body":"x\q","timestamp":1})",                 // bad escape
        "{\"sender\":\"bob\",\"body\":\"tab\there\",\"timestamp\":1}",  // raw control character
        R"({"sender":"bob","body":"unterminated,"timestamp":1})",
        R"([1,2])",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Stays empty when the JSON reader refuses the text or a member is missing or of the wrong
        // kind.
        std::optional<HistoryRecord::Fields> expected;
        std::string expectedError;
        try {
            json::Value record = json::Value::parse(text);
            // Braced initialisers are evaluated from left to right, so with several bad members
            // the error names the first of sender, body and timestamp. The parser has to report in
            // the same order.
            expected = HistoryRecord::Fields{record.getString("sender"), record.getString("body"),
                                             record.getLong("timestamp")};
        } catch (const std::exception& failure) {
            expectedError = failure.what();
        }
        try {
            HistoryRecord::Fields fields = HistoryRecord::parse(text);
            // Has to stop the test here, since the comparisons below dereference expected.
            ASSERT_TRUE(expected) << "read, though the JSON reader refuses it: " << expectedError;
            EXPECT_EQ(fields.sender, expected->sender);
            EXPECT_EQ(fields.body, expected->body);
            EXPECT_EQ(fields.timestamp, expected->timestamp);
        } catch (const std::exception& failure) {
            EXPECT_FALSE(expected) << "refused: " << failure.what();
            // The wording must match too, so a broken log gives the same error whichever way its
            // record was read.
            EXPECT_EQ(std::string(failure.what()), expectedError);
        }
    }

    // What this program writes reads back unchanged, whatever the text holds.
    HistoryEntry entry{42, 1715335200000, "b\u00f6b", "quote \" backslash \\ line\nbreak \x01 \xF0\x9F\x98\x80 end"};
    HistoryRecord::Fields back = HistoryRecord::parse(HistoryRecord::text(entry));
    EXPECT_EQ(back.sender, entry.sender);
    EXPECT_EQ(back.body, entry.body);
    EXPECT_EQ(back.timestamp, entry.timestamp);
    // Compares the whole object, including the id, which the parsed fields above do not contain.
    EXPECT_EQ(json::Value::parse(HistoryRecord::text(entry)), HistoryRecord::toJSON(entry));
}

}  // namespace
}  // namespace wrenlow
