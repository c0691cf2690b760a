#include "web/HttpAcceptor.h"

#include "shell/NamedThread.h"
#include "web/HttpSession.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <future>

namespace wrenlow {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Connections still busy when the server stops get this long to finish.
constexpr auto stopGrace = std::chrono::seconds(5);
// Accepting fails for a while when the process is out of descriptors.
constexpr auto acceptRetryDelay = std::chrono::milliseconds(100);

// Set on the server's own threads, which must never wait for themselves.
thread_local const HttpAcceptor* currentServer = nullptr;

}  // namespace

HttpAcceptor::HttpAcceptor(std::weak_ptr<WebSocketEndpoint> endpoint)
    : acceptStrand_(asio::make_strand(io_)),
      acceptor_(acceptStrand_),
      retryTimer_(acceptStrand_),
      context_(std::make_shared<ServerContext>(
          workers_.get_executor(), std::make_shared<OutboundCalls>(outbound_.get_executor(), outboundThreads),
          std::move(endpoint))) {}

HttpAcceptor::~HttpAcceptor() = default;

// One dual-stack socket takes both families ("http://[::1]:6553/" and
// "http://127.0.0.1:6553/"); a host without IPv6 listens on IPv4 alone.
void HttpAcceptor::bind(int port) {
    const auto portNumber = static_cast<unsigned short>(port);
    beast::error_code noIpv6;
    acceptor_.open(tcp::v6(), noIpv6);
    if (!noIpv6) acceptor_.set_option(asio::ip::v6_only(false), noIpv6);
    if (noIpv6) {
        if (acceptor_.is_open()) acceptor_.close();
        acceptor_.open(tcp::v4());
    }
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(noIpv6 ? tcp::endpoint(tcp::v4(), portNumber) : tcp::endpoint(tcp::v6(), portNumber));
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

void HttpAcceptor::start() {
    started_ = true;
    {
        std::lock_guard lock(threadsMutex_);
        runningThreads_ = ioThreads + workerThreads + outboundThreads;
    }
    ioWork_.emplace(io_.get_executor());
    workerWork_.emplace(workers_.get_executor());
    outboundWork_.emplace(outbound_.get_executor());
    asio::post(acceptStrand_, [self = shared_from_this()] { self->doAccept(); });
    for (int i = 0; i < ioThreads; ++i)
        startNamedThread("API Web Server", [self = shared_from_this()] { self->runThread(self->io_); }).detach();
    for (int i = 0; i < workerThreads; ++i)
        startNamedThread("API Web Worker", [self = shared_from_this()] { self->runThread(self->workers_); }).detach();
    for (int i = 0; i < outboundThreads; ++i)
        startNamedThread("API Web Outbound", [self = shared_from_this()] { self->runThread(self->outbound_); }).detach();
}

void HttpAcceptor::runThread(asio::io_context& io) {
    currentServer = this;
    for (;;) {
        try {
            io.run();
            break;
        } catch (...) {
            // Handlers contain their own failures; anything else must not end
            // the thread while connections still need it.
        }
    }
    currentServer = nullptr;
    std::lock_guard lock(threadsMutex_);
    --runningThreads_;
    threadsDone_.notify_all();
}

void HttpAcceptor::doAccept() {
    acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        self->onAccept(ec, std::move(socket));
    });
}

void HttpAcceptor::onAccept(beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
        retryTimer_.expires_after(acceptRetryDelay);
        retryTimer_.async_wait([self = shared_from_this()](beast::error_code timerError) {
            if (!timerError && self->acceptor_.is_open()) self->doAccept();
        });
        return;
    }
    std::make_shared<HttpSession>(std::move(socket), context_)->start();
    doAccept();
}

void HttpAcceptor::close() {
    auto self = shared_from_this();
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    auto closeAcceptor = [self, closed] {
        beast::error_code ignored;
        self->acceptor_.close(ignored);
        self->retryTimer_.cancel();
        closed->set_value();
    };
    if (!started_ || acceptStrand_.running_in_this_thread()) closeAcceptor();
    else asio::post(acceptStrand_, closeAcceptor);
    // The strand never blocks, so the port is free again before this returns
    // (unless we run on an I/O thread, which must not wait for its own strand).
    if (currentServer != this) done.wait_for(stopGrace);

    context_->stopAll();
    ioWork_.reset();
    workerWork_.reset();
    outboundWork_.reset();
}

void HttpAcceptor::awaitThreads() {
    if (currentServer == this) return;
    std::unique_lock lock(threadsMutex_);
    threadsDone_.wait_for(lock, stopGrace, [this] { return runningThreads_ == 0; });
}

}  // namespace wrenlow
