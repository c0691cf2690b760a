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
// threads that run the connections, the worker pool for blocking work (API
// requests, WebSocket commands) and the pool for API requests that wait on
// other servers (OutboundCalls). Made per start and never restarted.
//
// Threads: "API Web Server" (I/O), "API Web Worker" (blocking work) and "API
// Web Outbound" (calls to other servers), detached; each keeps this object
// alive until it ends. A stop closes the
// listening socket before it returns (so a successor can bind the port), asks
// every connection to end and lets the threads run out once the work in hand
// is done. Stopping is safe from any thread, the server's own included.
class HttpAcceptor : public std::enable_shared_from_this<HttpAcceptor> {
public:
    static constexpr int ioThreads = 2;
    static constexpr int workerThreads = 4;
    // Model lists and pricing previews at once; each may wait out its
    // provider's time limits (15 s, 90 s for a preview).
    static constexpr int outboundThreads = 8;

    explicit HttpAcceptor(std::weak_ptr<WebSocketEndpoint> endpoint);
    ~HttpAcceptor();

    // Binds and listens on port on every interface, IPv6 and IPv4; raises
    // boost::system::system_error.
    void bind(int port);
    // Starts accepting and the threads.
    void start();
    // Stopping, in two halves so that a caller holding a lock the threads may
    // take can close under it and wait after releasing it. Any thread; see
    // above. The wait is bounded and returns at once on one of the threads.
    void close();
    void awaitThreads();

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
    boost::asio::io_context outbound_{outboundThreads};
    boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retryTimer_;
    std::shared_ptr<ServerContext> context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> ioWork_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workerWork_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> outboundWork_;

    bool started_ = false;
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;
    int runningThreads_ = 0;
};

}  // namespace wrenlow
