// The built program with a bot on a real IRC server, answering through the
// fake provider, stopped the ways an operator or a crash stop it.
#include "support/ChildProcess.h"
#include "support/FakeProvider.h"
#include "support/IrcServer.h"
#include "support/RawIrcPeer.h"

#include "http/HttpClient.h"
#include "json/Value.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ProgramStopTest : public ::testing::Test {
protected:
    ProgramStopTest() {
        fs::create_directories(scratch / "home");
        writeFile(cfg() / "wrenlow.json", json::Value{{"openAiKey", "sk-stop"},
                                                      {"apiServer", true},
                                                      {"apiPassword", "pw"},
                                                      {"apiPort", apiPort}}
                                              .dump());
        writeFile(cfg() / "b1.json", json::Value{{"nickname", "wrenbot"},
                                                 {"server", server.host()},
                                                 {"port", server.port()},
                                                 {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}},
                                                 {"responsesApiUrl", provider.responsesUrl()},
                                                 {"model", "gpt-4o"}}
                                         .dump());
        EXPECT_TRUE(alice.registered());
        alice.send("JOIN #lobby");
    }

    fs::path cfg() const { return scratch / "cfg"; }
    fs::path logs() const { return scratch / "logs"; }

    // The program, headless, once its bot has joined alice's channel.
    std::unique_ptr<ChildProcess> startProgram() {
        auto program = std::make_unique<ChildProcess>(
            wrenlowBinary(), std::vector<std::string>{"-f", cfg().string(), "-l", logs().string(), "-h"},
            scratch.path(), std::map<std::string, std::string>{{"HOME", (scratch / "home").string()}});
        EXPECT_TRUE(sawFromBot(" JOIN ")) << "the bot never joined";
        return program;
    }

    // Whether a line from the bot with this command arrives after the first
    // `seen` lines alice got (an earlier run's lines do not count).
    bool sawFromBot(const std::string& command, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        do {
            const std::vector<std::string> lines = alice.lines();
            for (std::size_t i = seen; i < lines.size(); ++i)
                if (lines[i].starts_with(":wrenbot!") && contains(lines[i], command)) {
                    seen = i + 1;
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // A GET of the JSON API, tried until the server listens.
    std::optional<json::Value> api(const std::string& path) {
        http::Request request;
        request.url = "http://127.0.0.1:" + std::to_string(apiPort) + "/wrenlow/api" + path;
        request.headers = {{"X-API-Password", "pw"}};
        request.connectTimeout = std::chrono::seconds(2);
        request.totalTimeout = std::chrono::seconds(5);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                http::Response response = http::HttpClient::send(request);
                if (response.status == 200) return json::Value::parse(response.body);
            } catch (const http::HttpError&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    ScratchFolder scratch;
    IrcServer server;
    FakeProvider provider;
    RawIrcPeer alice{server, "alice"};
    std::size_t seen = 0;
    const int apiPort = freeTcpPort();
};

// The first response of a tool loop is paid for once it arrives: a crash while
// the provider holds the next request finds it in the ledger.
TEST_F(ProgramStopTest, AResponseThatToolsFollowIsInTheLedgerBeforeTheNextRequest) {
    provider.enqueue(
        FakeReply::calls({{"call_1", "send_notice", R"({"target":"alice","message":"one moment"})"}}).withUsage(100, 20));
    provider.enqueue(FakeReply::stall());
    std::unique_ptr<ChildProcess> program = startProgram();

    alice.send("PRIVMSG #lobby :wrenbot: what is the time?");
    ASSERT_TRUE(sawFromBot("NOTICE alice :one moment"));
    ASSERT_TRUE(provider.waitForResponsesRequests(2, std::chrono::seconds(30)));
    program->kill();

    const json::Value ledger = json::Value::parse(readFile(logs() / "usage.json"));
    ASSERT_TRUE(ledger.get("bots").has("b1")) << ledger.dump();
    const json::Value& entry = ledger.get("bots").get("b1");
    EXPECT_EQ(entry.get("requests"), json::Value(1));
    EXPECT_EQ(entry.get("inputTokensSpent"), json::Value(100));
    EXPECT_EQ(entry.get("outputTokensSpent"), json::Value(20));
    provider.releaseStalls();
}

// Headless has no F12: each of these signals saves what is only in memory,
// sends the bot's QUIT and ends with status 0.
TEST_F(ProgramStopTest, ShutdownSignalsSaveAndQuitAsF12Does) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string preamble = "Be brief " + std::to_string(signal);
        std::unique_ptr<ChildProcess> program = startProgram();
        // The API's preamble command changes memory only.
        const std::optional<json::Value> reply = api("/bot/b1/preamble/?preamble=" + std::string("Be%20brief%20") +
                                                     std::to_string(signal));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->getString("preamble"), preamble);

        ::kill(program->pid(), signal);
        const ChildResult result = program->wait(std::chrono::seconds(20));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(json::Value::parse(readFile(cfg() / "b1.json")).getString("systemPreamble"), preamble);
        EXPECT_TRUE(sawFromBot(" QUIT :Quit: ", std::chrono::seconds(5))) << "no QUIT of the bot's own";
    }
}

}  // namespace
}  // namespace wrenlow::test
