/*
 * Checks JsonFiles::write, writeIfChanged and read against real files, with a scratch folder of
 * its own for each test. Beyond return values, the tests look at file bytes, permission bits,
 * inode numbers and stray .tmp files, which together show that a write replaces its target as a
 * whole or not at all. Failures must arrive as IoError, and their report must not repeat the
 * file's content. The last two tests add real concurrency: four threads writing side by side, and
 * a forked child killed at random moments while the parent reads what it left behind.
 */
#include "shell/Errors.h"
#include "shell/JsonFiles.h"

#include "FileState.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
    return names;
}

TEST(JsonFilesTest, WritesPrettyTextWithOneClosingLineFeedOwnerOnly) {
    ScratchFolder temp;
    // Neither new nor deeper exists yet, so the write has to create both levels, and both modes
    // are checked below.
    fs::path file = temp / "new/deeper/settings.json";
    JsonFiles::write(file, json::Value{{"nickname", "ada"}, {"channels", json::Value::object()}});

    std::string text = readFile(file);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(text, (json::Value{{"nickname", "ada"}, {"channels", json::Value::object()}}.pretty() + "\n"));
    EXPECT_NE(text.find("\n  \"nickname\""), std::string::npos) << text;
    EXPECT_FALSE(text.ends_with("\n\n"));
    EXPECT_EQ(testing::permissions(file), 0600u);
    EXPECT_EQ(testing::permissions(temp / "new"), 0700u);
    EXPECT_EQ(testing::permissions(temp / "new/deeper"), 0700u);
    EXPECT_TRUE(leftovers(file.parent_path()).empty());

    EXPECT_EQ(JsonFiles::read(file), json::Value::parse(text));
}

TEST(JsonFilesTest, ReplacesExistingFileAndKeepsOwnerOnlyMode) {
    ScratchFolder temp;
    fs::path file = temp / "a.json";
    // Starts from a file that others may read, so the 0600 at the end shows that a write does not
    // carry over the old mode.
    writeFile(file, "{\"old\": true}\n");
    ::chmod(file.c_str(), 0644);
    JsonFiles::write(file, json::Value{{"new", 1}});
    EXPECT_EQ(JsonFiles::read(file), (json::Value{{"new", 1}}));
    EXPECT_EQ(testing::permissions(file), 0600u);
}

// Unchanged content is left alone (same inode); other content, another mode or
// a hand-edited file is replaced.
TEST(JsonFilesTest, WriteIfChangedSkipsOnlyTheIdenticalOwnerOnlyFile) {
    ScratchFolder temp;
    fs::path file = temp / "bot.json";
    json::Value value{{"nickname", "ada"}};
    // The inode number tells a file left in place from a new one with the same bytes, which
    // comparing content could not.
    auto inode = [&] {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    };

    EXPECT_TRUE(JsonFiles::writeIfChanged(file, value));
    auto first = inode();
    EXPECT_FALSE(JsonFiles::writeIfChanged(file, value));
    EXPECT_EQ(inode(), first);

    EXPECT_TRUE(JsonFiles::writeIfChanged(file, json::Value{{"nickname", "bob"}}));
    EXPECT_EQ(readFile(file), (json::Value{{"nickname", "bob"}}.pretty() + "\n"));

    writeFile(file, json::Value{{"nickname", "ada"}}.pretty());   // same object, no closing line feed
    ::chmod(file.c_str(), 0600);
    // Parsed, both texts give the same object. Only the missing line feed differs, so the
    // comparison has to be of bytes and not of values.
    EXPECT_TRUE(JsonFiles::writeIfChanged(file, value));
    EXPECT_EQ(readFile(file), value.pretty() + "\n");

    ::chmod(file.c_str(), 0644);
    // The bytes match this time, so the 0644 alone has to cause the write.
    EXPECT_TRUE(JsonFiles::writeIfChanged(file, value));
    EXPECT_EQ(testing::permissions(file), 0600u);
}

TEST(JsonFilesTest, FailedWriteLeavesTargetAndNoTemporaryFile) {
    ScratchFolder temp;
    // The target is a folder: the replacing move fails after the temporary file was written.
    fs::create_directories(temp / "target.json/inside");
    EXPECT_THROW(JsonFiles::write(temp / "target.json", json::Value{{"a", 1}}), IoError);
    // The inner folder shows that the target was not cleared away to make room for the file.
    EXPECT_TRUE(fs::is_directory(temp / "target.json/inside"));
    EXPECT_TRUE(leftovers(temp.path()).empty());

    // A file where a folder must be: nothing can be created at all.
    writeFile(temp / "plain", "x");
    EXPECT_THROW(JsonFiles::write(temp / "plain/child.json", json::Value{{"a", 1}}), IoError);
    EXPECT_EQ(readFile(temp / "plain"), "x");
}

TEST(JsonFilesTest, ReadRefusesWhatIsNotOneUtf8JsonObject) {
    ScratchFolder temp;
    // The first row breaks off after a comma, while array.json and text.json are valid JSON whose
    // top value is no object. In latin1.json the byte E9 would have to start a three-byte UTF-8
    // sequence, but a quote follows it.
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;  // start of the message
        bool nested;
    } cases[] = {
        {"broken.json", "{\"openAiKey\": \"sk-secret\",", "Invalid JSON in ", true},
        {"array.json", "[1, 2]", "Invalid JSON in ", true},
        {"text.json", "\"sk-secret\"", "Invalid JSON in ", true},
        {"empty.json", "", "Invalid JSON in ", true},
        {"latin1.json", "{\"name\": \"caf\xe9\"}", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = temp / c.name;
        writeFile(file, c.bytes);
        try {
            JsonFiles::read(file);
            // Reached only if read does not throw. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "read succeeded";
        } catch (const IoError& failure) {
            std::string message = failure.what();
            EXPECT_TRUE(message.starts_with(c.expected)) << message;
            if (c.nested) {
                EXPECT_EQ(message, std::string("Invalid JSON in ") + file.string());
                EXPECT_NE(exceptionReport(failure).find("Caused by: "), std::string::npos);
            }
            // Two rows hold this text in their bytes, so a parser error quoting its input would
            // show here, even as a nested cause.
            EXPECT_EQ(exceptionReport(failure).find("sk-secret"), std::string::npos);
        }
    }
    EXPECT_THROW(JsonFiles::read(temp / "missing.json"), IoError);
    EXPECT_THROW(JsonFiles::read(temp.path()), IoError);
}

TEST(JsonFilesTest, ConcurrentWritersOfOneFolderNeverShareTemporaryFiles) {
    ScratchFolder temp;
    std::vector<std::thread> writers;
    // Each thread has a target of its own, f0.json to f3.json, so what they could collide on is a
    // temporary name in the shared folder.
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back([&, writer] {
            for (int round = 0; round < 20; ++round)
                JsonFiles::write(temp / ("f" + std::to_string(writer) + ".json"), json::Value{{"round", round}});
        });
    for (auto& thread : writers) thread.join();
    for (int writer = 0; writer < 4; ++writer)
        EXPECT_EQ(JsonFiles::read(temp / ("f" + std::to_string(writer) + ".json")), (json::Value{{"round", 19}}));
    EXPECT_TRUE(leftovers(temp.path()).empty());
}

// A writer killed at any moment leaves the old or the new content, never a
// truncated or empty file.
TEST(JsonFilesTest, KilledWriterLeavesOldOrNewContent) {
    ScratchFolder temp;
    fs::path file = temp / "bots.json";
    json::Value first = json::Value::object();
    json::Value second = json::Value::object();
    for (int bot = 0; bot < 50; ++bot) {
        // The padding makes the two contents differ in size by at least 50 * 200 = 10000 bytes, so
        // writing the shorter one over the longer in place could leave a tail that does not parse.
        first.put("bot" + std::to_string(bot), json::Value{{"nickname", "first"}, {"padding", std::string(200, 'a')}});
        second.put("bot" + std::to_string(bot), json::Value{{"nickname", "second"}});
    }
    JsonFiles::write(file, first);

    // The fixed seed repeats the delays from run to run; where a kill lands still depends on
    // scheduling.
    std::mt19937 random(12345);
    // The deadline only bounds a badly loaded machine; normally the 40 kills
    // take well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int kills = 0;
    while (kills < 40 && std::chrono::steady_clock::now() < deadline) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Round 0 writes second, as first is already in the file at the start. The child never
            // leaves this loop except by a signal or _exit, so it cannot run on into the parent's
            // part of the test.
            for (int round = 0;; ++round) {
                try {
                    JsonFiles::write(file, round % 2 ? first : second);
                } catch (...) {
                    ::_exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that ended through _exit(3) counts as exited and not as signalled, which tells a
        // failed write from the kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        ++kills;

        // A truncated or empty file already makes this read throw.
        json::Value content = JsonFiles::read(file);
        ASSERT_TRUE(content == first || content == second) << "after kill " << kills;
    }
    EXPECT_GE(kills, 5);
}

}  // namespace
}  // namespace wrenlow
