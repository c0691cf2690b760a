#pragma once

// A running process core for web tests: settings and logs in a scratch folder,
// the main object, the control server on a free port with a password, and
// real clients (libcurl for HTTP, Beast for the WebSocket).

#include "bot/Wrenlow.h"
#include "http/HttpClient.h"
#include "json/Value.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"
#include "support/ChildProcess.h"
#include "support/FakeProvider.h"
#include "support/WaitFor.h"
#include "web/APIWebServer.h"
#include "web/SignInThrottle.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace wrenlow::test {

constexpr const char* testPassword = "s3cret pass";

// One event WebSocket client with permessage-deflate. One thread of its own
// owns the stream (Beast's streams are not safe across threads): it reads
// every frame into a queue, where next() waits for one until a deadline, and
// it writes what the test thread hands it.
class WsClient {
public:
    struct Options {
        std::string path = "/wrenlow/events";
        std::optional<std::string> origin;
        std::string address = "127.0.0.1";  // "::1" reaches the server over IPv6
    };

    explicit WsClient(unsigned short port) : WsClient(port, Options{}) {}
    WsClient(unsigned short port, Options options) : ws_(io_), work_(io_.get_executor()) {
        namespace websocket = boost::beast::websocket;
        // The I/O thread does not exist yet: the test thread may still use the stream.
        boost::asio::ip::tcp::resolver resolver(io_);
        boost::asio::connect(ws_.next_layer(), resolver.resolve(options.address, std::to_string(port)));
        websocket::permessage_deflate deflate;
        deflate.client_enable = true;
        ws_.set_option(deflate);
        ws_.set_option(websocket::stream_base::decorator([origin = options.origin](websocket::request_type& request) {
            if (origin) request.set(boost::beast::http::field::origin, *origin);
        }));
        const std::string host = options.address.find(':') == std::string::npos ? options.address : "[" + options.address + "]";
        ws_.handshake(response_, host + ":" + std::to_string(port), options.path);
        readNext();
        ioThread_ = std::thread([this] { io_.run(); });
    }

    ~WsClient() {
        boost::asio::post(io_, [this] {
            boost::system::error_code ignored;
            ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        });
        work_.reset();
        ioThread_.join();
    }

    // The upgrade answer: permessage-deflate must have been agreed on.
    bool deflateAgreed() const {
        auto found = response_.find("Sec-WebSocket-Extensions");
        return found != response_.end() && std::string(found->value()).find("permessage-deflate") != std::string::npos;
    }

    // Returns once the frame is written; throws when the write failed.
    void sendText(const std::string& text) {
        std::lock_guard lock(writeMutex_);  // one write at a time, as Beast requires
        std::promise<boost::system::error_code> written;
        std::future<boost::system::error_code> outcome = written.get_future();
        boost::asio::post(io_, [&] {
            ws_.text(true);
            ws_.async_write(boost::asio::buffer(text),
                            [&](boost::system::error_code ec, std::size_t) { written.set_value(ec); });
        });
        if (const boost::system::error_code ec = outcome.get()) throw boost::system::system_error(ec);
    }
    void send(const json::Value& message) { sendText(message.dump()); }
    void auth(const std::string& password = testPassword) {
        send(json::Value{{"command", "auth"}, {"password", password}});
    }

    // The next message, or nothing when none arrives before the deadline.
    std::optional<json::Value> next(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, deadline, [this] { return !messages_.empty() || closed_; })) return std::nullopt;
        if (messages_.empty()) return std::nullopt;
        json::Value message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

    // Skips messages until one with this "action" arrives.
    std::optional<json::Value> nextAction(const std::string& action,
                                          std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            auto message = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
            if (!message) return std::nullopt;
            if (message->optString("action") == action) return message;
        }
        return std::nullopt;
    }

    // Messages received and not read yet.
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

    bool waitClosed(std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, deadline, [this] { return closed_; });
    }
    bool isClosed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    // The peer's close frame code (0 when the connection just dropped).
    int closeCode() {
        std::lock_guard lock(mutex_);
        return closeCode_;
    }

    // Signs in and reads the whole snapshot: authOk, usageTotals and one botAdded per bot.
    std::vector<json::Value> signIn(std::size_t bots) {
        auth();
        std::vector<json::Value> snapshot;
        for (std::size_t i = 0; i < bots + 2; ++i) {
            auto message = next();
            if (!message) break;
            snapshot.push_back(*message);
        }
        return snapshot;
    }

private:
    // I/O thread.
    void readNext() {
        ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) { onRead(ec); });
    }
    void onRead(boost::system::error_code ec) {
        {
            std::lock_guard lock(mutex_);
            if (ec) {
                closed_ = true;
                closeCode_ = ws_.reason().code;
                arrived_.notify_all();
                return;
            }
            try {
                messages_.push_back(json::Value::parse(boost::beast::buffers_to_string(buffer_.data())));
            } catch (const std::exception&) {
                messages_.push_back(json::Value("not json"));
            }
            buffer_.clear();
            arrived_.notify_all();
        }
        readNext();
    }

    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::beast::websocket::response_type response_;
    boost::beast::flat_buffer buffer_;
    std::thread ioThread_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<json::Value> messages_;
    bool closed_ = false;
    int closeCode_ = 0;
};

// The sign-in throttle's clock in web tests. Most tests sign in wrongly on
// purpose and must not wait for it: the clock leaps an hour at every reading,
// so no delay is ever due. A test of the throttle holds it still and moves it
// by hand.
class ThrottleClock {
public:
    void install() {
        SignInThrottle::instance().setClock([this] {
            std::lock_guard lock(mutex_);
            if (leaping_) offset_ += std::chrono::hours(1);
            return start_ + offset_;
        });
    }
    // Stops the clock a day on, when what earlier tests failed is forgotten.
    void holdStill() {
        std::lock_guard lock(mutex_);
        leaping_ = false;
        offset_ += std::chrono::hours(24);
    }
    void leap() {
        std::lock_guard lock(mutex_);
        leaping_ = true;
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard lock(mutex_);
        offset_ += by;
    }

private:
    std::mutex mutex_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration offset_{};
    bool leaping_ = true;
};

// The process core, made once per test program (each test runs in a process
// of its own under ctest; run directly, the tests share it and clean up their
// bots).
class WebProcess {
public:
    static WebProcess& get() {
        static WebProcess* process = new WebProcess();  // lives until exit: bots' threads use it
        return *process;
    }

    WrenlowMain& main() { return WrenlowMain::instance(); }
    unsigned short port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    FakeProvider& provider() { return provider_; }
    ThrottleClock& throttleClock() { return throttleClock_; }
    const std::filesystem::path& root() const { return scratch_.path(); }

    // A bot that never connects ("enabled" false, no server). Returns once its
    // "botAdded" broadcast is out, so no later connection sees it.
    std::shared_ptr<Wrenlow> launch(const std::string& botId, json::Value options = json::Value::object()) {
        if (!options.has("enabled")) options.put("enabled", false);
        if (!options.has("nickname")) options.put("nickname", botId);
        WsClient watcher(port_);
        watcher.signIn(main().getBots().size());
        auto bot = main().launchBot(botId, std::move(options));
        for (;;) {
            auto added = watcher.nextAction("botAdded");
            if (!added || added->optString("id") == botId) break;
        }
        return bot;
    }
    // Returns once every "botRemoved" broadcast is out: the notification
    // threads must be done with the process's objects before it exits.
    void removeAllBots() {
        const auto bots = main().getBots();
        if (bots.empty() || !main().isApiServerRunning()) return;
        WsClient watcher(port_);
        watcher.signIn(bots.size());
        for (const auto& bot : bots) main().removeBot(bot);
        for (std::size_t i = 0; i < bots.size(); ++i)
            if (!watcher.nextAction("botRemoved")) break;
    }

    // Starts a fresh control server on a new free port with this password.
    void restartServer(const std::string& password = testPassword) {
        port_ = freeTcpPort();
        main().updateApiSettings(true, port_, password);
    }

    http::Response get(const std::string& path, http::Headers headers = {{"X-API-Password", testPassword}}) {
        http::Request request;
        request.url = url(path);
        request.headers = std::move(headers);
        request.totalTimeout = std::chrono::seconds(30);
        return http::HttpClient::send(request);
    }
    json::Value getJson(const std::string& path, http::Headers headers = {{"X-API-Password", testPassword}}) {
        const http::Response response = get(path, std::move(headers));
        return json::Value::parse(response.body);
    }

private:
    WebProcess() {
        const std::filesystem::path config = scratch_ / "cfg";
        WrenlowMain::loadSettings(config, std::nullopt);
        WrenlowMain::settings->put("logPath", (scratch_ / "logs").string());
        WrenlowMain::settings->put("modelsApiUrl", provider_.modelsUrl());
        WrenlowMain::settings->put("responsesApiUrl", provider_.responsesUrl());
        WrenlowMain::chatGPT = std::make_shared<ChatGPT>();
        WrenlowMain::create();
        throttleClock_.install();
        restartServer();
    }

    ThrottleClock throttleClock_;
    ScratchFolder scratch_;
    FakeProvider provider_;
    unsigned short port_ = 0;
};

}  // namespace wrenlow::test
