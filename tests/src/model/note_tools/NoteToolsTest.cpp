/*
 * Runs the note tools through GPTTools::execute and compares the reply text, the bytes in the
 * notes folder and the lines in the bot's logs. Files are often planted or read directly on disk,
 * so a test need not rely on one tool to verify another. Changes that succeed are expected in
 * tools.log, refusals in exceptions.log with the same wording as the reply. gtest builds a new
 * fixture for each test, so notes, settings and logs do not carry over between them.
 */
#include "ToolFilesFixture.h"

namespace wrenlow::test {
namespace {

using ::testing::AnyOf;
using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class NoteToolsTest : public ToolFilesFixture {
protected:
    // Returns the bytes as stored, without the "(empty file)" placeholder or the range line that
    // read_note can put in its reply.
    std::string note(const std::string& name) const { return readFile(notes / name); }
};

TEST_F(NoteToolsTest, AnEmptyNotesFolderListsNothing) {
    // Comparing the whole string also pins the order of the members in the reply.
    EXPECT_EQ(call("list_notes", json::Value::object()), R"({"directory":"","count":0,"files":[]})");
}

TEST_F(NoteToolsTest, ListingShowsSizesTypesAndTimesSortedWithoutRegardToCase) {
    write(notes / "b", "bb");
    write(notes / "A", "a");
    write(notes / "c", "");
    fs::create_directory(notes / "Dir");
    json::Value listing = json::Value::parse(call("list_notes", json::Value::object(), "alice"));
    EXPECT_EQ(listing.getString("directory"), "");
    EXPECT_EQ(listing.getInt("count"), 4);
    const json::Value& files = listing.get("files");
    ASSERT_EQ(files.size(), 4u);
    // Plain byte order would give A, Dir, b, c. Folding case puts Dir last, and directories are
    // sorted among the files, not grouped apart.
    const char* order[] = {"A", "b", "c", "Dir"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(files.at(i).getString("path"), order[i]);
    EXPECT_EQ(files.at(1).getString("type"), "file");
    EXPECT_EQ(files.at(1).getInt("size"), 2);
    EXPECT_EQ(files.at(3).getString("type"), "directory");
    EXPECT_FALSE(files.at(3).has("size"));
    for (const json::Value& file : files.asArray()) {
        EXPECT_FALSE(file.has("private"));
        // The zone may be a name or a numeric offset, and the seconds may reach the sixties, which
        // leaves room for a leap second.
        EXPECT_THAT(file.getString("modified"),
                    ContainsRegex("^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                  "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [A-Za-z0-9+-]+ [0-9]{4}$"));
    }
}

TEST_F(NoteToolsTest, ListingStopsAtFiveHundredEntriesButCountsThemAll) {
    // The names run n1000, N1001, n1002 up to N1599. Byte order would put all the capital N names
    // first, so the ascending numbers checked below hold only if case is ignored. Four digits
    // throughout make text order equal number order.
    for (int i = 0; i < 600; ++i) write(notes / ((i % 2 ? "N" : "n") + std::to_string(1000 + i)), "");
    json::Value listing = json::Value::parse(call("list_notes", json::Value::object()));
    EXPECT_EQ(listing.getInt("count"), 600);
    const json::Value& files = listing.get("files");
    // The entries are sorted before the cut: the 500 returned are 1000 to 1499, while count still
    // reports all 600.
    ASSERT_EQ(files.size(), 500u);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(BotText::lowerCase(files.at(i).getString("path")), "n" + std::to_string(1000 + i));
}

TEST_F(NoteToolsTest, WriteCreatesOverwritesAndLogsEachChange) {
    EXPECT_EQ(call("write_note", {{"name", " todo.txt "}, {"content", "héllo"}}), "note 'todo.txt' created (6 bytes)");
    EXPECT_EQ(note("todo.txt"), "héllo");
    EXPECT_EQ(call("write_note", {{"name", "todo.txt"}, {"content", "new"}}), "note 'todo.txt' overwritten (3 bytes)");
    EXPECT_EQ(note("todo.txt"), "new");
    // The reply gives the size of the whole note, 3 + 1 + 4 = 8 bytes, counting the line break put
    // between the old and the new text.
    EXPECT_EQ(call("write_note", {{"name", "todo.txt"}, {"content", "more"}, {"append", true}}, "alice"),
              "note 'todo.txt' appended to (8 bytes)");
    EXPECT_EQ(note("todo.txt"), "new\nmore");
    EXPECT_EQ(call("read_note", {{"name", "todo.txt"}}), "new\nmore");
    EXPECT_EQ(call("delete_note", {{"name", "todo.txt"}}, "bob"), "note 'todo.txt' deleted");
    EXPECT_FALSE(fs::exists(notes / "todo.txt"));

    std::string tools = botLog("tools.log");
    EXPECT_THAT(tools, HasSubstr("] (WRITE NOTE) todo.txt (6 bytes) requested in #chan\n"));
    EXPECT_THAT(tools, HasSubstr("] (WRITE NOTE) todo.txt (3 bytes) requested in #chan\n"));
    // The log gives the bytes added, unlike the reply: the line break and "more" make 5. The place
    // named is the target the tool box was built with, here alice.
    EXPECT_THAT(tools, HasSubstr("] (APPEND NOTE) todo.txt (5 bytes) requested in alice\n"));
    EXPECT_THAT(tools, EndsWith("] (DELETE NOTE) todo.txt requested in bob\n"));
    EXPECT_EQ(botLog("exceptions.log"), "");
}

TEST_F(NoteToolsTest, AppendStartsOnANewLineOnlyWhenNeeded) {
    struct Case {
        std::string existing;  // "-" for no note
        std::string content, result;
    };
    // A break is added only between existing text and content where neither side supplies one. An
    // empty note gets none but still counts as appended to, while a missing note is created. Empty
    // content after "abc" still adds the break, giving 4 bytes.
    const Case cases[] = {
        {"abc", "def", "abc\ndef"}, {"abc\n", "def", "abc\ndef"}, {"abc", "\ndef", "abc\ndef"},
        {"", "def", "def"},         {"-", "def", "def"},          {"abc", "", "abc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing + "|" + c.content);
        // Each case starts without the note. On the first pass there is nothing to remove, which
        // fs::remove does not treat as an error.
        fs::remove(notes / "n");
        if (c.existing != "-") write(notes / "n", c.existing);
        // Here append is the string "true", where other tests pass a boolean. Both forms must be
        // accepted.
        std::string result = call("write_note", {{"name", "n"}, {"content", c.content}, {"append", "true"}});
        EXPECT_EQ(result, "note 'n' " + std::string(c.existing == "-" ? "created" : "appended to") + " (" +
                              std::to_string(c.result.size()) + " bytes)");
        EXPECT_EQ(note("n"), c.result);
    }
}

TEST_F(NoteToolsTest, NotesAreLimitedTo65536BytesInTotal) {
    const std::string full(65536, 'x');
    EXPECT_EQ(call("write_note", {{"name", "big"}, {"content", full}}), "note 'big' created (65536 bytes)");
    // One byte over the limit is refused before the old note is touched, so the 65536 bytes
    // written above must still be there.
    EXPECT_EQ(call("write_note", {{"name", "big"}, {"content", full + "y"}}), "error: notes are limited to 65536 bytes");
    EXPECT_EQ(note("big"), full);

    // 65534 bytes plus the break leave room for one more byte: "yz" would make 65537 and is
    // refused, "y" makes exactly 65536 and is accepted.
    write(notes / "almost", std::string(65534, 'x'));
    // The line break put in front of the appended text counts too.
    EXPECT_EQ(call("write_note", {{"name", "almost"}, {"content", "yz"}, {"append", true}}),
              "error: notes are limited to 65536 bytes");
    EXPECT_EQ(note("almost").size(), 65534u);
    EXPECT_EQ(call("write_note", {{"name", "almost"}, {"content", "y"}, {"append", true}}),
              "note 'almost' appended to (65536 bytes)");
    EXPECT_THAT(note("almost"), EndsWith("x\ny"));
    // Writing straight to disk bypasses the limit. Appending to such a note is refused, and the
    // note is left whole, not cut down to size.
    write(notes / "huge", std::string(70000, 'h'));  // put there by hand
    EXPECT_EQ(call("write_note", {{"name", "huge"}, {"content", "y"}, {"append", true}}),
              "error: notes are limited to 65536 bytes");
    EXPECT_EQ(note("huge").size(), 70000u);
    const std::string tools = botLog("tools.log");
    // Each change logs one line, so counting line breaks counts changes. The three refused writes
    // must leave no line here.
    EXPECT_EQ(std::count(tools.begin(), tools.end(), '\n'), 2);  // the two writes that happened
}

TEST_F(NoteToolsTest, AnEmptyNoteReadsAsEmptyFile) {
    EXPECT_EQ(call("write_note", {{"name", "blank"}, {"content", ""}}), "note 'blank' created (0 bytes)");
    EXPECT_TRUE(fs::is_regular_file(notes / "blank"));
    // The placeholder exists only in the reply; the file itself has no bytes.
    EXPECT_EQ(call("read_note", {{"name", "blank"}}), "(empty file)");
}

TEST_F(NoteToolsTest, LongNotesAreReadInChunks) {
    // With ASCII text, bytes and characters are the same number, so substr can state the expected
    // chunks directly.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
    write(notes / "long", text);
    // Taking a json::Value lets the same helper pass an offset as a number or as a string, as with
    // "8000" below.
    auto read = [&](json::Value offset) { return call("read_note", {{"name", "long"}, {"offset", offset}}); };

    // The range includes its start and excludes its end, so the offset offered for the next call
    // equals the end of this chunk and nothing is skipped or repeated.
    EXPECT_EQ(read(0), text.substr(0, 8000) + "\n...(characters 0-8000 of 20000; call read_note with offset 8000 to continue)");
    // A negative offset reads from the start and is not an error.
    EXPECT_EQ(read(-5), read(0));
    EXPECT_EQ(read("8000"), text.substr(8000, 8000) +
                                "\n...(characters 8000-16000 of 20000; call read_note with offset 16000 to continue)");
    // The last chunk keeps its range but offers no further call.
    EXPECT_EQ(read(16000), text.substr(16000) + "\n...(characters 16000-20000 of 20000)");
    // An offset equal to the length is already past the end, since the last character of 20000 is
    // at 19999.
    EXPECT_EQ(read(20000), "error: offset 20000 is past the end of the note (20000 characters)");
    EXPECT_EQ(call("read_note", {{"name", "long"}}), read(0));

    write(notes / "short", "tiny");
    // A read that starts after 0 carries the range line even when the rest of the note fits in one
    // chunk.
    EXPECT_EQ(call("read_note", {{"name", "short"}, {"offset", 1}}), "iny\n...(characters 1-4 of 4)");
    EXPECT_EQ(call("read_note", {{"name", "short"}, {"offset", 4}}),
              "error: offset 4 is past the end of the note (4 characters)");
}

TEST_F(NoteToolsTest, ChunksCountUtf16UnitsAndNeverSplitACharacter) {
    // "a" then pairs: unit 8000 falls inside a pair, so the first chunk ends before it.
    std::string text = "a";
    // Each of these characters takes four bytes in UTF-8 but two units in UTF-16, so the note is 1
    // + 4500 * 2 = 9001 units long.
    for (int i = 0; i < 4500; ++i) text += "\xF0\x9F\x98\x80";
    write(notes / "emoji", text);
    std::string first = call("read_note", {{"name", "emoji"}});
    EXPECT_THAT(first, EndsWith("\n...(characters 0-7999 of 9001; call read_note with offset 7999 to continue)"));
    // After the leading "a", 3999 pairs end at unit 7999 and the next pair covers units 7999 and
    // 8000. In bytes the chunk is 1 + 3999 * 4 = 15997. The text has no line break, so the first
    // one found starts the range line.
    EXPECT_EQ(first.substr(0, first.find('\n')), text.substr(0, 1 + 3999 * 4));
    std::string next = call("read_note", {{"name", "emoji"}, {"offset", 7999}});
    EXPECT_THAT(next, EndsWith("\n...(characters 7999-9001 of 9001)"));
    EXPECT_EQ(next.substr(0, next.find('\n')), text.substr(1 + 3999 * 4));
    // An offset inside a pair starts at the pair.
    EXPECT_THAT(call("read_note", {{"name", "emoji"}, {"offset", 9000}}),
                StartsWith("\xF0\x9F\x98\x80\n...(characters 8999-9001 of 9001)"));
}

TEST_F(NoteToolsTest, RefusedNamesAndMissingArgumentsAreLoggedAndChangeNothing) {
    ScratchFolder outside;
    write(outside.path() / "secret", "secret");
    // The link has an acceptable name but leads out of the notes folder, so it must be refused for
    // reading and writing alike.
    fs::create_symlink(outside.path() / "secret", notes / "leak");
    fs::create_directory(notes / "folder");
    struct Case {
        std::string tool;
        json::Value arguments;
        std::string result;
    };
    // Names holding a slash, a backslash or a NUL, and names that are links, are invalid. A
    // directory is reported as a note that does not exist, even for a write. A name that is blank
    // once trimmed counts as missing. The NUL needs an explicit length of 3 to survive in the
    // string, and the reply shows it as the replacement character.
    const Case cases[] = {
        {"write_note", {{"name", "notes/x"}, {"content", "x"}}, "error: 'notes/x' is not a valid note name"},
        {"write_note", {{"name", ".."}, {"content", "x"}}, "error: '..' is not a valid note name"},
        {"write_note", {{"name", "a\\b"}, {"content", "x"}}, "error: 'a\\b' is not a valid note name"},
        {"write_note", {{"name", std::string("a\0b", 3)}, {"content", "x"}},
         "error: 'a\xEF\xBF\xBD" "b' is not a valid note name"},
        {"write_note", {{"name", "leak"}, {"content", "x"}}, "error: 'leak' is not a valid note name"},
        {"read_note", {{"name", "leak"}}, "error: 'leak' is not a valid note name"},
        {"write_note", {{"name", "folder"}, {"content", "x"}}, "error: note 'folder' does not exist"},
        {"write_note", {{"name", "x"}}, "error: missing required argument 'content'"},
        {"write_note", {{"name", " \r\n "}, {"content", "x"}}, "error: missing required argument 'name'"},
        {"read_note", {{"name", "missing"}}, "error: note 'missing' does not exist"},
        {"delete_note", {{"name", "missing"}}, "error: note 'missing' does not exist"},
        {"delete_note", json::Value::object(), "error: missing required argument 'name'"},
        {"read_note", {{"name", "folder"}}, "error: note 'folder' does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        // Clearing the log makes sure the line found below comes from this case and not from an
        // earlier one.
        fs::remove(logFolder / "exceptions.log");
        EXPECT_EQ(call(c.tool, c.arguments), c.result);
        // Dropping the 7 characters of "error: " leaves the message that the log must repeat.
        EXPECT_THAT(botLog("exceptions.log"), HasSubstr("Tool " + c.tool + " failed - " + c.result.substr(7)));
    }
    EXPECT_EQ(readFile(outside.path() / "secret"), "secret");
    EXPECT_FALSE(fs::exists(notes / "x"));
    // Not one call succeeded, so the log of changes must never have been created.
    EXPECT_FALSE(fs::exists(logFolder / "tools.log"));
}

// The model is told which note failed, never where the notes are kept; the
// bot's exception log keeps the whole failure for whoever runs the bot.
TEST_F(NoteToolsTest, FileSystemFailuresNameTheNoteAndNeverTheNotesFolder) {
    write(notes / "kept", "kept");
    fs::remove_all(notes);
    // A regular file at the folder's path makes every path below it unusable, which provokes file
    // system errors without relying on permissions.
    write(notes, "a file where the notes folder belongs");
    const std::pair<std::string, json::Value> calls[] = {
        {"read_note", {{"name", "kept"}}},
        {"write_note", {{"name", "kept"}, {"content", "x"}}},
        {"write_note", {{"name", "kept"}, {"content", "x"}, {"append", true}}},
        {"delete_note", {{"name", "kept"}}},
    };
    for (const auto& [tool, arguments] : calls) {
        SCOPED_TRACE(tool + " " + arguments.dump());
        fs::remove(logFolder / "exceptions.log");
        const std::string result = call(tool, arguments);
        // Either reply is accepted, since a path below a regular file may be reported as an access
        // failure or as a missing note.
        EXPECT_THAT(result, AnyOf(StartsWith("error: Unable to "), StartsWith("error: note 'kept' does not exist")));
        EXPECT_THAT(result, HasSubstr("note 'kept'"));
        EXPECT_THAT(result, Not(HasSubstr(logs.path().string())));
        EXPECT_THAT(botLog("exceptions.log"), HasSubstr("Tool " + tool + " failed - " + result.substr(7)));
        // Only an "Unable to" failure must have the path in the log; a note reported as missing
        // need not mention it.
        if (result.starts_with("error: Unable to ")) {
            EXPECT_THAT(botLog("exceptions.log"), HasSubstr(notes.string()));
        }
    }
    EXPECT_EQ(readFile(notes), "a file where the notes folder belongs");
}

TEST_F(NoteToolsTest, NoteToolsFollowGptTools) {
    // The settings object is shared with the running bot, and call builds new tool boxes each
    // time, so the change applies to the next call.
    settings->put("gptTools", json::Value::parse(R"(["read_note"])"));
    EXPECT_EQ(call("write_note", {{"name", "x"}, {"content", "x"}}), "error: tool 'write_note' is not available");
    EXPECT_FALSE(fs::exists(notes / "x"));
    std::vector<std::string> offered;
    // The list limits both sides: a tool left out is neither offered in the definitions nor run
    // when called by name.
    const json::Value definitions = GPTTools(bot, "alice").getToolDefinitions();
    for (const json::Value& tool : definitions.asArray())
        offered.push_back(tool.getString("name"));
    EXPECT_EQ(offered, std::vector<std::string>{"read_note"});
}

}  // namespace
}  // namespace wrenlow::test
