#pragma once

#include "web/ServerContext.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace wrenlow {

class WebSocketEndpoint;

// One started server: the listening socket on every interface, the I/O
// threads that run the connections, and the worker pool for blocking work
// (API requests, WebSocket commands). Made per start and never restarted.
//
// Threads: "API Web Server" (I/O) and "API Web Worker" (blocking work),
// detached; each keeps this object alive until it ends. A stop closes the
// listening socket before it returns (so a successor can bind the port), asks
// every connection to end and lets the threads run out once the work in hand
// is done. Stopping is safe from any thread, the server's own included.
class HttpAcceptor : public std::enable_shared_from_this<HttpAcceptor> {
public:
    static constexpr int ioThreads = 2;
    static constexpr int workerThreads = 4;

    explicit HttpAcceptor(std::weak_ptr<WebSocketEndpoint> endpoint);
    ~HttpAcceptor();

    // Binds and listens on 0.0.0.0:port; raises boost::system::system_error.
    void bind(int port);
    // Starts accepting and the threads.
    void start();
    // Any thread; see above. Waits (bounded) for the threads to end unless it
    // runs on one of them.
    void stop();

    // The worker pool, for blocking work of the server's own.
    boost::asio::any_io_executor workers() const { return context_->workers(); }

private:
    void doAccept();
    void onAccept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);
    void runThread(boost::asio::io_context& io);

    // Declared first, destroyed last: sockets and handlers of both pools
    // belong to these contexts.
    boost::asio::io_context io_{ioThreads};
    boost::asio::io_context workers_{workerThreads};
    boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::shared_ptr<ServerContext> context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> ioWork_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workerWork_;

    bool started_ = false;
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;
    int runningThreads_ = 0;
};

}  // namespace wrenlow
