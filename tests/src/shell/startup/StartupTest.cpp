// The built program, started the way an operator starts it.
#include "support/ChildProcess.h"

#include "http/HttpClient.h"
#include "json/Value.h"
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <thread>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
protected:
    StartupTest() { fs::create_directories(home()); }

    fs::path home() const { return scratch / "home"; }
    fs::path cfg() const { return scratch / "cfg"; }
    fs::path logs() const { return scratch / "logs"; }

    ChildResult run(const std::vector<std::string>& arguments) {
        ChildResult result = runChild(wrenlowBinary(), arguments, scratch.path(), {{"HOME", home().string()}});
        EXPECT_FALSE(result.timedOut) << "the program did not end";
        return result;
    }
    // The usual start: settings and logs in the scratch folder, headless.
    ChildResult runHeadless(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"-f", cfg().string(), "-l", logs().string(), "-h"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run(arguments);
    }

    ScratchFolder scratch;
};

constexpr const char* missingKey = "No OpenAI Key in config file!\n";

TEST_F(StartupTest, HelpIsPrintedBeforeAnythingIsTouched) {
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
        EXPECT_FALSE(fs::exists(home() / ".wrenlow"));
    }
}

TEST_F(StartupTest, CommandLineErrorsEndWithStatusOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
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
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, missingKey);
    // "-h" never reaches the master file.
    EXPECT_EQ(readFile(cfg() / "wrenlow.json"), "{}\n");
    const json::Value pricing = json::Value::parse(readFile(cfg() / "pricing.json"));
    EXPECT_EQ(pricing.getObject("models").size(), 5u);
    EXPECT_TRUE(json::Value::parse(readFile(logs() / "usage.json")).isObject());
    EXPECT_FALSE(fs::exists(cfg() / "wrenlow-logs"));
}

TEST_F(StartupTest, HeadlessInTheMasterFileAndAnEmptyKey) {
    // A hand-written "headless" starts headless; an empty key is a key.
    writeFile(cfg() / "wrenlow.json", R"({"headless": true})");
    ChildResult result = run({"-f", cfg().string(), "-l", logs().string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, missingKey);

    const int port = freeTcpPort();
    writeFile(cfg() / "wrenlow.json", R"({"openAiKey": "", "apiServer": true, "apiPassword": "pw", "apiPort": )" +
                                          std::to_string(port) + "}");
    ChildProcess running(wrenlowBinary(), {"-f", cfg().string(), "-l", logs().string(), "-h"}, scratch.path(),
                         {{"HOME", home().string()}});
    // Running with a key: the web server answers until we end the process.
    http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.connectTimeout = std::chrono::seconds(2);
    request.totalTimeout = std::chrono::seconds(5);
    std::optional<http::Response> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        try {
            answer = http::HttpClient::send(request);
        } catch (const http::HttpError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    result = running.kill();
    ASSERT_TRUE(answer) << result.err;
    EXPECT_GE(answer->status, 200);
    EXPECT_EQ(result.err.find("No OpenAI Key"), std::string::npos);
}

TEST_F(StartupTest, ConfigFolderIgnoresTheLegacyFileInHome) {
    const std::string legacy = R"({"nickname": "homebot", "server": "irc.example.net"})";
    writeFile(home() / ".wrenlow.json", legacy);
    const ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(home() / ".wrenlow.json"), legacy);
    EXPECT_FALSE(fs::exists(cfg() / "homebot.json"));
    EXPECT_FALSE(fs::exists(home() / ".wrenlow"));
}

TEST_F(StartupTest, LegacyJsonFileMovesIntoItsSiblingFolder) {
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
        EXPECT_EQ(readFile(scratch / (name + ".d") / "wrenlow.json"), "{}\n");
        EXPECT_FALSE(fs::exists(scratch / (name + ".d") / "oldbot.json"));
    }
}

TEST_F(StartupTest, LogOutputIsUsedAtOnceButNotWrittenByTheStart) {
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

TEST_F(StartupTest, StartUpFailuresEndWithStatusOne) {
    // A usage ledger of a newer format.
    writeFile(logs() / "usage.json", R"({"version": 2, "currency": "USD", "bots": {}})");
    ChildResult result = runHeadless();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Unsupported usage format in " + (logs() / "usage.json").string()), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("No OpenAI Key"), std::string::npos);

    // A logs folder below a plain file.
    writeFile(scratch / "blocker", "x");
    result = run({"-f", cfg().string(), "-l", (scratch / "blocker" / "logs").string(), "-h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("blocker"), std::string::npos) << result.err;

    // A broken bot file: start-up stops and the legacy file stays.
    writeFile(scratch / "y.json", R"({"nickname": "oldbot", "server": "irc.example.net"})");
    writeFile(scratch / "y.d" / "bad.json", "{not json");
    result = run({"-f", (scratch / "y.json").string(), "-l", logs().string(), "-h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Invalid JSON in"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(scratch / "y.json"));
}

}  // namespace
}  // namespace wrenlow::test
