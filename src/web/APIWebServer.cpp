#include "web/APIWebServer.h"

#include "shell/Errors.h"
#include "shell/NamedThread.h"
#include "shell/WrenlowMain.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>

namespace wrenlow {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request that has not arrived whole after this long is dropped.
constexpr auto requestReadTimeout = std::chrono::seconds(30);
// Requests of the web interface are small JSON documents.
constexpr std::uint64_t requestBodyLimit = 1024 * 1024;
constexpr int connectionThreads = 2;

// One HTTP connection: every request gets 404 until the routes are mounted.
class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(tcp::socket socket) : stream_(std::move(socket)) {}

    void start() { doRead(); }

private:
    void doRead() {
        parser_.emplace();
        parser_->body_limit(requestBodyLimit);
        stream_.expires_after(requestReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) return close();
        const auto& request = parser_->get();
        auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->keep_alive(request.keep_alive());
        response->body() = "Not Found";
        response->prepare_payload();
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code writeError, std::size_t) {
                              self->onWrite(writeError, response->keep_alive());
                          });
    }

    void onWrite(beast::error_code ec, bool keepAlive) {
        if (ec || !keepAlive) return close();
        doRead();
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// One started server. The accepting thread runs nothing but accepts, so a stop
// can wait for the acceptor to close (freeing the port for a successor) while
// connection handlers may be blocked elsewhere.
struct APIWebServer::Listener : std::enable_shared_from_this<Listener> {
    asio::io_context acceptIo{1};
    asio::io_context sessionIo{connectionThreads};
    tcp::acceptor acceptor{acceptIo};
    asio::steady_timer retryTimer{acceptIo};
    // Both loops run until stop, whatever happens to the acceptor.
    asio::executor_work_guard<asio::io_context::executor_type> acceptWork{acceptIo.get_executor()};
    asio::executor_work_guard<asio::io_context::executor_type> sessionWork{sessionIo.get_executor()};

    void bind(int port) {
        const tcp::endpoint endpoint(tcp::v4(), static_cast<unsigned short>(port));
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
    }

    void startThreads() {
        auto self = shared_from_this();
        doAccept();
        startNamedThread("API Web Server", [self] { self->acceptIo.run(); }).detach();
        for (int i = 0; i < connectionThreads; ++i)
            startNamedThread("API Web Server Pool", [self] { self->sessionIo.run(); }).detach();
    }

    void doAccept() {
        acceptor.async_accept(asio::make_strand(sessionIo),
                              [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                                  if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
                                  if (ec) return self->retryAccept();  // out of descriptors, say
                                  std::make_shared<Session>(std::move(socket))->start();
                                  self->doAccept();
                              });
    }

    void retryAccept() {
        retryTimer.expires_after(std::chrono::milliseconds(100));
        retryTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec && self->acceptor.is_open()) self->doAccept();
        });
    }

    void stop() {
        std::promise<void> closed;
        auto done = closed.get_future();
        asio::post(acceptIo, [this, &closed] {
            beast::error_code ignored;
            acceptor.close(ignored);
            retryTimer.cancel();
            closed.set_value();
        });
        done.wait();
        acceptWork.reset();
        acceptIo.stop();
        sessionWork.reset();
        sessionIo.stop();
    }
};

APIWebServer::APIWebServer()
    : APIWebServer(WrenlowMain::settings ? WrenlowMain::settings->optInt("apiPort", 6553) : 6553) {}

APIWebServer::APIWebServer(int port) : port_(port) {}

APIWebServer::~APIWebServer() { setState(false); }

void APIWebServer::setState(bool running) {
    std::lock_guard lock(mutex_);
    if (running == (listener_ != nullptr)) return;
    if (!running) {
        listener_->stop();
        listener_.reset();
        return;
    }
    try {
        if (port_ < 1 || port_ > 65535) throw IoError("Invalid API port " + std::to_string(port_));
        auto listener = std::make_shared<Listener>();
        try {
            listener->bind(port_);
        } catch (const boost::system::system_error&) {
            std::throw_with_nested(IoError("Failed to bind to 0.0.0.0:" + std::to_string(port_)));
        }
        listener->startThreads();
        listener_ = std::move(listener);
    } catch (const std::exception& failure) {
        std::cerr << exceptionReport(failure) << std::endl;
    }
}

bool APIWebServer::isRunning() const {
    std::lock_guard lock(mutex_);
    return listener_ != nullptr;
}

void APIWebServer::onBotAdded(const std::shared_ptr<Wrenlow>&) {}
void APIWebServer::onBotRemoved(const std::shared_ptr<Wrenlow>&) {}
void APIWebServer::onBotStats(const std::shared_ptr<Wrenlow>&) {}
void APIWebServer::onPreambleChange(const std::shared_ptr<Wrenlow>&) {}
void APIWebServer::onPrivateMessage(const std::shared_ptr<Wrenlow>&, const PrivateMessageEvent&) {}
void APIWebServer::onChannelMessage(const std::shared_ptr<Wrenlow>&, const ChannelMessageEvent&) {}

}  // namespace wrenlow
