#pragma once

#include "web/ServerContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace wrenlow {

// One event WebSocket connection, after the HTTP session has checked the
// upgrade request. Everything on the socket runs on the connection's strand;
// other threads reach it only through send and stop, which post to it. Text
// frames go to the endpoint on a worker thread, one at a time.
//
// Sending: one write in flight, a queue behind it bounded in messages and in
// bytes. A browser that falls so far behind that the queue fills is
// disconnected rather than sent a stream with holes in it.
class WebSocketSession : public StoppableSession, public std::enable_shared_from_this<WebSocketSession> {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    // Client messages are small JSON commands.
    static constexpr std::size_t messageLimit = 1024 * 1024;
    // Until it has signed in a connection sends nothing but an "auth" with its
    // password: a larger message closes it (1009) unread, so nobody without
    // the password makes the server read or parse a megabyte.
    static constexpr std::size_t signInMessageLimit = 4096;
    // Events waiting for one slow connection; a burst of every bot's
    // statistics fits many times over.
    static constexpr std::size_t sendQueueLimit = 8192;
    // Bytes those events may hold: a few large preambles, not a client's
    // backlog of hundreds of them. A single event larger than this still goes
    // out when nothing else waits.
    static constexpr std::size_t sendQueueByteLimit = 4 * 1024 * 1024;

    // address: the caller's, as the sign-in throttle knows it.
    WebSocketSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context, std::string address);

    // Completes the upgrade with the request the HTTP session read.
    void start(Request request);

    using Texts = std::vector<std::shared_ptr<const std::string>>;

    // Any thread: queues the text; dropped once the connection is closing.
    void send(std::shared_ptr<const std::string> text);
    // Any thread: queues the texts in this order, with one hand-over.
    void send(Texts texts);
    // Any thread: begins the closing handshake ("going away").
    void stop() override;

    // Worker thread, while the endpoint handles an "auth": how it went. A
    // success lifts the size limit of messages; failures slow the address's
    // next attempts, and too many in a row close the connection (1008).
    void recordSignIn(bool accepted);

private:
    void onAccept(boost::beast::error_code ec);
    void doRead();
    void onRead(boost::beast::error_code ec);
    void runCommand(std::string text);
    void onCommandDone();
    void queue(std::shared_ptr<const std::string> text);
    void doWrite();
    void onWrite(boost::beast::error_code ec);
    // TCP_CORK while more writes follow; released when the queue runs dry.
    void holdSegments(bool hold);
    void doClose(boost::beast::websocket::close_code code);
    void startClose();
    void dropQueued();
    void dropFallenBehind();
    void onClosed();

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    const std::shared_ptr<ServerContext> context_;
    const std::string address_;
    boost::asio::steady_timer turnTimer_;  // the wait for a sign-in turn
    std::atomic<bool> signedIn_ = false;
    std::atomic<int> failedSignIns_ = 0;  // in a row
    boost::beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;  // of queue_, the message being written included
    bool writing_ = false;
    bool closing_ = false;         // no more sends: a close is pending or done
    bool closePending_ = false;    // the close waits for the write in flight
    boost::beast::websocket::close_code closeCode_ = boost::beast::websocket::close_code::going_away;
    bool closedReported_ = false;
    bool accepted_ = false;
    bool corked_ = false;
};

}  // namespace wrenlow
