/*
 * Checks how a settings folder is read and written: a master file, wrenlow.json, and one JSON file
 * per bot named after its id, joined in memory under "bots". load() merges them and converts older
 * layouts, while save() splits them again and refuses files it does not know when their content
 * differs. botFiles() tells which bot files the object counts as its own, and that decides what a
 * save may overwrite or delete. Refusals are checked with snapshot() before and after, because
 * they must leave the folder as it was.
 */
#include "shell/ConfigDirectory.h"
#include "shell/Errors.h"
#include "shell/JsonFiles.h"

#include "FileState.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;
using json::Value;
using test::readFile;
using testing::snapshot;
using test::ScratchFolder;
using test::writeFile;

// Returns a marker when nothing was thrown, so a comparison with the expected text fails readably
// instead of passing by accident.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "(no failure)";
}

Value withBots(Value master, Value bots) {
    master.put("bots", std::move(bots));
    return master;
}

TEST(ConfigDirectoryTest, ValidateBotIdAcceptsAndRejects) {
    // Several of these are near misses: com0 and lpt10 lie just outside the Windows device names
    // COM1 to COM9 and LPT1 to LPT9, and wrenlow2 merely starts like the reserved name.
    for (const char* good : {"my.bot", "[x]", "a^b", "console", "com0", "lpt10", "A-z_9{}`", "Ada", "wrenlow2"}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(ConfigDirectory::validateBotId(good));
    }
    // Windows reserves its device names in any case and also with an extension, which is why
    // nul.txt and COM1.backup are refused along with NUL. The rest are names the program keeps for
    // itself, dots at either end, and characters such as blanks, slashes and non-ASCII letters.
    for (const char* bad : {"", ".bot", "bot.", "a b", "Pricing", "NUL", "nul.txt", "COM1.backup", "lpt9", "wrenlow",
                            "USAGE", "caf\xc3\xa9", "a/b", "..", "con", "aux.x.y", "b\tc"}) {
        SCOPED_TRACE(bad);
        try {
            ConfigDirectory::validateBotId(bad);
            ADD_FAILURE() << "accepted";
        } catch (const UserError& failure) {
            EXPECT_EQ(std::string(failure.what()), std::string("Invalid or reserved bot identifier: ") + bad);
        }
    }
    // A null pointer is reported like any other bad id, with the word null in its place.
    EXPECT_EQ(messageOf([] { ConfigDirectory::validateBotId(nullptr); }), "Invalid or reserved bot identifier: null");
}

TEST(ConfigDirectoryTest, OpenMapsCommandLinePathToSettingsDirectory) {
    ScratchFolder temp;
    writeFile(temp / "existing.json", "{}");
    writeFile(temp / "plainfile", "{}");
    fs::create_directories(temp / "folder");
    fs::create_directories(temp / "folder.json");
    struct Case {
        std::string given;
        std::string expected;
    } cases[] = {
        {"missing.json", "missing.d"},      // legacy file name, whether or not it exists
        {"existing.json", "existing.d"},
        {"plainfile", "plainfile.d"},       // an existing regular file of any other name
        {"folder", "folder"},
        {"notyet", "notyet"},
        {"UPPER.JSON", "UPPER.JSON"},       // the suffix is case-sensitive
        {"folder.json", "folder.d"},
        {"a.json.json", "a.json.d"},
    };
    // One suffix is replaced and no more, so "a.json.json" gives "a.json.d". "plainfile" and
    // "notyet" differ only in that a regular file exists under the first name, which therefore
    // cannot be the folder itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        auto directory = ConfigDirectory::open(temp / c.given);
        EXPECT_EQ(directory->root(), temp / c.expected);
        EXPECT_TRUE(directory->root().is_absolute());
    }
    // A relative path is resolved against the current folder at once, so root() does not shift if
    // that changes later.
    auto relative = ConfigDirectory::open("some/where.json");
    EXPECT_EQ(relative->root(), fs::absolute("some/where.d"));
    // open() only works out the path; creating the folder is left to load().
    EXPECT_FALSE(fs::exists(temp / "missing.d"));
}

TEST(ConfigDirectoryTest, FirstStartCreatesOwnerOnlyDirectoryWithEmptyMaster) {
    ScratchFolder temp;
    ConfigDirectory directory(temp / "settings");
    Value settings = directory.load(std::nullopt);
    // "bots" is present in memory even when there are none, although the file holds just an empty
    // object.
    EXPECT_EQ(settings, (Value{{"bots", Value::object()}}));
    EXPECT_EQ(readFile(temp / "settings/wrenlow.json"), "{}\n");
    EXPECT_EQ(testing::permissions(temp / "settings"), 0700u);
    EXPECT_EQ(testing::permissions(temp / "settings/wrenlow.json"), 0600u);
}

TEST(ConfigDirectoryTest, InlineBotsMoveToOwnFilesWithOneTimeBackup) {
    ScratchFolder temp;
    const fs::path root = temp / "settings";
    Value ada{{"nickname", "ada"}, {"server", "irc.example.net"}};
    Value bob{{"nickname", "bob"}, {"port", 6697}};
    // Kept as text, because the backup has to match the old master byte for byte and not just by
    // value.
    const std::string oldMaster =
        withBots(Value{{"openAiKey", "sk-1"}, {"headless", true}}, Value{{"ada", ada}, {"Bob", bob}}).pretty();
    writeFile(root / "wrenlow.json", oldMaster);

    Value settings = ConfigDirectory(root).load(std::nullopt);
    EXPECT_EQ(settings.get("bots"), (Value{{"ada", ada}, {"Bob", bob}}));
    EXPECT_EQ(readFile(root / "wrenlow.json.bak"), oldMaster);
    EXPECT_EQ(testing::permissions(root / "wrenlow.json.bak"), 0600u);
    EXPECT_EQ(JsonFiles::read(root / "ada.json"), ada);
    EXPECT_EQ(JsonFiles::read(root / "Bob.json"), bob);
    // Once the bots have moved out, the master holds neither "bots" nor "headless"; the backup
    // still has both.
    EXPECT_EQ(JsonFiles::read(root / "wrenlow.json"), (Value{{"openAiKey", "sk-1"}}));
    for (const char* name : {"wrenlow.json", "ada.json", "Bob.json"}) {
        // Exactly one line break at the end of each file.
        std::string text = readFile(root / name);
        EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n")) << name;
    }

    // The next start finds the current layout and keeps the first backup as it was.
    writeFile(root / "wrenlow.json", withBots(Value{{"openAiKey", "sk-2"}}, Value{{"ada", ada}}).pretty());
    // The inline "ada" equals ada.json, so it is merged without a conflict, and Bob comes back
    // from his own file.
    ConfigDirectory second(root);
    Value again = second.load(std::nullopt);
    // Still the text with "sk-1": a second move must not replace the backup of the first.
    EXPECT_EQ(readFile(root / "wrenlow.json.bak"), oldMaster);
    EXPECT_EQ(again.get("bots"), (Value{{"ada", ada}, {"Bob", bob}}));
    EXPECT_EQ(second.botFiles(), (std::set<std::string>{"Bob", "ada"}));
}

TEST(ConfigDirectoryTest, LoadMergesBotFilesAndSkipsWhatIsNoBot) {
    ScratchFolder temp;
    const fs::path root = temp.path();
    Value bot{{"nickname", "bot"}};
    // This bot is both inline and in a file with equal content, and has to come out once.
    writeFile(root / "wrenlow.json", withBots(Value::object(), Value{{"bot", bot}}).dump());
    writeFile(root / "bot.json", bot.dump());
    writeFile(root / "zed.json", Value{{"nickname", "zed"}}.dump());
    // From here on the files are broken on purpose: load() would throw if it read one of them as a
    // bot. pricing.json has a reserved name, and the others do not end in ".json", which is
    // compared with case.
    writeFile(root / "pricing.json", "not even JSON");
    writeFile(root / "wrenlow.json.bak", "{");
    writeFile(root / ".zed.json123.tmp", "{");
    writeFile(root / "upper.JSON", "{");
    writeFile(root / "notes.txt", "{");

    ConfigDirectory directory(root);
    Value settings = directory.load(std::nullopt);
    EXPECT_EQ(settings.get("bots"), (Value{{"bot", bot}, {"zed", Value{{"nickname", "zed"}}}}));
    EXPECT_EQ(directory.botFiles(), (std::set<std::string>{"bot", "zed"}));
    EXPECT_EQ(readFile(root / "pricing.json"), "not even JSON");
}

TEST(ConfigDirectoryTest, InlineAndFileBotsEqualByValueLoad) {
    ScratchFolder temp;
    writeFile(temp / "wrenlow.json", R"({"bots": {"bot": {"port": 5, "tags": ["a"]}}})");
    // Compared by value, so the order of the keys and 5 against 5.0 make no difference.
    writeFile(temp / "bot.json", R"({"tags": ["a"], "port": 5.0})");
    ConfigDirectory directory(temp.path());
    EXPECT_NO_THROW(directory.load(std::nullopt));
    EXPECT_EQ(directory.botFiles(), (std::set<std::string>{"bot"}));
}

TEST(ConfigDirectoryTest, RefusedLoadChangesNoFile) {
    struct Case {
        const char* name;
        std::string master;
        std::map<std::string, std::string> botFiles;
        std::string message;  // empty: only the kind is checked
    } cases[] = {
        {"collision with file", R"({"bots": {"Bot": {}}})", {{"bot.json", "{}"}},
         "Bot identifiers collide on case-insensitive filesystems: bot"},
        {"collision inline", R"({"bots": {"ada": {}, "ADA": {}}})", {},
         "Bot identifiers collide on case-insensitive filesystems: ADA"},
        {"conflict", R"({"bots": {"bot": {"port": 1}}})", {{"bot.json", R"({"port": 2})"}},
         "Conflicting inline and file configuration for bot bot"},
        {"reserved file", "{}", {{"usage.json", "{}"}}, "Invalid or reserved bot identifier: usage"},
        {"invalid inline id", R"({"bots": {"a b": {}}})", {}, "Invalid or reserved bot identifier: a b"},
        {"broken master", R"({"openAiKey": "sk-secret")", {}, ""},
        {"broken bot file", R"({"bots": {}})", {{"x.json", "{\"password\": \"hunter2\""}}, ""},
        {"non-UTF-8 master", "{\"a\": \"\xff\"}", {}, ""},
        {"bots not an object", R"({"bots": ["ada"]})", {}, ""},
        {"old layout with bad channels", R"({"nickname": "ada", "channels": [1]})", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder temp;
        writeFile(temp / "wrenlow.json", c.master);
        for (const auto& [name, text] : c.botFiles) writeFile(temp / name, text);
        // Taken before the ConfigDirectory is made, so a change by its constructor would be
        // noticed as well.
        auto before = snapshot(temp.path());
        ConfigDirectory directory(temp.path());
        std::string message = messageOf([&] { directory.load(std::nullopt); });
        // For the cases without an expected text this is the check that the load failed at all.
        EXPECT_NE(message, "(no failure)");
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message);
        }
        // Some of the broken files contain a key or a password. A parse error must not quote them,
        // as its text may end up in logs or on the screen.
        EXPECT_EQ(message.find("secret"), std::string::npos);
        EXPECT_EQ(message.find("hunter2"), std::string::npos);
        EXPECT_EQ(snapshot(temp.path()), before);
    }
}

TEST(ConfigDirectoryTest, LegacyFileIsConvertedThenDeleted) {
    ScratchFolder temp;
    const fs::path legacy = temp / "old/wrenlow.json";
    // The old single-bot layout: the bot's keys stand beside the master's, and the nickname
    // becomes the bot's id.
    writeFile(legacy, R"({"nickname": "ada", "openAiKey": "sk-1", "channels": ["#a"]})");
    auto directory = ConfigDirectory::open(legacy);
    EXPECT_EQ(directory->root(), temp / "old/wrenlow.d");

    Value settings = directory->load(legacy);
    // The old file names no log folder, so load() fills in "wrenlow-logs" beside that file and
    // saves it in the new master.
    EXPECT_EQ(settings.getString("logPath"), (temp / "old/wrenlow-logs").string());
    EXPECT_EQ(settings.getString("openAiKey"), "sk-1");
    // A plain list of channels turns into an object keyed by channel, each with "join" set to
    // true.
    EXPECT_EQ(settings.get("bots").get("ada").get("channels"), (Value{{"#a", Value{{"join", true}}}}));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(JsonFiles::read(directory->root() / "wrenlow.json").getString("logPath"),
              (temp / "old/wrenlow-logs").string());
    EXPECT_TRUE(fs::exists(directory->root() / "ada.json"));
    // The backup belongs to the move of inline bots; a converted legacy file leaves none.
    EXPECT_FALSE(fs::exists(directory->root() / "wrenlow.json.bak"));

    // Later starts map the same path to the same directory and ignore a new legacy file.
    writeFile(legacy, R"({"nickname": "eve", "logPath": "/elsewhere"})");
    auto later = ConfigDirectory::open(legacy);
    EXPECT_EQ(later->root(), directory->root());
    Value reloaded = later->load(legacy);
    EXPECT_FALSE(reloaded.get("bots").has("eve"));
    // The file is deleted only after a conversion, and this time there was none.
    EXPECT_TRUE(fs::exists(legacy));
}

TEST(ConfigDirectoryTest, LegacyFileKeepsItsOwnLogPath) {
    ScratchFolder temp;
    writeFile(temp / "legacy.json", R"({"nickname": "ada", "logPath": "/var/log/ada"})");
    // A path that the legacy file sets itself wins over the default beside it.
    Value settings = ConfigDirectory(temp / "legacy.d").load(temp / "legacy.json");
    EXPECT_EQ(settings.getString("logPath"), "/var/log/ada");
}

// A directory that has loaded and saved one bot "ada".
class SavedBotTest : public ::testing::Test {
protected:
    // After the load and the save, ada.json exists and belongs to this object, so the tests start
    // with one known bot file.
    void SetUp() override {
        settings = directory.load(std::nullopt);
        settings.get("bots").put("ada", Value{{"nickname", "ada"}});
        directory.save(settings);
    }

    // Must stay above directory, which is built from its path; members are initialised in the
    // order of their declaration.
    ScratchFolder temp;
    ConfigDirectory directory{temp.path()};
    Value settings;
};

TEST_F(SavedBotTest, SaveRefusesForeignDifferentFileBeforeAnyWrite) {

    // Appears after the load, so the directory does not count it as its own.
    writeFile(temp / "zed.json", R"({"nickname": "someone else"})");
    Value changed = settings;
    // The bot ada and the key change too. If the conflict were found only halfway through the
    // writes, the snapshot would show it.
    changed.get("bots").put("ada", Value{{"nickname", "ada2"}});
    changed.get("bots").put("zed", Value{{"nickname", "zed"}});
    changed.put("openAiKey", "sk-new");
    auto before = snapshot(temp.path());
    EXPECT_EQ(messageOf([&] { directory.save(changed); }),
              "Refusing to overwrite existing bot configuration: " + (temp / "zed.json").string());
    EXPECT_EQ(snapshot(temp.path()), before);

    // Equal content is no conflict, and the file counts as ours afterwards.
    changed.get("bots").put("zed", Value{{"nickname", "someone else"}});
    directory.save(changed);
    EXPECT_EQ(JsonFiles::read(temp / "ada.json"), (Value{{"nickname", "ada2"}}));
    // Now a known file, which later saves may overwrite or delete.
    EXPECT_TRUE(directory.botFiles().count("zed"));
}

TEST_F(SavedBotTest, RefusedSaveChangesNoFile) {
    writeFile(temp / "broken.json.d/ignored", "");  // not a bot file
    // The name is valid, so this save can be refused only by looking at what lies at the target
    // path.
    fs::create_directories(temp / "dir.json");       // a folder where a bot file would go

    // In order: ids that differ just in case, a reserved id, a folder at the target, "bots" of the
    // wrong type, and no "bots" at all. The first three also give ada new content, so a partial
    // save would show in ada.json.
    const Value cases[] = {
        withBots(Value::object(), Value{{"ada", Value::object()}, {"Ada", Value::object()}}),
        withBots(Value::object(), Value{{"ada", Value::object()}, {"nul", Value::object()}}),
        withBots(Value::object(), Value{{"ada", Value::object()}, {"dir", Value::object()}}),
        withBots(Value::object(), Value("not an object")),
        Value{{"openAiKey", "sk"}},
    };
    for (const Value& refused : cases) {
        SCOPED_TRACE(refused.dump());
        auto before = snapshot(temp.path());
        EXPECT_ANY_THROW(directory.save(refused));
        EXPECT_EQ(snapshot(temp.path()), before);
        // The record of known files must survive a refusal too, or the next save would misjudge
        // which files it may touch.
        EXPECT_EQ(directory.botFiles(), (std::set<std::string>{"ada"}));
    }
}

TEST(ConfigDirectoryTest, SaveDeletesOnlyBotFilesItKnows) {
    ScratchFolder temp;
    writeFile(temp / "ada.json", R"({"nickname": "ada"})");
    ConfigDirectory directory(temp.path());
    Value settings = directory.load(std::nullopt);
    writeFile(temp / "stranger.json", "{}");  // appeared after load: not ours

    // Taking a bot out of the settings is the request to delete its file; save() finds the files
    // to delete by comparing with the ones it knows.
    settings.get("bots").remove("ada");
    directory.save(settings);
    EXPECT_FALSE(fs::exists(temp / "ada.json"));
    EXPECT_TRUE(fs::exists(temp / "stranger.json"));
    EXPECT_TRUE(directory.botFiles().empty());

    // A file that is already gone is no error.
    settings.get("bots").put("bob", Value::object());
    directory.save(settings);
    // Removed behind the directory's back, while bob still counts as known.
    fs::remove(temp / "bob.json");
    settings.get("bots").remove("bob");
    EXPECT_NO_THROW(directory.save(settings));
}

TEST(ConfigDirectoryTest, SaveMasterWritesNeitherBotsNorHeadless) {
    ScratchFolder temp;
    ConfigDirectory directory(temp.path());
    // Unlike save(), this accepts settings with bots and passes over them, so the master can be
    // written without touching a bot file.
    directory.saveMaster(withBots(Value{{"headless", true}, {"guiMode", true}, {"apiPort", 8080}},
                                  Value{{"ada", Value::object()}}));
    EXPECT_EQ(JsonFiles::read(temp / "wrenlow.json"), (Value{{"guiMode", true}, {"apiPort", 8080}}));
    EXPECT_FALSE(fs::exists(temp / "ada.json"));
}

}  // namespace
}  // namespace wrenlow
