// The built program, started the way an operator starts it.
#include "support/ChildProcess.h"

#include "http/HttpClient.h"
#include "json/Value.h"
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

// Starts the built program as a child process and judges it from outside, by its exit status, its
// two output streams and the files it leaves behind. Tests lay out files first, start the program
// through run() or runHeadless(), which return once it has ended, and then compare. Where a
// process has to stay up, the test holds a ChildProcess itself and ends it with kill(). GoogleTest
// builds a new fixture, and so a new scratch folder, for each test, so only starts within one test
// see each other's files.
class StartupTest : public ::testing::Test {
protected:
    // Only the home folder is made in advance. cfg() and logs() are mere paths, so a test can tell
    // whether the program created them.
    StartupTest() { fs::create_directories(home()); }

    fs::path home() const { return scratch / "home"; }
    fs::path cfg() const { return scratch / "cfg"; }
    fs::path logs() const { return scratch / "logs"; }

    // HOME points into the scratch folder, which keeps the program away from the settings of
    // whoever runs the tests.
    ChildResult run(const std::vector<std::string>& arguments) {
        ChildResult result = runChild(wrenlowBinary(), arguments, scratch.path(), {{"HOME", home().string()}});
        // ASSERT_FALSE cannot be used in a function that returns a value, so a timeout is recorded
        // here and the caller's checks still run on the result.
        EXPECT_FALSE(result.timedOut) << "the program did not end";
        return result;
    }
    // The usual start: settings and logs in the scratch folder, headless.
    ChildResult runHeadless(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"-f", cfg().string(), "-l", logs().string(), "-h"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments);
    }

    // Members are built before the constructor body runs, so home() may already use it there.
    ScratchFolder scratch;
};

// Where nothing else may be printed, this is compared with the whole of stderr, so the newline
// counts and an additional line fails the test.
constexpr const char* missingKey = "No OpenAI Key in config file!\n";

TEST_F(StartupTest, HelpIsPrintedBeforeAnythingIsTouched) {
    // Help is asked for alone, after options that would otherwise start the program, and inside a
    // cluster: "-g?" has to be read as -g and -?.
    const std::vector<std::vector<std::string>> cases = {
        {"-?"},
        {"--help"},
        {"-f", cfg().string(), "-l", logs().string(), "-?"},
        {"-h", "-g", "-?"},
        {"-g?"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const ChildResult result = run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out,
                  "usage: wrenlow [-?] [-f <arg>] [-g] [-h] [-l <arg>]\n"
                  "Wrenlow: An IRC Bot for chatGPT\n"
                  " -?,--help               Shows help\n"
                  " -f,--config <arg>       Specify a config directory (or legacy .json file)\n"
                  " -g,--gui                Turn on GUI mode\n"
                  " -h,--headless           Turn on Headless mode\n"
                  " -l,--log-output <arg>   Specify log output path\n");
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(fs::exists(cfg()));
        EXPECT_FALSE(fs::exists(logs()));
        // Some cases name no settings folder, so the place below home has to stay untouched as
        // well.
        EXPECT_FALSE(fs::exists(home() / ".wrenlow"));
    }
}

TEST_F(StartupTest, CommandLineErrorsEndWithStatusOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The whole line is parsed before help is acted on, so -x is an error on either side of -?.
    // The message for a cluster quotes all of it ("-hx"), the one for --config names the short
    // option f, and an option that follows -f is not taken as its value.
    const std::vector<Case> cases = {
        {{"-?", "-x"}, "Unrecognized option: -x"},
        {{"-x", "-?"}, "Unrecognized option: -x"},
        {{"--bogus"}, "Unrecognized option: --bogus"},
        {{"-hx"}, "Unrecognized option: -hx"},
        {{"-f"}, "Missing argument for option: f"},
        {{"--config"}, "Missing argument for option: f"},
        {{"-f", "-h"}, "Missing argument for option: f"},
        {{"-h", "-l"}, "Missing argument for option: l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ChildResult result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(home() / ".wrenlow"));
    }
}

TEST_F(StartupTest, FirstHeadlessStartWithoutKeyWritesTheFilesAndEndsWithZero) {
    const ChildResult result = runHeadless();
    // A missing key is reported on stderr but is no failure: the status is 0, while a start that
    // cannot read its files ends with 1.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, missingKey);
    // "-h" never reaches the master file.
    EXPECT_EQ(readFile(cfg() / "wrenlow.json"), "{}\n");
    const json::Value pricing = json::Value::parse(readFile(cfg() / "pricing.json"));
    // The count follows the price list that the program writes into a new folder, so it changes
    // when a model is added there or dropped.
    EXPECT_EQ(pricing.getObject("models").size(), 5u);
    EXPECT_TRUE(json::Value::parse(readFile(logs() / "usage.json")).isObject());
    EXPECT_FALSE(fs::exists(cfg() / "wrenlow-logs"));
}

TEST_F(StartupTest, HeadlessInTheMasterFileAndAnEmptyKey) {
    // A hand-written "headless" starts headless; an empty key is a key.
    writeFile(cfg() / "wrenlow.json", R"({"headless": true})");
    // There is no -h here, so the headless start can come only from the file.
    ChildResult result = run({"-f", cfg().string(), "-l", logs().string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, missingKey);

    const int port = freeTcpPort();
    // The key is present but empty, where the start before had none at all. The port is appended
    // outside the raw string as bare digits, which makes it a JSON number.
    writeFile(cfg() / "wrenlow.json", R"({"openAiKey": "", "apiServer": true, "apiPassword": "pw", "apiPort": )" +
                                          std::to_string(port) + "}");
    // run() waits for the program to end, and this one keeps running, so the process is held
    // directly.
    ChildProcess running(wrenlowBinary(), {"-f", cfg().string(), "-l", logs().string(), "-h"}, scratch.path(),
                         {{"HOME", home().string()}});
    // Running with a key: the web server answers until we end the process.
    http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.connectTimeout = std::chrono::seconds(2);
    request.totalTimeout = std::chrono::seconds(5);
    std::optional<http::Response> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Attempts fail with HttpError until the server listens, and each failure is followed by a
    // short sleep. The deadline is checked only between attempts, so the last one can pass it by
    // its own total timeout.
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        try {
            answer = http::HttpClient::send(request);
        } catch (const http::HttpError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The process is ended before anything is asserted, because its stderr, which the checks below
    // use, comes with the result of kill().
    result = running.kill();
    ASSERT_TRUE(answer) << result.err;
    // The request carries no password, so a refusal serves as well as a page: what counts is that
    // the server answers.
    EXPECT_GE(answer->status, 200);
    EXPECT_EQ(result.err.find("No OpenAI Key"), std::string::npos);
}

TEST_F(StartupTest, ConfigFolderIgnoresTheLegacyFileInHome) {
    const std::string legacy = R"({"nickname": "homebot", "server": "irc.example.net"})";
    writeFile(home() / ".wrenlow.json", legacy);
    const ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(home() / ".wrenlow.json"), legacy);
    // A converted legacy file would leave a bot file named after its nickname, as oldbot.json in
    // the next test.
    EXPECT_FALSE(fs::exists(cfg() / "homebot.json"));
    EXPECT_FALSE(fs::exists(home() / ".wrenlow"));
}

TEST_F(StartupTest, LegacyJsonFileMovesIntoItsSiblingFolder) {
    // One flat file is split in two: apiPort goes to the master file x.d/wrenlow.json, and the
    // bot's own settings go to x.d/oldbot.json, named after the nickname.
    writeFile(scratch / "x.json",
              R"({"nickname": "oldbot", "server": "irc.example.net", "enabled": false, "apiPort": 7000,
                  "channels": ["#a"], "channelKeys": {"#a": "k"}})");
    const ChildResult result = run({"-f", (scratch / "x.json").string(), "-l", logs().string(), "-h"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, missingKey);
    EXPECT_FALSE(fs::exists(scratch / "x.json"));
    const json::Value master = json::Value::parse(readFile(scratch / "x.d" / "wrenlow.json"));
    // The legacy layout kept its logs beside the legacy file, and still does.
    EXPECT_EQ(master, json::Value({{"apiPort", 7000}, {"logPath", (scratch / "wrenlow-logs").string()}}));
    const json::Value bot = json::Value::parse(readFile(scratch / "x.d" / "oldbot.json"));
    // The channel list and the separate key map become one object: "#a" from the list gives
    // "join": true, and its entry in channelKeys gives "key": "k".
    EXPECT_EQ(bot.get("channels"), json::Value({{"#a", json::Value({{"join", true}, {"key", "k"}})}}));
}

TEST_F(StartupTest, OtherFilesAreNeverReadAsSettings) {
    // "x.JSON" is no legacy file (the suffix is compared with case), nor is any
    // other existing file: both get a ".d" folder beside them.
    const std::string legacy = R"({"nickname": "oldbot", "server": "irc.example.net"})";
    for (const std::string name : {"x.JSON", "notes.txt"}) {
        SCOPED_TRACE(name);
        writeFile(scratch / name, legacy);
        const ChildResult result = run({"-f", (scratch / name).string(), "-l", logs().string(), "-h"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(scratch / name), legacy);
        // The suffix is added to the full name, so notes.txt gives notes.txt.d, whereas x.json in
        // the test above gives x.d.
        EXPECT_EQ(readFile(scratch / (name + ".d") / "wrenlow.json"), "{}\n");
        EXPECT_FALSE(fs::exists(scratch / (name + ".d") / "oldbot.json"));
    }
}

TEST_F(StartupTest, LogOutputIsUsedAtOnceButNotWrittenByTheStart) {
    // The relative path is expected below the scratch folder, which run() hands to the child
    // process. Of -l, -g and -h, none may show up in the master file afterwards.
    const ChildResult result = run({"-f", cfg().string(), "-l", "logs2", "-g", "-h"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(scratch / "logs2" / "usage.json"));
    EXPECT_FALSE(fs::exists(cfg() / "wrenlow-logs"));
    EXPECT_EQ(readFile(cfg() / "wrenlow.json"), "{}\n");
}

TEST_F(StartupTest, DefaultLogsFolderIsInsideTheSettingsFolder) {
    const ChildResult result = run({"-f", cfg().string(), "-h"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(cfg() / "wrenlow-logs" / "usage.json"));
}

// Every file below the folder with its content ("<folder>" for a folder).
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A missing folder gives the same empty map as an empty one; the iterator would throw on it.
    if (!fs::exists(folder)) return files;
    // Keys are relative paths and values are contents, so two maps are equal when names and bytes
    // are. A file rewritten with the same bytes goes unnoticed.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_directory() ? "<folder>" : readFile(entry.path());
    return files;
}

TEST_F(StartupTest, StartUpFailuresEndWithStatusOne) {
    // A usage ledger of a newer format.
    writeFile(logs() / "usage.json", R"({"version": 2, "currency": "USD", "bots": {}})");
    ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Unsupported usage format in " + (logs() / "usage.json").string()), std::string::npos)
        << result.err;
    // The ledger is checked before the key: with both at fault, only the ledger is reported.
    EXPECT_EQ(result.err.find("No OpenAI Key"), std::string::npos);

    // A logs folder below a plain file.
    writeFile(scratch / "blocker", "x");
    result = run({"-f", cfg().string(), "-l", (scratch / "blocker" / "logs").string(), "-h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("blocker"), std::string::npos) << result.err;

    // A broken bot file: start-up stops and the legacy file stays.
    writeFile(scratch / "y.json", R"({"nickname": "oldbot", "server": "irc.example.net"})");
    // The target folder already holds a bot file that cannot be parsed. The legacy file may go
    // only once its settings are stored elsewhere, so it has to outlive this failure.
    writeFile(scratch / "y.d" / "bad.json", "{not json");
    result = run({"-f", (scratch / "y.json").string(), "-l", logs().string(), "-h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Invalid JSON in"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(scratch / "y.json"));

    // Empty paths get a sentence of their own.
    result = run({"-f", "", "-l", logs().string(), "-h"});
    EXPECT_EQ(result.status, 1);
    // An empty string does count as the argument of -f, so parsing succeeds and start-up refuses
    // the path. That is why this is not the "Missing argument" message.
    EXPECT_EQ(result.err, "wrenlow::UserError: The settings folder path is empty.\n");
    result = run({"-f", cfg().string(), "-l", "", "-h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "wrenlow::UserError: The logs folder path is empty.\n");
}

// Two processes on one folder would undo each other's saves: the second,
// however it names the folder, ends at once and writes nothing.
TEST_F(StartupTest, ASettingsFolderInUseIsRefused) {
    // The key keeps the first process running; without one it would end by itself and release the
    // folder.
    writeFile(cfg() / "wrenlow.json", R"({"openAiKey": "sk-first"})");
    // The bot is disabled, and names under .invalid never resolve, so nothing is contacted.
    writeFile(cfg() / "b1.json", R"({"nickname": "b1", "server": "irc.invalid", "enabled": false})");
    ChildProcess first(wrenlowBinary(), {"-f", cfg().string(), "-l", logs().string(), "-h"}, scratch.path(),
                       {{"HOME", home().string()}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The ledger is taken as the sign that the first process holds the folder. A second one
    // started sooner might get there first.
    while (!fs::exists(logs() / "usage.json") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(logs() / "usage.json")) << first.kill().err;
    // A leftover of an interrupted save that the second start would remove.
    writeFile(cfg() / ".b1.json123.tmp", R"({"nickname": "b1"})");
    fs::create_directory_symlink(cfg(), scratch / "linked");
    // Taken after the leftover is in place, so its removal would show as a difference. The link
    // lies outside cfg() and does not appear.
    const auto before = filesBelow(cfg());

    // An absolute path, a relative one and a symbolic link lead to the same folder, so comparing
    // path texts would not be enough to detect the clash.
    for (const std::string& named : {cfg().string(), std::string("cfg"), (scratch / "linked").string()}) {
        SCOPED_TRACE(named);
        const ChildResult second = run({"-f", named, "-l", (scratch / "logs2").string(), "-h"});
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find("The settings folder "), std::string::npos) << second.err;
        EXPECT_NE(second.err.find(" is in use by another process."), std::string::npos) << second.err;
        EXPECT_EQ(filesBelow(cfg()), before);
        // The refusal has to come before the logs folder is created.
        EXPECT_FALSE(fs::exists(scratch / "logs2"));
    }
    first.kill();
}

// As root nothing but the immutable flag stops a removal.
class ImmutableFile {
public:
    explicit ImmutableFile(const fs::path& path) : path_(path) { set(true); }
    // The flag has to be cleared or the scratch folder could not be deleted. A local object of
    // this class is destroyed before the fixture and its folder, which gives the right order.
    ~ImmutableFile() { set(false); }
    // False when the flag could not be set, whether the file system lacks it or the process may
    // not set it.
    bool applied() const { return applied_; }

private:
    void set(bool on) {
        // Read access is enough for both ioctl calls, and an immutable file could not be opened
        // for writing when the flag is to be cleared.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // FS_IOC_SETFLAGS replaces the whole set, so the current flags are read first and only
            // this one bit is changed.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            applied_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && on;
        }
        ::close(fd);
    }
    fs::path path_;
    bool applied_ = false;
};

TEST_F(StartupTest, ATemporaryThatCannotBeRemovedIsReportedAndTheStartGoesOn) {
    writeFile(cfg() / "wrenlow.json", "{}");
    // The first leftover gets stuck and the second does not: failing on one must not keep the
    // other from being removed.
    writeFile(cfg() / ".wrenlow.json1.tmp", R"({"openAiKey": "sk-secret"})");
    writeFile(cfg() / ".wrenlow.json2.tmp", R"({"openAiKey": "sk-secret"})");
    ImmutableFile stuck(cfg() / ".wrenlow.json1.tmp");
    if (!stuck.applied()) GTEST_SKIP() << "this file system has no immutable flag";

    const ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("Unable to delete " + (cfg() / ".wrenlow.json1.tmp").string()), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(missingKey), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(cfg() / ".wrenlow.json2.tmp"));
}

TEST_F(StartupTest, HandWrittenSettingsOfTheWrongTypeAreRefusedWritingNothing) {
    struct Case {
        std::string master;                          // "" for no master file
        std::map<std::string, std::string> botFiles;
        std::string message;
    };
    // A "bots" that is present but null is refused like one of a wrong type. Texts such as 5 or
    // "five" are valid JSON, yet count as invalid because a settings file has to hold an object.
    const std::vector<Case> cases = {
        {R"({"openAiKey": "k", "bots": {"five": 5}})", {}, R"(JSONObject["five"] is not a JSONObject.)"},
        {R"({"bots": {"ok": {}, "list": [1], "none": null}})", {}, R"(JSONObject["list"] is not a JSONObject.)"},
        {R"({"bots": ["a"]})", {}, R"(JSONObject["bots"] is not a JSONObject.)"},
        {R"({"bots": "a"})", {}, R"(JSONObject["bots"] is not a JSONObject.)"},
        {R"({"bots": null})", {}, R"(JSONObject["bots"] is not a JSONObject.)"},
        {"[]", {}, "Invalid JSON in"},
        {"{}", {{"five.json", "5"}}, "Invalid JSON in"},
        {"{}", {{"list.json", R"([{"server": "irc.example.net"}])"}}, "Invalid JSON in"},
        {"", {{"text.json", R"("five")"}}, "Invalid JSON in"},
        // The older single-bot layout.
        {R"({"nickname": "old", "channels": ["#a"], "channelKeys": ["k"]})", {},
         R"(JSONObject["channelKeys"] is not a JSONObject.)"},
        {R"({"nickname": "old", "channels": ["#a", 5]})", {}, "is not a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.master + " " + (c.botFiles.empty() ? "" : c.botFiles.begin()->second));
        // Each case needs an empty folder, since a bot file left by the case before would be read
        // as well.
        fs::remove_all(cfg());
        fs::create_directories(cfg());
        if (!c.master.empty()) writeFile(cfg() / "wrenlow.json", c.master);
        for (const auto& [name, text] : c.botFiles) writeFile(cfg() / name, text);
        const auto before = filesBelow(cfg());

        const ChildResult result = runHeadless();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // This also covers additions: pricing.json, which a successful start writes into a new
        // folder, must not appear.
        EXPECT_EQ(filesBelow(cfg()), before);
    }
}

TEST_F(StartupTest, LenientlyReadHandEditsStartAndStartAgain) {
    writeFile(cfg() / "wrenlow.json", R"({"apiServer": "no", "apiPort": 1e400, "guiMode": 5, "debug": [1]})");
    writeFile(cfg() / "odd.json", R"({"nickname": 5, "enabled": "false", "channels": ["#a"], "ignore": "bob",
                                      "port": "x", "maxToolRounds": -1e400})");
    // The second start reads whatever the first one left, so a value saved in a form the program
    // cannot read back would show here.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ChildResult result = runHeadless();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, missingKey);
    }
    const json::Value bot = json::Value::parse(readFile(cfg() / "odd.json"));
    EXPECT_EQ(bot.get("nickname"), json::Value(5));
    // The number is beyond the range of a double and would turn into minus infinity there.
    // Comparing it as a Decimal shows that it was kept exactly.
    EXPECT_EQ(bot.get("maxToolRounds"), json::Value(json::Decimal::parse("-1e400")));
    EXPECT_EQ(json::Value::parse(readFile(cfg() / "wrenlow.json")).get("apiPort"),
              json::Value(json::Decimal::parse("1e400")));
}

TEST_F(StartupTest, SettingsFilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    for (const std::string name : {"pipe.json", "wrenlow.json"}) {
        SCOPED_TRACE(name);
        fs::remove_all(cfg());
        fs::create_directories(cfg());
        // Opening a pipe for reading blocks until someone opens it for writing, which nobody does
        // here. A program that simply opened the file would hang, and run() would report the
        // timeout.
        ASSERT_EQ(::mkfifo((cfg() / name).c_str(), 0600), 0);
        const ChildResult result = runHeadless();
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find((cfg() / name).string() + ": not a regular file"), std::string::npos) << result.err;
    }
    fs::remove_all(cfg());
    fs::create_directories(cfg() / "folder.json");
    const ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("folder.json: not a regular file"), std::string::npos) << result.err;
}

TEST_F(StartupTest, TemporariesLeftByInterruptedSavesAreRemovedAndNothingElse) {
    writeFile(cfg() / "wrenlow.json", "{}");
    // The pattern is a dot, the name of a settings file, digits and ".tmp". The long number is the
    // largest signed 64-bit value and still counts.
    const std::vector<std::string> leftovers = {
        ".wrenlow.json123.tmp", ".bot.json9223372036854775807.tmp", ".pricing.json0.tmp", ".wrenlow.json.bak7.tmp",
        ".gone.json55.tmp",  // a bot whose file is gone by now
    };
    // Each name misses the pattern in one respect, such as no digits, letters for digits, no
    // leading dot, a space in the id or more text after ".tmp". The 20-digit number exceeds 64
    // bits, and usage.json is kept although its shape fits.
    const std::vector<std::string> others = {
        ".notes.txt12.tmp", ".wrenlow.json.tmp", ".wrenlow.jsonabc.tmp", "wrenlow.json123.tmp", ".bad id.json1.tmp",
        ".usage.json1.tmp", ".wrenlow.json12345678901234567890.tmp", ".wrenlow.json1.tmp.old", "notes.tmp",
    };
    for (const std::string& name : leftovers) writeFile(cfg() / name, R"({"openAiKey": "sk-secret"})");
    for (const std::string& name : others) writeFile(cfg() / name, "mine");
    // The names of this folder and of the link below do fit the pattern, so only their file type
    // protects them.
    fs::create_directories(cfg() / ".folder.json1.tmp");
    // The target is an existing regular file, so a check that follows the link would take it for a
    // leftover.
    fs::create_symlink(cfg() / "notes.tmp", cfg() / ".linked.json2.tmp");

    const ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 0) << result.err;

    for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(cfg() / name)) << name;
    for (const std::string& name : others) EXPECT_EQ(readFile(cfg() / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(cfg() / ".folder.json1.tmp"));
    EXPECT_TRUE(fs::is_symlink(cfg() / ".linked.json2.tmp"));
}

}  // namespace
}  // namespace wrenlow::test
