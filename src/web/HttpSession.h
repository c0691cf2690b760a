#pragma once

#include "web/ApiRequest.h"
#include "web/ServerContext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace wrenlow {

// One HTTP/1.1 connection with keep-alive: reads a request, answers it, reads
// the next. The mounts: "/wrenlow/api" and below go to the API router on a
// worker thread; anything else under "/wrenlow/" is the event WebSocket (an
// upgrade whose Origin matches its Host) and refuses other requests with 405;
// every other path is a stored page (GET and HEAD only). An answer to HEAD never
// carries a body, and a 405 names in "Allow" what the path accepts.
//
// Nothing a caller sends before its password is known costs more than reading
// it: an API request whose password comes in the header or the query is
// refused before its body is read, and an address that failed to sign in waits
// (SignInThrottle) before its next request is looked at.
class HttpSession : public StoppableSession, public std::enable_shared_from_this<HttpSession> {
public:
    // A request must arrive whole within this time, the next one on a kept-alive
    // connection too; an answer must be taken within it.
    static constexpr auto readTimeout = std::chrono::seconds(30);
    // Requests are small JSON documents; headers are a browser's usual few.
    static constexpr std::uint64_t bodyLimit = 1024 * 1024;
    static constexpr std::uint32_t headerLimit = 16 * 1024;

    HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context);

    void start();
    void stop() override;

    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    // The API's reply as an HTTP response (JSON text, UTF-8).
    static Response apiResponse(const ApiReply& reply, unsigned version, bool keepAlive);
    // A stored page for a GET or HEAD of this path, 404 with an empty body when
    // none is stored; other methods get 405.
    static Response pageResponse(const Request& request, const std::string& path);
    // A short plain-text refusal (400, 403, 404, 413, 431).
    static Response plainResponse(boost::beast::http::status status, unsigned version, bool keepAlive);
    // The plain 405, its "Allow" naming the methods the path accepts.
    static Response methodNotAllowed(const Request& request, std::string_view allowed);

    // The caller's address as the sign-in throttle knows it: an IPv4 caller
    // on the dual-stack socket by its IPv4 address.
    static std::string peerAddress(const boost::asio::ip::tcp::socket& socket);

private:
    void doRead();
    void onHeader(boost::beast::error_code ec);
    // API requests from an address that failed to sign in wait their turn on
    // turnTimer_ first (awaitSignInTurn): the connection holds no thread.
    void onSignInTurn();
    void refuseBeforeBody();
    void readBody();
    void onRead(boost::beast::error_code ec);
    void handleRequest();
    void serveApi(ApiRequest apiRequest);
    // Worker threads: route the request, then hand the answer to the strand.
    void answerApi(const ApiRequest& apiRequest, unsigned version, bool keepAlive);
    void writeApiReply(const ApiReply& reply, unsigned version, bool keepAlive);
    // Tells the throttle how a password check went; false once this
    // connection has failed too often in a row and must close.
    bool recordSignIn(bool accepted);
    void upgrade(const Request& request);
    void doWrite(std::shared_ptr<Response> response);
    bool answersHead() const;
    void onWrite(boost::beast::error_code ec, bool keepAlive);
    // Ends a connection whose last answer said "close" without resetting it.
    void finish();
    void drain();
    void close();

    boost::beast::tcp_stream stream_;
    const std::shared_ptr<ServerContext> context_;
    const std::string address_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<RequestTarget> target_;  // of the request being read
    boost::asio::steady_timer turnTimer_;
    int failedSignIns_ = 0;  // in a row on this connection
    std::array<char, 4096> drainBuffer_;
};

}  // namespace wrenlow
