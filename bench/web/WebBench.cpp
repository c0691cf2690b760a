// The control server under load, each figure printed beside its target:
// GET "/wrenlow/api/bots/" with 50 bots over 8 kept-alive connections, and bot
// statistics events fanned out to 200 signed-in WebSocket clients (deflate
// negotiated, as browsers do). Real Beast clients run on threads of their own
// in this process over loopback; the server's CPU is read per thread from
// /proc (its "API Web" threads) so the clients' own work is not counted.
//
//   build/bench/web_bench [seconds per figure, default 3] [idle|get|ws|get-noledger|get-connected] [connections]
//
// "get-connected" (also part of the whole run) lists the 50 bots connected to
// a local inspircd, each in a channel and with usage through two models in
// the ledger, as running bots are; "get" lists them disabled.
//
// A connection count other than 8 (the target's) shows whether the figure is
// bound by the round trip or by the server's worker threads: with the
// workers busy, more connections add no requests per second.
//
// "get-noledger" measures the list without the usage ledger (no "usage" in
// the summaries), to show how much of a request the ledger's lock takes.
#include "bot/Wrenlow.h"
#include "json/Value.h"
#include "model/ChatGPT.h"
#include "model/ProviderAddresses.h"
#include "model/UsageTracker.h"
#include "shell/WrenlowMain.h"
#include "support/IrcServer.h"
#include "web/APIWebServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using wrenlow::WrenlowMain;
using wrenlow::json::Value;

constexpr const char* password = "bench-password";
constexpr int botCount = 50;
int httpConnections = 8;
constexpr int webSocketClients = 200;

unsigned short freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// CPU seconds (user and system) of this process's threads whose name starts
// with prefix; the name is the second field of /proc/self/task/N/stat, in
// parentheses, followed by the state and 10 more fields before utime, stime.
double threadCpuSeconds(const std::string& prefix) {
    static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.compare(open + 1, prefix.size(), prefix) != 0) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        for (int i = 0; i < 11; ++i) rest >> field;  // state .. cmajflt
        double user = 0, system = 0;
        rest >> user >> system;
        total += (user + system) / ticks;
    }
    return total;
}

double callerCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The server's threads: the I/O threads and the worker pool.
double serverCpuSeconds() { return threadCpuSeconds("API Web "); }

// One process core with 50 bots, disabled until connectBots.
struct Process {
    std::filesystem::path root;
    unsigned short port = 0;
    std::vector<std::shared_ptr<wrenlow::Wrenlow>> bots;
    std::optional<wrenlow::test::IrcServer> ircServer;

    Process() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-webbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        WrenlowMain::loadSettings(root / "cfg", std::nullopt);
        WrenlowMain::settings->put("logPath", (root / "logs").string());
        WrenlowMain::chatGPT = std::make_shared<wrenlow::ChatGPT>();
        WrenlowMain::create();
        port = freePort();
        WrenlowMain::instance().updateApiSettings(true, port, password);
        for (int i = 0; i < botCount; ++i) {
            const std::string name = "bot" + std::to_string(i);
            bots.push_back(WrenlowMain::instance().launchBot(
                name, Value{{"enabled", false}, {"nickname", name}, {"server", "irc.example.net"},
                            {"systemPreamble", "You are a helpful bot in a busy channel."}}));
        }
    }

    // Every bot connects to a local inspircd and joins "#bench", and has
    // answered through two models. False when they are not all in the channel
    // within a minute.
    bool connectBots() {
        ircServer.emplace();
        for (const auto& bot : bots) {
            WrenlowMain::instance().updateBotOptions(
                bot, Value{{"server", ircServer->host()}, {"port", ircServer->port()},
                           {"channels", Value{{"#bench", Value{{"join", true}}}}}});
            bot->setEnabled(true);
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::minutes(1);
        auto allJoined = [&] {
            for (const auto& bot : bots)
                if (bot->getStatus() != wrenlow::Wrenlow::Status::Connected || bot->toJSONObject().get("channels").size() != 1)
                    return false;
            return true;
        };
        while (!allJoined()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string url(wrenlow::ProviderAddresses::defaultResponsesApiUrl);
        for (const auto& bot : bots)
            for (const char* model : {"gpt-4.1-mini", "gpt-4o"})
                WrenlowMain::usageTracker->recordUnsaved(bot->getBotId(), url, reply(model));
        return true;
    }

    // Removes the settings, logs and ledger this run made, and the IRC
    // server's folder: the program ends without running destructors.
    void removeFiles() {
        WrenlowMain::instance().updateApiSettings(false, port, password);
        if (ircServer) {
            for (const auto& bot : bots) bot->setEnabled(false);
            ircServer.reset();
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A Responses reply as the provider sends it, with its usage.
    static Value reply(const char* model) {
        return Value{{"model", model},
                     {"service_tier", "default"},
                     {"output", Value::array()},
                     {"usage", Value{{"input_tokens", 1200},
                                     {"input_tokens_details", Value{{"cached_tokens", 200}}},
                                     {"output_tokens", 300},
                                     {"total_tokens", 1500}}}};
    }
};

// ---- GET of the bots list ----

void getBotsFigure(const Process& process, std::chrono::duration<double> duration, const char* bots,
                   double target) {
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<long> requests{0};
    auto client = [&] {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), process.port));
        http::request<http::empty_body> request(http::verb::get, "/wrenlow/api/bots/", 11);
        request.set(http::field::host, "127.0.0.1");
        request.set("X-API-Password", password);
        beast::flat_buffer buffer;
        // The reply is checked for the last bot without a scan that stops at
        // every quote of it: the client's work stays small beside the server's.
        const std::string lastBot = "\"bot" + std::to_string(botCount - 1) + "\":";
        const std::boyer_moore_horspool_searcher lastBotSearch(lastBot.begin(), lastBot.end());
        while (!stop.load(std::memory_order_relaxed)) {
            http::write(stream, request);
            http::response<http::string_body> response;
            http::read(stream, buffer, response);
            const std::string& body = response.body();
            if (response.result_int() != 200 || std::search(body.begin(), body.end(), lastBotSearch) == body.end()) {
                failed = true;
                return;
            }
            requests.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < httpConnections; ++i) clients.emplace_back(client);
    // Let every connection get going before the clock starts.
    while (requests.load() < httpConnections * 10 && !failed) std::this_thread::yield();

    const long startRequests = requests.load();
    const double startCpu = serverCpuSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(duration);
    const long done = requests.load() - startRequests;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = serverCpuSeconds() - startCpu;
    stop = true;
    for (std::thread& thread : clients) thread.join();
    if (failed) {
        std::cout << "GET bots list: unexpected reply" << std::endl;
        return;
    }
    const double perSecond = static_cast<double>(done) / elapsed;
    std::printf("GET bots list, %d bots %s, %d keep-alive connections: %.0f req/s (target ≥ %.0f)%s\n", botCount,
                bots, httpConnections, perSecond, target, perSecond < target ? " missed" : "");
    std::printf("  server CPU per request: %.0f µs over %ld requests\n", cpu * 1e6 / static_cast<double>(done),
                done);
}

// ---- WebSocket fan-out ----

// Signed-in clients that count the messages they receive. They share two
// threads that wait in epoll, as a browser's network thread would, so a
// delivered message rarely has to wake a sleeping client thread: on loopback
// the sender pays for that wake-up, which a server on a real network never
// does for a remote browser.
class CountingClients {
public:
    CountingClients(unsigned short port, int count) : work_(io_.get_executor()) {
        tcp::resolver resolver(io_);
        const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port));
        const std::string auth = Value{{"command", "auth"}, {"password", password}}.dump();
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<Client>(io_);
            asio::connect(client->ws.next_layer(), endpoints);
            beast::websocket::permessage_deflate deflate;
            deflate.client_enable = true;
            client->ws.set_option(deflate);
            client->ws.handshake("127.0.0.1", "/wrenlow/events");
            client->ws.write(asio::buffer(auth));
            clients_.push_back(std::move(client));
        }
        for (auto& client : clients_) read(*client);
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~CountingClients() {
        asio::post(io_, [this] {
            for (auto& client : clients_) {
                beast::error_code ignored;
                client->ws.next_layer().close(ignored);
            }
        });
        work_.reset();
        for (std::thread& thread : threads_) thread.join();
    }

    bool allReached(long count) const {
        for (const auto& client : clients_)
            if (client->received.load(std::memory_order_acquire) < count) return false;
        return true;
    }

private:
    struct Client {
        explicit Client(asio::io_context& io) : ws(io) {}
        beast::websocket::stream<tcp::socket> ws;
        beast::flat_buffer buffer;
        std::atomic<long> received{0};
    };

    void read(Client& client) {
        client.ws.async_read(client.buffer, [this, &client](beast::error_code ec, std::size_t) {
            if (ec) return;
            client.buffer.consume(client.buffer.size());
            client.received.fetch_add(1, std::memory_order_release);
            read(client);
        });
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::thread> threads_;
};

void fanOutFigure(const Process& process, std::chrono::duration<double> duration) {
    std::shared_ptr<wrenlow::APIWebServer> server = WrenlowMain::instance().apiServer();
    CountingClients clients(process.port, webSocketClients);
    auto allReached = [&](long count) { return clients.allReached(count); };
    // The sign-in snapshot: authOk, usageTotals and one botAdded per bot.
    long expected = 2 + botCount;
    while (!allReached(expected)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // A statistics event as a bot fires it: the observer hands it to the
    // server, which sends a "botStats" and a "usageTotals" message. Bursts stay
    // far below a connection's send-queue bound.
    constexpr int burst = 20;
    constexpr int messagesPerEvent = 2;
    long events = 0;
    double callerCpu = 0;  // the notification thread's share, without the waiting
    const double startCpu = serverCpuSeconds();
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < duration) {
        const double before = callerCpuSeconds();
        for (int i = 0; i < burst; ++i) server->onBotStats(process.bots[static_cast<std::size_t>(i % botCount)]);
        callerCpu += callerCpuSeconds() - before;
        events += burst;
        expected += burst * messagesPerEvent;
        while (!allReached(expected)) std::this_thread::yield();
    }
    const double cpu = serverCpuSeconds() - startCpu + callerCpu;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double delivered = static_cast<double>(events) * messagesPerEvent * webSocketClients;
    const double perMessage = cpu * 1e6 / delivered;
    std::printf("WebSocket event to %d signed-in clients: %.1f µs CPU per delivered message (target ≤ 10)%s\n",
                webSocketClients, perMessage, perMessage > 10 ? " missed" : "");
    std::printf("  %.0f messages delivered per second, %ld events\n", delivered / elapsed, events);
}

// ---- an event nobody receives ----

void unwatchedEventFigure(const Process& process) {
    constexpr int events = 200000;
    std::shared_ptr<wrenlow::APIWebServer> server = WrenlowMain::instance().apiServer();
    const double startCpu = serverCpuSeconds() + callerCpuSeconds();
    for (int i = 0; i < events; ++i) server->onBotStats(process.bots[static_cast<std::size_t>(i % botCount)]);
    const double cpu = serverCpuSeconds() + callerCpuSeconds() - startCpu;
    std::printf("statistics event with no client signed in: %.2f µs CPU\n", cpu * 1e6 / events);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const std::chrono::duration<double> duration(seconds > 0 ? seconds : 3.0);
    const std::string only = argc > 2 ? argv[2] : "";
    if (argc > 3 && std::atoi(argv[3]) > 0) httpConnections = std::atoi(argv[3]);
    Process process;
    if (only.empty() || only == "idle") unwatchedEventFigure(process);
    if (only.empty() || only == "get") getBotsFigure(process, duration, "disabled", 20000);
    if (only == "get-noledger") {
        WrenlowMain::usageTracker.reset();
        getBotsFigure(process, duration, "disabled, no ledger", 20000);
    }
    if (only.empty() || only == "ws") fanOutFigure(process, duration);
    // Last: connected bots announce statistics of their own.
    if (only.empty() || only == "get-connected") {
        if (process.connectBots())
            getBotsFigure(process, duration, "connected", 25000);
        else
            std::cout << "GET bots list, connected bots: the bots did not all join their channel" << std::endl;
    }
    process.removeFiles();
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0);
}
