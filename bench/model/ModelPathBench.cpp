// The model path of the whole program, measured from outside: the release
// binary runs one bot in a channel of a real inspircd, answering through a
// local fake provider with the usage ledger and the pricing table in use.
// Two raw IRC connections stand beside the bot: "asker" mentions it and
// "watch" sees every line at the moment the server relays it, to the bot too.
//
//   IRC line -> request: provider has the request - watch has the line
//   reply -> IRC send:   watch has the answer - provider sent the reply
//                        - one server relay (asker -> watch of the same sample)
//
// so both figures are the program's own time, without the server's or the
// provider's. Samples are a second apart: the bot's send queue allows one
// line a second after a short burst. WRENLOW_BINARY names another build of
// the program to measure (an older one, to compare). To profile the program,
// name a command to run it with, by its full path (the figures printed are
// then the wrapper's; the program is asked to end so that it writes its data):
//   MODEL_PATH_BENCH_WRAPPER="/usr/bin/valgrind --tool=callgrind --callgrind-out-file=/tmp/path.out"
//   build/bench/bench_model_path
#include "bot/ReplyDecision.h"
#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"
#include "support/ChildProcess.h"
#include "support/FakeHttpServer.h"
#include "support/IrcServer.h"
#include "TargetMark.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wrenlow;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int samples = 15;
constexpr int warmUp = 3;   // the first connection, the first ledger write, the first log files
constexpr auto spacing = std::chrono::milliseconds(1100);

double micros(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A plain IRC connection whose reader notes when each line arrived.
class RawIrc {
public:
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    RawIrc(int port, const std::string& nick) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the IRC server");
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reader_ = std::thread([this] { read(); });
        send("NICK " + nick);
        send("USER " + nick + " 0 * :" + nick);
        if (!waitFor(" 001 ", std::chrono::seconds(20))) throw std::runtime_error(nick + " was not registered");
    }
    ~RawIrc() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    Clock::time_point send(const std::string& line) {
        std::string wire = line + "\r\n";
        std::lock_guard lock(writeMutex_);
        Clock::time_point at = Clock::now();
        if (::write(fd_, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size()))
            throw std::runtime_error("IRC write failed");
        return at;
    }

    // The arrival of the next line holding needle; earlier lines are passed over.
    std::optional<Clock::time_point> waitFor(const std::string& needle, std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        auto until = Clock::now() + deadline;
        for (;;) {
            while (!lines_.empty()) {
                Line line = std::move(lines_.front());
                lines_.pop_front();
                if (line.text.find(needle) != std::string::npos) return line.at;
            }
            if (closed_ || arrived_.wait_until(lock, until) == std::cv_status::timeout) return std::nullopt;
        }
    }

private:
    void read() {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            Clock::time_point at = Clock::now();
            if (count <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(count));
            for (std::size_t end; (end = buffer.find("\r\n")) != std::string::npos;) {
                std::string text = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                if (text.starts_with("PING ")) send("PONG " + text.substr(5));
                std::lock_guard lock(mutex_);
                lines_.push_back({at, std::move(text)});
            }
            arrived_.notify_all();
        }
        std::lock_guard lock(mutex_);
        closed_ = true;
        arrived_.notify_all();
    }

    int fd_ = -1;
    std::thread reader_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Line> lines_;
    bool closed_ = false;
};

// The Responses endpoint: answers every request at once and notes when each
// request had arrived whole and when its reply went out.
class TimedProvider {
public:
    TimedProvider()
        : server_([this](const test::FakeRequest& request) {
              Clock::time_point arrived = Clock::now();
              std::string text = "Answer " + std::to_string(sequence_++) + ".";
              test::FakeResponse reply = test::FakeResponse::json(
                  R"({"id":"resp","object":"response","status":"completed","error":null,"model":"gpt-4o",)"
                  R"("output":[{"id":"msg","type":"message","status":"completed","role":"assistant",)"
                  R"("content":[{"type":"output_text","annotations":[],"text":")" + text + R"("}]}],)"
                  R"("service_tier":"default","usage":{"input_tokens":)" + std::to_string(request.body.size() / 4) +
                  R"(,"input_tokens_details":{"cached_tokens":0},"output_tokens":5,"total_tokens":)" +
                  std::to_string(request.body.size() / 4 + 5) + "}}");
              std::lock_guard lock(mutex_);
              arrivals_.push_back(arrived);
              replies_.push_back(Clock::now());
              return reply;
          }) {}

    std::string url() const { return server_.url("/v1/responses"); }
    std::size_t connections() const { return server_.acceptedConnections(); }
    // The n-th request's arrival and reply (0-based), once there.
    std::optional<std::pair<Clock::time_point, Clock::time_point>> request(std::size_t n) const {
        std::lock_guard lock(mutex_);
        if (n >= arrivals_.size()) return std::nullopt;
        return std::make_pair(arrivals_[n], replies_[n]);
    }

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
    std::vector<Clock::time_point> replies_;
    int sequence_ = 0;
    test::FakeHttpServer server_;
};

// What the reply decision alone costs for the benchmark's line, in process.
double decisionMicros() {
    ReplyDecision decision;
    ReplyDecision::Settings settings = ReplyDecision::Settings::from(json::Value::object());
    // As in the program: the line before is the bot's own previous answer.
    auto previous = std::make_shared<const ChatMessage>("benchbot", "#bench", "Answer 1.", ChatMessage::now());
    ReplyDecision::Line line{"#bench", "asker", "benchbot: question 1", decision.now(), 2, previous, "benchbot"};
    constexpr int rounds = 200;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(decision.decide(line, settings));
    return micros(Clock::now() - start) / rounds;
}

// The model client's own share, in process: from queuing a request with the
// full tool table and a conversation of 15 lines to its arrival at the provider.
double modelClientMicros(const fs::path& logs) {
    ProcessLogs::setLogsFolder(logs);
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-bench"}});
    TimedProvider provider;
    ChatGPT client;
    auto settings = std::make_shared<SharedSettings>(
        json::Value{{"nickname", "benchbot"}, {"model", "gpt-4o"}, {"responsesApiUrl", provider.url()}});
    json::Value input = json::Value::array();
    input.push(json::Value{{"role", "system"}, {"content", std::string(1500, 's')}});
    for (int i = 0; i < 15; ++i)
        input.push(json::Value{{"role", "user"}, {"content", "asker: a line of some sixty characters, number " + std::to_string(i)}});
    auto tools = std::make_shared<GPTTools>(nullptr, "#bench");
    std::vector<double> times;
    for (int n = 0; n < 40; ++n) {
        Clock::time_point queued = Clock::now();
        client.callChatGPT("benchbot", settings, input, tools, std::string("asker")).get();
        if (n >= warmUp) times.push_back(micros(provider.request(static_cast<std::size_t>(n))->first - queued));
    }
    WrenlowMain::settings = nullptr;
    return median(times);
}

void writeSettings(const fs::path& cfg, const test::IrcServer& irc, const std::string& url) {
    fs::create_directories(cfg);
    json::Value rates = json::Value::parse(R"({"inputPerMillion":2.5,"cachedInputPerMillion":1.25,"outputPerMillion":10})");
    test::writeFile(cfg / "pricing.json",
                    json::Value{{"currency", "USD"},
                                {"models", json::Value::object()},
                                {"endpoints", json::Value{{url, json::Value{{"gpt-4o", rates}}}}}}
                        .pretty());
    test::writeFile(cfg / "wrenlow.json", json::Value{{"openAiKey", "sk-bench"}, {"responsesApiUrl", url}}.pretty());
    test::writeFile(cfg / "benchbot.json",
                    json::Value{{"nickname", "benchbot"},
                                {"server", irc.host()},
                                {"port", irc.port()},
                                {"model", "gpt-4o"},
                                {"channels", json::Value{{"#bench", json::Value{{"join", true}}}}}}
                        .pretty());
}

void BM_ModelPathLatency(benchmark::State& state) {
    for (auto _ : state) {
        test::ScratchFolder scratch;
        test::IrcServer irc;
        TimedProvider provider;
        writeSettings(scratch / "cfg", irc, provider.url());

        RawIrc watch(irc.port(), "watch");
        watch.send("JOIN #bench");
        RawIrc asker(irc.port(), "asker");
        asker.send("JOIN #bench");
        if (!watch.waitFor("JOIN :#bench", std::chrono::seconds(10)) ||
            !watch.waitFor(":asker!", std::chrono::seconds(10))) {
            state.SkipWithError("the watchers did not join");
            return;
        }
        const char* binary = std::getenv("WRENLOW_BINARY");
        std::vector<std::string> command;
        if (const char* wrapper = std::getenv("MODEL_PATH_BENCH_WRAPPER")) {
            std::istringstream parts(wrapper);
            for (std::string part; parts >> part;) command.push_back(part);
        }
        command.push_back(binary != nullptr && *binary != '\0' ? binary : WRENLOW_BINARY_PATH);
        for (std::string word : {std::string("--headless"), std::string("-f"), (scratch / "cfg").string(),
                                 std::string("-l"), (scratch / "logs").string()})
            command.push_back(word);
        std::string program0 = command.front();
        command.erase(command.begin());
        test::ChildProcess program(program0, command, scratch.path());
        if (!watch.waitFor(":benchbot!", std::chrono::seconds(120))) {
            state.SkipWithError("the bot did not join");
            return;
        }

        std::vector<double> toRequest, toSend, relay;
        for (int n = 0; n < warmUp + samples; ++n) {
            std::string question = "benchbot: question " + std::to_string(n) + "?";
            Clock::time_point sent = asker.send("PRIVMSG #bench :" + question);
            std::optional<Clock::time_point> seen = watch.waitFor(question, std::chrono::seconds(10));
            std::optional<Clock::time_point> answered =
                watch.waitFor(":benchbot!", std::chrono::seconds(10));   // the answer, relayed
            auto exchange = provider.request(static_cast<std::size_t>(n));
            if (!seen || !answered || !exchange) {
                state.SkipWithError("no answer on IRC");
                return;
            }
            if (n >= warmUp) {
                toRequest.push_back(micros(exchange->first - *seen));
                relay.push_back(micros(*seen - sent));
                toSend.push_back(micros(*answered - exchange->second) - relay.back());
            }
            std::this_thread::sleep_until(sent + spacing);
        }
        double decision = decisionMicros();
        double modelClient = modelClientMicros(scratch / "inprocess");
        double request = median(toRequest);
        double reply = median(toSend);
        std::printf("IRC line to request leaving for the provider: %.2f ms (target <= 1)%s\n", request / 1000,
                    bench::missedMark(request / 1000, 1));
        std::printf("provider reply to answer sent on IRC: %.2f ms (target <= 1)%s\n", reply / 1000,
                    bench::missedMark(reply / 1000, 1));
        std::printf("  of the first: the reply decision %.2f ms, the model client %.2f ms; server relay "
                    "(subtracted) %.2f ms; provider connections %zu for %d requests\n",
                    decision / 1000, modelClient / 1000, median(relay) / 1000, provider.connections(),
                    warmUp + samples);
        state.counters["line_to_request_us"] = request;
        state.counters["reply_to_send_us"] = reply;
        state.counters["decision_us"] = decision;
        // A profiler running the program writes its data when asked to end.
        if (std::getenv("MODEL_PATH_BENCH_WRAPPER"))
            program.terminate(std::chrono::seconds(60));
        else
            program.kill();
    }
}
BENCHMARK(BM_ModelPathLatency)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
