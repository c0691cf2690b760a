/*
 * Exercises a bot's notes on a real folder: resolving a name to a path, then saving, reading,
 * listing and deleting. The tests put files, folders, links and a pipe there directly and then go
 * through the bot's methods, so that the state on disk and the answers can be compared. Refusals
 * arrive as UserError, and since their exact wording is part of what is checked, the userError
 * helper turns them into strings.
 */
#include "BotTestSupport.h"

#include "shell/Errors.h"
#include "shell/JsonFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

class NotesTest : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(), host);
    // The paths that getNoteFile returns are compared with paths built from this one. Resolving it
    // first keeps a symbolic link on the way to the scratch folder from making equal places look
    // different.
    fs::path notes = fs::canonical(bot->getNotesFolder());

    void write(const std::string& name, const std::string& content) {
        std::ofstream(notes / name, std::ios::binary) << content;
    }
    // The message of the UserError the action raises, or "" when it raises none.
    template <typename Action>
    static std::string userError(Action action) {
        // Only a UserError becomes text. Any other exception passes through and fails the test.
        try {
            action();
        } catch (const UserError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(NotesTest, NameRules) {
    fs::create_directory(notes / "folder");
    write("there", "x");
    struct Case {
        std::string name;
        std::string error;  // "" when the name resolves
    };
    // 128 bytes is the longest name that resolves; the same name with one more letter is refused.
    const std::string longest(128, 'n');
    // Spaces, tabs and newlines around a name are removed before the check, so a name made only of
    // them is reported as ''. Dots are fine inside a name or at its start, but "." and ".." on
    // their own are refused, as is either kind of slash.
    const Case cases[] = {
        {"  plain.txt\t", ""},
        {longest, ""},
        {"a..b", ""},
        {".hidden", ""},
        {"nickname.\xc3\xa9t\xc3\xa9", ""},
        {"", "'' is not a valid note name"},
        {" \t\n ", "'' is not a valid note name"},
        {longest + "n", "'" + longest + "n' is not a valid note name"},
        {"a/b", "'a/b' is not a valid note name"},
        {"a\\b", "'a\\b' is not a valid note name"},
        {".", "'.' is not a valid note name"},
        {"..", "'..' is not a valid note name"},
        {"folder", "note 'folder' does not exist"},
    };
    for (const Case& c : cases) {
        // The flag true lets a name resolve that has no file yet, as for "plain.txt". It does not
        // help "folder", because something that is not a note already has that name.
        std::string error = userError([&] { bot->getNoteFile(c.name, true); });
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(bot->getNoteFile(c.name, true).parent_path(), notes) << c.name;
        }
    }
    // A NUL would end the path early and name another file.
    EXPECT_THROW(bot->getNoteFile(std::string("there\0x", 7), true), UserError);
    EXPECT_EQ(bot->getNoteFile(" there ", false), notes / "there");
    EXPECT_EQ(userError([&] { bot->getNoteFile("missing", false); }), "note 'missing' does not exist");
    EXPECT_EQ(userError([&] { bot->getNoteFile(std::nullopt, true); }), "'' is not a valid note name");
}

TEST_F(NotesTest, SymbolicLinksMustStayInsideTheFolder) {
    test::ScratchFolder outside;
    std::ofstream(outside.path() / "secret") << "secret";
    fs::create_symlink(outside.path() / "secret", notes / "leak");
    // This link points to an outside file that does not exist. Saving through it would create that
    // file, which is why the test later checks that it is still absent.
    fs::create_symlink(outside.path() / "absent", notes / "dangling");
    fs::create_symlink(outside.path(), notes / "out");
    write("real", "inside");
    fs::create_symlink(notes / "real", notes / "alias");

    for (const char* name : {"leak", "dangling"}) {
        EXPECT_EQ(userError([&] { bot->getNoteFile(name, true); }),
                  "'" + std::string(name) + "' is not a valid note name");
        EXPECT_EQ(userError([&] { bot->saveNote(name, "overwritten"); }),
                  "'" + std::string(name) + "' is not a valid note name");
    }
    EXPECT_EQ(userError([&] { bot->readNote("leak"); }), "'leak' is not a valid note name");
    EXPECT_EQ(userError([&] { bot->deleteNote("out"); }), "'out' is not a valid note name");
    // The refused save must also have left the target of the link untouched.
    EXPECT_EQ(test::readFile(outside.path() / "secret"), "secret");
    EXPECT_FALSE(fs::exists(outside.path() / "absent"));
    // A link to another note of the folder is that note.
    EXPECT_EQ(bot->readNote("alias"), "inside");
}

TEST_F(NotesTest, SaveReadDeleteList) {
    EXPECT_EQ(bot->listNotes(), json::Value::array());

    bot->saveNote(" b ", "second");
    // An empty text is a note like any other: it is listed and reads back as "".
    bot->saveNote("A", "");
    bot->saveNote("c", "caf\xc3\xa9");
    bot->saveNote("c", "caf\xc3\xa9!");  // replaces
    fs::create_directory(notes / "B-folder");
    EXPECT_EQ(bot->readNote("b"), "second");
    EXPECT_EQ(bot->readNote("A"), "");
    EXPECT_EQ(bot->readNote("c"), "caf\xc3\xa9!");

    json::Value listed = bot->listNotes();
    ASSERT_EQ(listed.size(), 3u);  // the folder is skipped
    EXPECT_EQ(listed.at(0).getString("name"), "A");
    EXPECT_EQ(listed.at(1).getString("name"), "b");
    EXPECT_EQ(listed.at(2).getString("name"), "c");
    // The size counts bytes, not characters: three letters, two bytes for the accented one and the
    // exclamation mark make 6.
    EXPECT_EQ(listed.at(2).getLong("size"), 6);
    std::int64_t modified = listed.at(1).getLong("modified");
    std::int64_t now = ChatMessage::now().time_since_epoch().count();
    // "modified" uses the same scale as the clock of ChatMessage; a wrong unit or starting point
    // would put it far outside this range.
    EXPECT_LE(std::abs(now - modified), 60000);

    write("raw", std::string("ok\xff", 3));
    EXPECT_EQ(bot->readNote("raw"), "ok\xef\xbf\xbd");  // malformed bytes read as U+FFFD

    bot->deleteNote("b");
    EXPECT_FALSE(fs::exists(notes / "b"));
    EXPECT_EQ(userError([&] { bot->deleteNote("b"); }), "note 'b' does not exist");
    EXPECT_EQ(userError([&] { bot->readNote("b"); }), "note 'b' does not exist");
    // Saving does not replace a folder that has the name of the note.
    EXPECT_EQ(userError([&] { bot->saveNote("B-folder", "x"); }), "note 'B-folder' does not exist");
}

// Nobody writes into a named pipe left in the folder: reading it must refuse
// at once instead of holding the caller (the shared model worker) for ever.
TEST_F(NotesTest, ANamedPipeIsNoNoteAndIsNeverWaitedOn) {
    // If the pipe cannot be made, the checks below would also see a missing file and prove
    // nothing, so the test stops here.
    ASSERT_EQ(::mkfifo((notes / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(userError([&] { bot->readNote("pipe"); }), "note 'pipe' does not exist");
    // An ordinary open for reading waits until someone opens the pipe for writing. The lower-level
    // read has to refuse by itself as well, not only the note lookup above it.
    EXPECT_THROW(JsonFiles::readBytes(notes / "pipe"), IoError);
}

TEST_F(NotesTest, SizeLimitIsCheckedBeforeTheName) {
    const std::string full(Wrenlow::MAX_NOTE_SIZE, 'x');
    bot->saveNote("full", full);
    EXPECT_EQ(bot->readNote("full"), full);

    bot->saveNote("kept", "old");
    // "../bad" is not a valid name either, yet the size error is the one reported, so the size is
    // looked at first.
    for (const char* name : {"kept", "../bad"}) {
        EXPECT_EQ(userError([&] { bot->saveNote(name, full + "y"); }), "notes are limited to 65536 bytes") << name;
    }
    // A refused save leaves the earlier text in place.
    EXPECT_EQ(bot->readNote("kept"), "old");
    // The limit counts bytes: 32768 two-byte characters fit, one more does not.
    std::string wide;
    // 32768 characters of two bytes each give exactly 65536 bytes.
    for (int i = 0; i < 32768; ++i) wide += "\xc3\xa9";
    bot->saveNote("wide", wide);
    EXPECT_EQ(userError([&] { bot->saveNote("wide", wide + "\xc3\xa9"); }), "notes are limited to 65536 bytes");
}

}  // namespace
}  // namespace wrenlow
