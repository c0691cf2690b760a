/*
 * Drives ProcessLogs and checks what ends up on disk below a scratch logs folder. The folder is a
 * setting shared by the whole process, so the fixture sets it before a test and unsets it
 * afterwards. Stamps of real appends change from run to run, so withoutStamps turns them into a
 * fixed mark before whole texts are compared, while formatLogLine is checked with fixed times and
 * zones. The tests cover names and links leading out of the folder, logs moved or removed between
 * appends, threads sharing one log, and the layout of exception reports.
 */
#include "shell/Errors.h"
#include "shell/ProcessLogs.h"

#include "support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <ctime>
#include <thread>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::ScratchFolder;

// The text with every time stamp "[HH:mm:ss yyyy-MM-dd] " at a line start replaced by "[T] ".
std::string withoutStamps(const std::string& text) {
    // A 0 stands for any digit and every other character for itself, 22 characters in all. Only
    // the form counts, so "[99:99:99 0000-99-99] " would match as well.
    static constexpr std::string_view shape = "[00:00:00 0000-00-00] ";
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        // With fewer than 22 characters left the loop below does not run, which keeps text[at + i]
        // within bounds.
        bool stamped = text.size() - at >= shape.size();
        for (std::size_t i = 0; stamped && i < shape.size(); ++i)
            stamped = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(text[at + i])) != 0 : text[at + i] == shape[i];
        if (stamped) {
            result += "[T] ";
            at += shape.size();
        }
        std::size_t end = text.find('\n', at);
        // The line feed is taken along so that the next round begins at a line start. A last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        result.append(text, at, end - at);
        at = end;
    }
    return result;
}

// The folder logs does not exist when a test begins; the appends or the test itself must create
// it. TearDown runs before temp is destroyed, so the setting does not outlive the folder's owner.
class ProcessLogsTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessLogs::setLogsFolder(temp / "logs"); }
    void TearDown() override { ProcessLogs::setLogsFolder({}); }

    std::string logged(const std::string& name) { return readFile(temp / "logs" / name); }

    ScratchFolder temp;
};

// timegm reads the fields as UTC whatever TZ says, unlike mktime, so the instants stay put when a
// test changes the zone. Years count from 1900 and months from 0: 2024-03-05 is stored as 124, 2,
// 5.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return std::chrono::system_clock::from_time_t(::timegm(&fields));
}

TEST(ProcessLogsFormatTest, LineIsLocalTimeStampTextAndLineFeed) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(ProcessLogs::formatLogLine(utc(2024, 3, 5, 7, 8, 9), "hello"), "[07:08:09 2024-03-05] hello\n");
    EXPECT_EQ(ProcessLogs::formatLogLine(utc(2023, 12, 31, 23, 59, 59), ""), "[23:59:59 2023-12-31] \n");
    // Only the start of the text gets a stamp; the inner line feed passes through unchanged.
    EXPECT_EQ(ProcessLogs::formatLogLine(utc(2024, 1, 1, 0, 0, 0), "a\nb"), "[00:00:00 2024-01-01] a\nb\n");
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Berlin is two hours ahead of UTC in July, so 22:30 on the 1st becomes 00:30 on the 2nd. The
    // date has to come from local time too, not just the hour.
    EXPECT_EQ(ProcessLogs::formatLogLine(utc(2024, 7, 1, 22, 30, 0), "x"), "[00:30:00 2024-07-02] x\n");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(ProcessLogsTest, FirstAppendCreatesFolderAndFile) {
    ProcessLogs::logAppend("b1/#chan.log", "ada: hello");
    EXPECT_EQ(withoutStamps(logged("b1/#chan.log")), "[T] ada: hello\n");

    ProcessLogs::logAppend("b1/#chan.log", "first\nsecond");
    EXPECT_EQ(withoutStamps(logged("b1/#chan.log")), "[T] ada: hello\n[T] first\nsecond\n");
}

TEST_F(ProcessLogsTest, NamesLeavingTheLogsFolderAreDropped) {
    fs::create_directories(temp / "logs/b1");
    // Not all of these lead outside: a/b/c.log, b1//x.log and ./x.log would resolve to places
    // inside the logs folder and are refused all the same.
    for (const char* name : {"../escape.log", "..", ".", "b1/../../escape.log", "b1/..", "a/b/c.log", "/abs.log",
                             "", "b1/", "/", "b1//x.log", "./x.log"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ProcessLogs::logFilePath(name));
        ProcessLogs::logAppend(name, "x");
    }
    // The explicit length keeps the NUL inside the view: 3 + 1 + 4 = 8 characters. Built from the
    // bare literal, the view would stop after "nul".
    ProcessLogs::logAppend(std::string_view("nul\0.log", 8), "x");
    EXPECT_FALSE(fs::exists(temp / "escape.log"));
    EXPECT_FALSE(fs::exists(temp / "abs.log"));
    EXPECT_FALSE(fs::exists("/abs.log"));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(temp / "logs"), {}), 1);  // only "b1"

    // A backslash is an ordinary character in a POSIX file name, so it neither separates folders
    // nor gets the name refused.
    EXPECT_EQ(ProcessLogs::logFilePath("b1/#a\\b.log"), temp / "logs/b1/#a\\b.log");
}

TEST_F(ProcessLogsTest, SymbolicLinksOutOfTheFolderAreNotFollowed) {
    fs::create_directories(temp / "outside");
    fs::create_directories(temp / "logs/b1");
    fs::create_directory_symlink(temp / "outside", temp / "logs/linked");
    // The target exists beforehand, so following the file link would show as added bytes, and
    // following the folder link as a new x.log.
    test::writeFile(temp / "outside/target.log", "");
    fs::create_symlink(temp / "outside/target.log", temp / "logs/b1/link.log");

    ProcessLogs::logAppend("linked/x.log", "x");
    ProcessLogs::logAppend("b1/link.log", "x");
    EXPECT_FALSE(fs::exists(temp / "outside/x.log"));
    EXPECT_EQ(readFile(temp / "outside/target.log"), "");
}

TEST_F(ProcessLogsTest, AppendToAFolderIsLostQuietly) {
    fs::create_directories(temp / "logs/b1/#chan.log");
    ProcessLogs::logAppend("b1/#chan.log", "lost");
    EXPECT_TRUE(fs::is_directory(temp / "logs/b1/#chan.log"));
    test::writeFile(temp / "logs/blocked", "");
    ProcessLogs::logAppend("blocked/x.log", "lost");  // a file where the folder must be
    // The two lost lines before must not keep later ones from being written.
    ProcessLogs::logAppend("b1/other.log", "kept");
    EXPECT_THAT(logged("b1/other.log"), ::testing::EndsWith("] kept\n"));
}

// Uses lstat, so a link would be reported with its own mode and not its target's. A missing path
// gives 0, which fails the checks below.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST_F(ProcessLogsTest, LogsAreReadableByTheOwnerOnly) {
    ProcessLogs::logAppend("b1/alice.log", "a private line");
    ProcessLogs::logAppend("exceptions.log", "x");
    EXPECT_EQ(modeOf(temp / "logs"), 0700u);
    EXPECT_EQ(modeOf(temp / "logs/b1"), 0700u);
    EXPECT_EQ(modeOf(temp / "logs/b1/alice.log"), 0600u);
    EXPECT_EQ(modeOf(temp / "logs/exceptions.log"), 0600u);
}

// Files stay open between appends; each append still goes to whatever the
// name means now.
TEST_F(ProcessLogsTest, ARemovedRenamedOrReplacedLogIsWrittenUnderItsNameAgain) {
    ProcessLogs::logAppend("b1/#c.log", "one");
    fs::remove(temp / "logs/b1/#c.log");
    // Writing through a descriptor still open on the removed file would succeed, yet the line
    // would be gone once that descriptor closes.
    ProcessLogs::logAppend("b1/#c.log", "two");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] two\n");

    fs::rename(temp / "logs/b1/#c.log", temp / "logs/b1/#c.log.1");   // rotated aside
    // A rename does not disturb an open file, so a stale descriptor would put this line into
    // #c.log.1.
    ProcessLogs::logAppend("b1/#c.log", "three");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] three\n");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log.1")), "[T] two\n");

    fs::remove_all(temp / "logs/b1");   // the whole folder goes
    ProcessLogs::logAppend("b1/#c.log", "four");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] four\n");

    // A folder swapped for a link to elsewhere while its files are open is not followed.
    fs::create_directories(temp / "outside");
    fs::remove_all(temp / "logs/b1");
    fs::create_directory_symlink(temp / "outside", temp / "logs/b1");
    ProcessLogs::logAppend("b1/#c.log", "five");
    EXPECT_FALSE(fs::exists(temp / "outside/#c.log"));

    ProcessLogs::closeLogFiles("b1");
    // Removes the link itself, not the folder it points to, so that b1 can become a real folder
    // again.
    fs::remove(temp / "logs/b1");
    ProcessLogs::logAppend("b1/#c.log", "six");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] six\n");
}

// A folder on the way renamed while its files are open: the next line goes
// to the configured path, in a fresh folder, and the moved files keep theirs.
TEST_F(ProcessLogsTest, ARenamedFolderIsLeftAndItsPathWrittenAgain) {
    ProcessLogs::logAppend("b1/#c.log", "one");
    ProcessLogs::logAppend("exceptions.log", "one");
    fs::rename(temp / "logs/b1", temp / "logs/b1.old");
    // An open descriptor follows its folder to b1.old, so this line reaches logs/b1 only if the
    // path is looked up anew.
    ProcessLogs::logAppend("b1/#c.log", "two");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] two\n");
    EXPECT_EQ(withoutStamps(logged("b1.old/#c.log")), "[T] one\n");

    // Now the top folder moves and takes along both the subfolder and the log lying directly in
    // it.
    fs::rename(temp / "logs", temp / "logs.old");
    ProcessLogs::logAppend("b1/#c.log", "three");
    ProcessLogs::logAppend("exceptions.log", "three");
    EXPECT_EQ(withoutStamps(logged("b1/#c.log")), "[T] three\n");
    EXPECT_EQ(withoutStamps(logged("exceptions.log")), "[T] three\n");
    EXPECT_EQ(withoutStamps(readFile(temp / "logs.old/b1/#c.log")), "[T] two\n");
    // Nothing was appended to this log between the two renames, hence "one" here but "two" in the
    // other.
    EXPECT_EQ(withoutStamps(readFile(temp / "logs.old/exceptions.log")), "[T] one\n");
}

TEST_F(ProcessLogsTest, UnsetFolderDropsLines) {
    ProcessLogs::setLogsFolder({});
    EXPECT_NO_THROW(ProcessLogs::logAppend("x.log", "x"));
    // Dropping a line must not even create the folder that SetUp had configured.
    EXPECT_FALSE(fs::exists(temp / "logs"));
}

TEST_F(ProcessLogsTest, ConcurrentAppendsNeverInterleave) {
    // Being constexpr, it can be used in the lambda without a capture.
    constexpr int linesPerThread = 300;
    // Each thread repeats a single letter, so a line that mixes letters or has the wrong length
    // gives away two appends running into each other.
    const std::string texts[] = {std::string(5000, 'a'), std::string(5000, 'b')};
    std::vector<std::thread> threads;
    // The reference matters: the threads capture text, which must mean an element of texts and not
    // a copy that ends with the loop round.
    for (const std::string& text : texts)
        threads.emplace_back([&text] {
            for (int line = 0; line < linesPerThread; ++line) ProcessLogs::logAppend("b1/shared.log", text);
        });
    for (auto& thread : threads) thread.join();

    std::istringstream lines(withoutStamps(logged("b1/shared.log")));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(line == "[T] " + texts[0] || line == "[T] " + texts[1]) << "line " << count;
    // Two threads with 300 lines each make 600, so a lost line fails the test even if the others
    // are whole.
    EXPECT_EQ(count, 2 * linesPerThread);
}

TEST_F(ProcessLogsTest, ExceptionReportHasMessageKindCausesAndEmptyLine) {
    try {
        try {
            throw std::runtime_error("disk on fire");
        } catch (...) {
            // Keeps the runtime_error inside the new IoError, which is where the "Caused by" line
            // of the report comes from.
            std::throw_with_nested(IoError("Unable to save bot configuration"));
        }
    } catch (const std::exception& failure) {
        ProcessLogs::log(failure);
        // current_exception refers to the failure only while its handler runs. The prefix shows up
        // in the stamped line alone and not in the report below it.
        ProcessLogs::log("Connect Failure - ", std::current_exception());
    }
    ProcessLogs::log(std::make_exception_ptr(std::runtime_error("")));

    // Kinds are the full type names, outermost exception first, and the second line feed gives the
    // closing empty line.
    const std::string report =
        "wrenlow::IoError: Unable to save bot configuration\nCaused by: std::runtime_error: disk on fire\n\n";
    EXPECT_EQ(withoutStamps(logged("exceptions.log")),
              "[T] Unable to save bot configuration\n" + report + "[T] Connect Failure - Unable to save bot configuration\n" +
                  report + "[T] null\nstd::runtime_error: null\n\n");
}

TEST_F(ProcessLogsTest, BotReportGoesToItsOwnFolder) {
    // The caller names the log here, so the shared exceptions.log is not even created.
    ProcessLogs::logTo("b1/exceptions.log", "", std::make_exception_ptr(UserError("bad")));
    EXPECT_THAT(logged("b1/exceptions.log"), ::testing::EndsWith("] bad\nwrenlow::UserError: bad\n\n"));
    EXPECT_FALSE(fs::exists(temp / "logs/exceptions.log"));
}

}  // namespace
}  // namespace wrenlow
