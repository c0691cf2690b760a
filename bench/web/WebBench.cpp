// The control server under load: GET "/wrenlow/api/bots/" with 50 bots over
// kept-alive connections, and one event fanned out to 50 and 200 signed-in
// WebSocket clients. Everything runs in this process on loopback.
#include "bot/Wrenlow.h"
#include "json/Value.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"
#include "web/APIWebServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using wrenlow::WrenlowMain;
using wrenlow::json::Value;

constexpr const char* password = "bench-password";
constexpr int botCount = 50;

unsigned short freePort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// One process core with 50 bots that never connect, made on first use.
struct Process {
    unsigned short port = 0;
    std::shared_ptr<wrenlow::Wrenlow> firstBot;

    static Process& get() {
        static Process* process = new Process();
        return *process;
    }

private:
    Process() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-webbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        const std::filesystem::path root = pattern;
        WrenlowMain::loadSettings(root / "cfg", std::nullopt);
        WrenlowMain::settings->put("logPath", (root / "logs").string());
        WrenlowMain::chatGPT = std::make_shared<wrenlow::ChatGPT>();
        WrenlowMain::create();
        port = freePort();
        WrenlowMain::instance().updateApiSettings(true, port, password);
        for (int i = 0; i < botCount; ++i) {
            auto bot = WrenlowMain::instance().launchBot(
                "bot" + std::to_string(i), Value{{"enabled", false}, {"nickname", "bot" + std::to_string(i)}});
            if (i == 0) firstBot = bot;
        }
    }
};

void BM_GetBots(benchmark::State& state) {
    Process& process = Process::get();
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), process.port));
    beast::http::request<beast::http::empty_body> request(beast::http::verb::get, "/wrenlow/api/bots/", 11);
    request.set(beast::http::field::host, "127.0.0.1");
    request.set("X-API-Password", password);
    beast::flat_buffer buffer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        beast::http::write(stream, request);
        beast::http::response<beast::http::string_body> response;
        beast::http::read(stream, buffer, response);
        if (response.result_int() != 200) {
            state.SkipWithError("unexpected status");
            break;
        }
        bytes += response.body().size();
    }
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["replyBytes"] = static_cast<double>(bytes) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_GetBots)->Threads(1)->Threads(8)->UseRealTime();

// A signed-in client that counts the events it receives on a thread of its own.
class CountingClient {
public:
    explicit CountingClient(unsigned short port) : ws_(io_) {
        tcp::resolver resolver(io_);
        asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        beast::websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        ws_.set_option(deflate);
        ws_.handshake("127.0.0.1", "/wrenlow/events");
        const std::string auth = Value{{"command", "auth"}, {"password", password}}.dump();
        ws_.write(asio::buffer(auth));
        reader_ = std::thread([this] {
            for (;;) {
                beast::flat_buffer buffer;
                beast::error_code ec;
                ws_.read(buffer, ec);
                if (ec) return;
                received_.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    ~CountingClient() {
        beast::error_code ignored;
        ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        reader_.join();
    }
    long received() const { return received_.load(std::memory_order_relaxed); }

private:
    asio::io_context io_;
    beast::websocket::stream<tcp::socket> ws_;
    std::thread reader_;
    std::atomic<long> received_{0};
};

void BM_FanOut(benchmark::State& state) {
    Process& process = Process::get();
    std::shared_ptr<wrenlow::APIWebServer> server = WrenlowMain::instance().apiServer();
    const int clientCount = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CountingClient>> clients;
    for (int i = 0; i < clientCount; ++i) clients.push_back(std::make_unique<CountingClient>(process.port));
    // The snapshot: authOk, usageTotals and one botAdded per bot.
    auto allReached = [&](long count) {
        for (const auto& client : clients)
            if (client->received() < count) return false;
        return true;
    };
    long expected = 2 + botCount;
    while (!allReached(expected)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const Value event = Value{{"action", "botStats"}, {"id", "bot0"}, {"stats", process.firstBot->toJSONObject()}};
    constexpr int burst = 20;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) server->broadcastJSONObject(event);
        expected += burst;
        while (!allReached(expected)) std::this_thread::yield();
    }
    const double delivered = static_cast<double>(state.iterations()) * burst * clientCount;
    state.counters["events/s"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FanOut)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
