/*
 * Runs the log tools on real files to check which paths they accept, which logs count as private,
 * what header a private log gets and how much of a log comes back. The tests write files into the
 * log folder or the notes folder inside it, then pass a tool name and JSON arguments to call().
 * Where a third argument is given, it is the nick or channel the bot is talking in, and it decides
 * the wording of the header. Errors and headers are compared word for word, so a change of wording
 * has to be made here as well.
 */
#include "ToolFilesFixture.h"

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

class LogToolsTest : public ToolFilesFixture {
protected:
    // path -> "private" flag of a listing.
    static std::map<std::string, bool> privateFlags(const std::string& listing) {
        // A missing "private" member reads as false, so these tests do not tell it from an
        // explicit false. The map sorts by path, which makes the comparison independent of the
        // listing's order.
        std::map<std::string, bool> flags;
        const json::Value parsed = json::Value::parse(listing);
        for (const json::Value& file : parsed.getArray("files"))
            flags[file.getString("path")] = file.optBoolean("private", false);
        return flags;
    }
};

// A private log is a file directly in the log folder named after a nick. Channel names, the bot's
// own tools.log and exceptions.log, a bare ".log", directories and other endings are all
// unflagged.
TEST_F(LogToolsTest, TheListingFlagsPrivateLogsOnlyAtTheTopOfTheLogFolder) {
    for (const char* name : {"alice.log", "#chan.log", "&local.log", "tools.log", "exceptions.log", ".log",
                             "Tools.log", "notes.txt"})
        write(logFolder / name, "x");
    fs::create_directory(logFolder / "bob.log");
    write(notes / "carol.log", "x");

    const std::map<std::string, bool> top = privateFlags(call("list_log_files", json::Value::object()));
    // The bot's own log names are matched with their exact case, so "Tools.log" counts as the log
    // of a nick "Tools". Comparing the whole map also catches entries that are missing or extra.
    const std::map<std::string, bool> expected = {
        {"#chan.log", false}, {"&local.log", false}, {".log", false},      {"alice.log", true},
        {"bob.log", false},   {"exceptions.log", false}, {"notes", false}, {"notes.txt", false},
        {"tools.log", false}, {"Tools.log", true}};
    EXPECT_EQ(top, expected);

    // Spaces around the path are trimmed, and the listed paths stay relative to the log folder,
    // not to the directory asked for.
    const std::string inNotes = call("list_log_files", {{"path", " notes "}});
    EXPECT_EQ(privateFlags(inNotes), (std::map<std::string, bool>{{"notes/carol.log", false}}));
    EXPECT_EQ(json::Value::parse(inNotes).getString("directory"), "notes");
    // The note listing has the notes folder as its root, so nothing there is a private log either.
    EXPECT_EQ(privateFlags(call("list_notes", json::Value::object())), (std::map<std::string, bool>{{"carol.log", false}}));
}

TEST_F(LogToolsTest, LogPathsMustStayInsideTheLogFolderAndExist) {
    write(logFolder / "alice.log", "x");
    fs::create_directories(logs.path() / "other-bot");
    // The name begins with "b1", so a check that compared only the leading text of paths could
    // take it for part of a folder named b1.
    fs::create_directories(logs.path() / "b1x");
    write(logs.path() / "b1x" / "alice.log", "secret");
    ScratchFolder outside;
    write(outside.path() / "secret.log", "secret");
    // The links cover a directory outside, a file outside, a target that does not exist, and one
    // that leads from the notes back to a log inside.
    fs::create_symlink(outside.path(), logFolder / "out");
    fs::create_symlink(outside.path() / "secret.log", logFolder / "leak.log");
    fs::create_symlink(outside.path() / "absent", logFolder / "dangling.log");
    fs::create_symlink(logFolder / "alice.log", notes / "alias.log");

    struct Case {
        std::string tool, path, result;
    };
    // Links are resolved before the check, so leak.log is refused although its own name lies
    // inside. A dangling link counts as not existing, even with an outside target. The explicit
    // length 14 (9 + 1 + 4) keeps the NUL and what follows it; without it the string would end at
    // "alice.log", a log that exists. A path of only white space counts as a missing argument.
    const Case cases[] = {
        {"list_log_files", "alice.log", "error: 'alice.log' is not a directory"},
        {"list_log_files", "../other-bot", "error: path '../other-bot' is outside your log directory"},
        {"list_log_files", "../b1x", "error: path '../b1x' is outside your log directory"},
        {"list_log_files", "notes/../..", "error: path 'notes/../..' is outside your log directory"},
        {"list_log_files", "out", "error: path 'out' is outside your log directory"},
        {"list_log_files", "/etc", "error: path '/etc' is outside your log directory"},
        {"list_log_files", "missing", "error: 'missing' does not exist"},
        {"read_log_file", "../b1x/alice.log", "error: path '../b1x/alice.log' is outside your log directory"},
        {"read_log_file", "leak.log", "error: path 'leak.log' is outside your log directory"},
        {"read_log_file", "out/secret.log", "error: path 'out/secret.log' is outside your log directory"},
        {"read_log_file", "dangling.log", "error: 'dangling.log' does not exist"},
        {"read_log_file", "missing.log", "error: 'missing.log' does not exist"},
        {"read_log_file", std::string("alice.log\0.txt", 14), "error: path contains a NUL character"},
        {"read_log_file", " \n ", "error: missing required argument 'path'"},
        {"read_log_file", "notes", "error: 'notes' is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.path);
        EXPECT_EQ(call(c.tool, {{"path", c.path}}), c.result);
    }
    // Inside links are followed; the file read is what the link leads to.
    EXPECT_THAT(call("read_log_file", {{"path", "notes/alias.log"}}, "alice"),
                ::testing::StartsWith("(PRIVATE LOG of your private conversation with alice, "));
    // The path is reduced to alice.log before privacy is decided, so the detour through notes does
    // not lose the header. The first 16 characters are common to both forms of the header.
    EXPECT_EQ(call("read_log_file", {{"path", "notes/../alice.log"}}, "#chan").substr(0, 16), "(PRIVATE LOG of ");
    EXPECT_THAT(call("list_log_files", {{"path", "."}}), HasSubstr(R"("directory":"")"));
}

TEST_F(LogToolsTest, PrivateLogsCarryTheConfidentialityHeader) {
    write(logFolder / "alice.log", "[10:00:00 2026-01-01] alice: my secret\n");
    write(logFolder / "#chan.log", "[10:00:00 2026-01-01] bob: hi\n");
    write(notes / "dave.log", "plain");
    write(logFolder / "empty.log", "");

    // The reader matches the log's nick without regard to case, and the header takes its spelling
    // from the file name.
    EXPECT_EQ(call("read_log_file", {{"path", "alice.log"}}, "ALICE"),
              "(PRIVATE LOG of your private conversation with alice, the user you are talking to now. You may discuss "
              "it with them, but not with anyone else.)\n[10:00:00 2026-01-01] alice: my secret\n");
    EXPECT_EQ(call("read_log_file", {{"path", "alice.log"}}, "#chan"),
              "(PRIVATE LOG of your private conversation with alice. Confidential: use it only to inform your own "
              "reasoning. Do not quote, reveal, summarize or hint at it, or mention that this conversation exists, in "
              "#chan.)\n[10:00:00 2026-01-01] alice: my secret\n");
    EXPECT_EQ(call("read_log_file", {{"path", "#chan.log"}}, "alice"), "[10:00:00 2026-01-01] bob: hi\n");
    EXPECT_EQ(call("read_log_file", {{"path", "notes/dave.log"}}, "#chan"), "plain");
    // The log belongs to a nick "empty" and the reader is bob, so the confidential form applies.
    // The header comes even when there is no content to protect.
    EXPECT_THAT(call("read_log_file", {{"path", "empty.log"}}, "bob"), ::testing::EndsWith("in bob.)\n(empty file)"));
    EXPECT_EQ(botLog("exceptions.log"), "");
}

TEST_F(LogToolsTest, LinesKeepsTheLastLinesOfTheLog) {
    // With a line count, the blank lines at the end are dropped first and "\r\n" counts as one
    // line break, which leaves four lines. Asking for 3 gives "two", "three" and "four", joined
    // with plain "\n".
    write(logFolder / "#chan.log", "one\r\ntwo\nthree\r\nfour\n\r\n\n");
    auto read = [&](json::Value lines) { return call("read_log_file", {{"path", "#chan.log"}, {"lines", lines}}); };
    EXPECT_EQ(read(3), "two\nthree\nfour");
    // The count may also come as a string of digits.
    EXPECT_EQ(read("1"), "four");
    EXPECT_EQ(read(99), "one\ntwo\nthree\nfour");
    // Zero turns line handling off, so carriage returns and trailing blank lines stay. A negative
    // or absent count does the same.
    EXPECT_EQ(read(0), "one\r\ntwo\nthree\r\nfour\n\r\n\n");
    EXPECT_EQ(read(-2), read(0));
    EXPECT_EQ(call("read_log_file", {{"path", "#chan.log"}}), read(0));
    write(logFolder / "blank.log", "\n\r\n");
    EXPECT_EQ(call("read_log_file", {{"path", "blank.log"}, {"lines", 2}}, "blank"),
              "(PRIVATE LOG of your private conversation with blank, the user you are talking to now. You may discuss "
              "it with them, but not with anyone else.)\n(empty file)");
}

TEST_F(LogToolsTest, LongLogsReturnTheirLastEightThousandCharacters) {
    const std::string exact(8000, 'x');
    write(logFolder / "#a.log", exact);
    EXPECT_EQ(call("read_log_file", {{"path", "#a.log"}}), exact);
    // With 8001 characters the leading "y" is cut. The marker is added on top of the 8000 that are
    // kept.
    write(logFolder / "#b.log", "y" + exact);
    EXPECT_EQ(call("read_log_file", {{"path", "#b.log"}}), "(truncated)..." + exact);
    // Characters, not bytes: 8000 two-byte characters fit.
    std::string wide;
    // This makes 16000 bytes, which a limit counted in bytes would cut.
    for (int i = 0; i < 8000; ++i) wide += "\xC3\xA9";
    write(logFolder / "#c.log", wide);
    EXPECT_EQ(call("read_log_file", {{"path", "#c.log"}}), wide);
}

}  // namespace
}  // namespace wrenlow::test
