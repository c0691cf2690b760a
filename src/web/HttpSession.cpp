#include "web/HttpSession.h"

#include "shell/Errors.h"
#include "web/ApiServlet.h"
#include "web/InterfaceServlet.h"
#include "web/OriginCheck.h"
#include "web/RequestTarget.h"
#include "web/SignInThrottle.h"
#include "web/SignInTurn.h"
#include "web/WebSocketSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/parse.hpp>

#include <iostream>

namespace wrenlow {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// After a refusal the client may still be sending; what it sends is read and
// dropped for this long, since closing on unread data would reset the
// connection and could destroy the answer before the client reads it.
constexpr auto lingerTimeout = std::chrono::seconds(2);

constexpr std::string_view apiMount = "/wrenlow/api";
constexpr std::string_view webSocketMount = "/wrenlow";

// What each mount accepts, as a 405 names it in "Allow".
constexpr std::string_view webSocketMethods = "GET";
constexpr std::string_view pageMethods = "GET, HEAD";

// "/wrenlow/api" matches "/wrenlow/api" and "/wrenlow/api/..." but not "/wrenlow/apix".
bool underMount(std::string_view path, std::string_view mount) {
    // substr clamps to the path's length, so a path shorter than the mount simply compares
    // unequal.
    if (path.substr(0, mount.size()) != mount) return false;
    // The size test must come first, as it keeps the index in range. "/wrenlow/apix" has 13
    // characters against the mount's 12, and its character at index 12 is 'x', so it is refused.
    return path.size() == mount.size() || path[mount.size()] == '/';
}

// Keeps a missing header (nullopt) apart from one that is present but empty; the origin and
// password checks treat the two differently.
std::optional<std::string> header(const HttpSession::Request& request, std::string_view name) {
    auto found = request.find(name);
    if (found == request.end()) return std::nullopt;
    return std::string(found->value());
}

// An HTTP/1.1 request names its host exactly once (an HTTP/1.0 one at most
// once), as "host[:port]" or empty; anything else is refused with 400.
bool hasValidHost(const HttpSession::Request& request) {
    const auto [first, last] = request.equal_range(http::field::host);
    const auto count = std::distance(first, last);
    if (count > 1 || (count == 0 && request.version() >= 11)) return false;
    if (count == 0 || first->value().empty()) return true;
    const auto authority = boost::urls::parse_authority(first->value());
    return authority && !authority->has_userinfo() && !authority->encoded_host().empty();
}

// The request as the API router sees it, all but its body.
ApiRequest apiRequestOf(const HttpSession::Request& request, const RequestTarget& target) {
    ApiRequest apiRequest;
    apiRequest.method = std::string(request.method_string());
    if (target.path.size() > apiMount.size()) apiRequest.routePath = target.path.substr(apiMount.size());
    apiRequest.target = target;
    apiRequest.passwordHeader = header(request, "X-API-Password");
    apiRequest.contentType = header(request, "Content-Type");
    return apiRequest;
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context)
    : stream_(std::move(socket)),
      context_(std::move(context)),
      address_(peerAddress(stream_.socket())),
      turnTimer_(stream_.get_executor()) {}

std::string HttpSession::peerAddress(const asio::ip::tcp::socket& socket) {
    beast::error_code ec;
    asio::ip::address address = socket.remote_endpoint(ec).address();
    if (ec) return "";
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// Needs a shared pointer to own the session already, which is why tracking can't happen in the
// constructor. When the server is already stopping, nothing else would end this connection, so it
// closes here.
void HttpSession::start() {
    if (!context_->track(shared_from_this())) return close();
    doRead();
}

// Called from other threads, so the close is posted to the stream's executor instead of touching
// the socket here.
void HttpSession::stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void HttpSession::doRead() {
    target_.reset();
    parser_.emplace();
    parser_->body_limit(bodyLimit);
    parser_->header_limit(headerLimit);
    stream_.expires_after(readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
}

void HttpSession::onHeader(beast::error_code ec) {
    if (ec) return onRead(ec);
    const Request& request = parser_->get();
    target_ = hasValidHost(request) ? RequestTarget::parse(request.target()) : std::nullopt;
    if (!target_)
        return doWrite(std::make_shared<Response>(plainResponse(http::status::bad_request, request.version(), false)));
    if (!underMount(target_->path, apiMount)) return readBody();
    awaitSignInTurn(turnTimer_, SignInThrottle::instance().admit(address_),
                    [self = shared_from_this()] { self->onSignInTurn(); },
                    [self = shared_from_this()] { self->close(); });
}

// A password in the header (or a GET's query) is checked now, before a body
// that may be large and slow to read and parse.
void HttpSession::onSignInTurn() {
    stream_.expires_after(readTimeout);  // the wait does not count against the request
    const std::optional<bool> accepted = ApiServlet::passwordWithoutBody(apiRequestOf(parser_->get(), *target_));
    if (accepted && !*accepted) return refuseBeforeBody();
    readBody();
}

void HttpSession::refuseBeforeBody() {
    // An unread body cannot be skipped on a kept-alive connection: it closes.
    const bool keepAlive = recordSignIn(false) && parser_->is_done() && parser_->get().keep_alive();
    doWrite(std::make_shared<Response>(apiResponse(ApiServlet::passwordRefusal(), parser_->get().version(), keepAlive)));
}

// Clients that announce a body with "Expect: 100-continue" (libcurl does for
// larger ones) wait for the interim answer before sending it.
void HttpSession::readBody() {
    auto read = [self = shared_from_this()] {
        http::async_read(self->stream_, self->buffer_, *self->parser_,
                         [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
    };
    if (parser_->is_done() || !beast::iequals(parser_->get()[http::field::expect], "100-continue")) return read();
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    http::async_write(stream_, *interim, [self = shared_from_this(), interim, read](beast::error_code writeError, std::size_t) {
        if (writeError) return self->close();
        read();
    });
}

bool HttpSession::recordSignIn(bool accepted) {
    SignInThrottle::instance().record(address_, accepted);
    failedSignIns_ = accepted ? 0 : failedSignIns_ + 1;
    return failedSignIns_ < SignInThrottle::failuresBeforeClose;
}

// Reached after the body, or straight from onHeader on failure. The refusals use version 11
// because the request's own may not have been parsed, and they don't keep the connection, since
// unread bytes of the bad request would be taken for the next one.
void HttpSession::onRead(beast::error_code ec) {
    if (ec == http::error::body_limit)
        return doWrite(std::make_shared<Response>(plainResponse(http::status::payload_too_large, 11, false)));
    if (ec == http::error::header_limit)
        return doWrite(std::make_shared<Response>(
            plainResponse(http::status::request_header_fields_too_large, 11, false)));
    // The client has gone, was too slow, or the session is being closed: nobody is left to answer.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof)
        return close();
    if (ec) return doWrite(std::make_shared<Response>(plainResponse(http::status::bad_request, 11, false)));
    handleRequest();
}

void HttpSession::handleRequest() {
    const Request& request = parser_->get();
    const RequestTarget& target = *target_;  // read with the header

    if (underMount(target.path, apiMount)) {
        ApiRequest apiRequest = apiRequestOf(request, target);
        apiRequest.body = request.body();
        return serveApi(std::move(apiRequest));
    }
    if (underMount(target.path, webSocketMount)) {
        if (beast::websocket::is_upgrade(request)) return upgrade(request);
        return doWrite(std::make_shared<Response>(methodNotAllowed(request, webSocketMethods)));
    }
    doWrite(std::make_shared<Response>(pageResponse(request, target.path)));
}

HttpSession::Response HttpSession::pageResponse(const Request& request, const std::string& path) {
    const bool head = request.method() == http::verb::head;
    // HEAD runs through the same lookup as GET, so both get the same status and headers.
    if (request.method() != http::verb::get && !head) return methodNotAllowed(request, pageMethods);
    const InterfaceServlet::Reply page = InterfaceServlet::doGet(path);
    Response response(static_cast<http::status>(page.status), request.version());
    if (!page.contentType.empty()) response.set(http::field::content_type, page.contentType);
    // Browsers must take each file as the type it is served with, never guess.
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(request.keep_alive());
    response.body().assign(page.bytes);
    response.prepare_payload();  // a HEAD answer keeps the file's length; doWrite drops the body
    return response;
}

void HttpSession::serveApi(ApiRequest apiRequest) {
    const unsigned version = parser_->get().version();
    const bool keepAlive = parser_->get().keep_alive();
    // The router may block (bot commands): never on an I/O thread. A request
    // that waits on another server moves on to a place of its own, or is
    // refused when there is none, so it never holds up a worker.
    asio::post(context_->workers(), [self = shared_from_this(), apiRequest = std::move(apiRequest), version,
                                     keepAlive]() mutable {
        ApiServlet::readBody(apiRequest);
        if (!ApiServlet::waitsOnNetwork(apiRequest)) return self->answerApi(apiRequest, version, keepAlive);
        const bool admitted = self->context_->outboundCalls().tryRun(
            [self, apiRequest, version, keepAlive] { self->answerApi(apiRequest, version, keepAlive); });
        if (!admitted) self->writeApiReply(ApiServlet::outOfCapacity(apiRequest), version, keepAlive);
    });
}

// Runs on a worker or an outbound thread. An exception is logged and the untouched default reply
// is sent, so the client still gets an answer and the connection goes on.
void HttpSession::answerApi(const ApiRequest& apiRequest, unsigned version, bool keepAlive) {
    ApiReply reply;
    try {
        reply = ApiServlet::handle(apiRequest);
    } catch (const std::exception& failure) {
        std::cerr << "API request failed: " << exceptionReport(failure) << std::endl;
    }
    writeApiReply(reply, version, keepAlive);
}

void HttpSession::writeApiReply(const ApiReply& reply, unsigned version, bool keepAlive) {
    auto response = std::make_shared<Response>(apiResponse(reply, version, keepAlive));
    asio::dispatch(stream_.get_executor(), [self = shared_from_this(), response, accepted = reply.passwordAccepted] {
        if (accepted && !self->recordSignIn(*accepted)) response->keep_alive(false);
        self->doWrite(response);
    });
}

void HttpSession::upgrade(const Request& request) {
    // An absolute target names the host in place of the Host header.
    const std::optional<std::string> host = target_->authority ? target_->authority : header(request, "Host");
    if (!OriginCheck::allows(header(request, "Origin"), host))
        return doWrite(std::make_shared<Response>(plainResponse(http::status::forbidden, request.version(), false)));
    // The socket moves to the WebSocket session; this session ends here.
    auto connection = std::make_shared<WebSocketSession>(stream_.release_socket(), context_, address_);
    connection->start(parser_->release());
}

HttpSession::Response HttpSession::apiResponse(const ApiReply& reply, unsigned version, bool keepAlive) {
    Response response(static_cast<http::status>(reply.status), version);
    response.set(http::field::content_type, reply.contentType + ";charset=utf-8");
    if (reply.noStore) response.set(http::field::cache_control, "no-store");
    if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
    // How keep-alive is expressed depends on the HTTP version, so the version has to be set first,
    // as the constructor does.
    response.keep_alive(keepAlive);
    response.body() = reply.text();
    // Derives Content-Length from the body, so it must follow the body's assignment.
    response.prepare_payload();
    return response;
}

HttpSession::Response HttpSession::plainResponse(http::status status, unsigned version, bool keepAlive) {
    Response response(status, version);
    response.set(http::field::content_type, "text/plain;charset=utf-8");
    response.keep_alive(keepAlive);
    // The body is the reason phrase and a newline: 400 gives "Bad Request\n", with a
    // Content-Length of 12.
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.prepare_payload();
    return response;
}

HttpSession::Response HttpSession::methodNotAllowed(const Request& request, std::string_view allowed) {
    // The request was read whole, so the connection may stay open, unlike after the other
    // refusals.
    Response response = plainResponse(http::status::method_not_allowed, request.version(), request.keep_alive());
    response.set(http::field::allow, allowed);
    return response;
}

void HttpSession::doWrite(std::shared_ptr<Response> response) {
    // Whatever answers a HEAD, its headers alone go out: a body would be read
    // as the start of the next response on a kept-alive connection.
    if (answersHead()) response->body().clear();
    // The deadline set in doRead still stands and may have passed while a worker was busy; without
    // a new one the write could time out at once.
    stream_.expires_after(readTimeout);
    const bool keepAlive = response->keep_alive();
    // async_write only refers to the message, so the handler holds the response until the write is
    // done.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keepAlive](beast::error_code ec, std::size_t) {
                          self->onWrite(ec, keepAlive);
                      });
}

// False while no header has been parsed completely, as after a header_limit error, when the method
// can't be relied on.
bool HttpSession::answersHead() const {
    return parser_ && parser_->is_header_done() && parser_->get().method() == http::verb::head;
}

void HttpSession::onWrite(beast::error_code ec, bool keepAlive) {
    if (ec) return close();
    if (!keepAlive) return finish();
    doRead();
}

void HttpSession::finish() {
    beast::error_code ignored;
    // Closing only the sending side tells the client the answer is complete while its remaining
    // bytes can still be received.
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Set once and not renewed by drain, so a client that keeps sending is still cut off after two
    // seconds.
    stream_.expires_after(lingerTimeout);
    drain();
}

// Loops until a read fails, by the client's close or the deadline; each round overwrites the same
// buffer.
void HttpSession::drain() {
    stream_.async_read_some(asio::buffer(drainBuffer_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->drain();
    });
}

void HttpSession::close() {
    turnTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

}  // namespace wrenlow
