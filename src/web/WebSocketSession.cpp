#include "web/WebSocketSession.h"

#include "web/SignInThrottle.h"
#include "web/SignInTurn.h"
#include "web/WebSocketEndpoint.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace wrenlow {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The opening and closing handshakes must finish within this time; an idle
// connection is pinged and dropped when it stops answering.
constexpr auto handshakeTimeout = std::chrono::seconds(10);
constexpr auto idleTimeout = std::chrono::seconds(300);
// Compressing costs far more CPU than sending a few hundred bytes as they are,
// and every connection compresses each event on its own: statistics, usage
// totals and chat lines go out plain, only large texts (a sign-in snapshot's
// preambles) are deflated, and at a level that trades little size for speed.
constexpr std::size_t deflateThreshold = 1024;
constexpr int deflateLevel = 3;

}  // namespace

WebSocketSession::WebSocketSession(asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context,
                                   std::string address)
    : ws_(std::move(socket)),
      context_(std::move(context)),
      address_(std::move(address)),
      turnTimer_(ws_.get_executor()) {}

void WebSocketSession::start(Request request) {
    // The WebSocket stream keeps its own time-outs; the TCP layer's would cut
    // quiet but healthy connections.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = handshakeTimeout;
    timeouts.idle_timeout = idleTimeout;
    ws_.set_option(timeouts);
    websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    deflate.msg_size_threshold = deflateThreshold;
    deflate.compLevel = deflateLevel;
    ws_.set_option(deflate);
    ws_.read_message_max(signInMessageLimit);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
}

void WebSocketSession::onAccept(beast::error_code ec) {
    if (ec) return;  // the upgrade failed; nothing was registered
    accepted_ = true;
    std::shared_ptr<WebSocketEndpoint> endpoint = context_->endpoint();
    if (!endpoint || !context_->track(shared_from_this())) return doClose(websocket::close_code::going_away);
    endpoint->onConnect(shared_from_this());
    doRead();
}

void WebSocketSession::doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
}

void WebSocketSession::onRead(beast::error_code ec) {
    if (ec) return onClosed();
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!ws_.got_text()) return doRead();  // commands are text frames only
    if (signedIn_) return runCommand(std::move(text));
    // Frames before sign-in from an address that failed to sign in wait their
    // turn on a timer, holding no worker; a connection that closes meanwhile
    // has its close reported by the read.
    awaitSignInTurn(
        turnTimer_, SignInThrottle::instance().admit(address_),
        [self = shared_from_this(), text = std::move(text)]() mutable {
            if (self->closing_) return self->onCommandDone();
            self->runCommand(std::move(text));
        },
        [self = shared_from_this()] { self->onCommandDone(); });
}

void WebSocketSession::runCommand(std::string text) {
    // The command may block (a bot connecting, a save); it runs on a worker and
    // the next frame is read only when it is done, which keeps the order.
    asio::post(context_->workers(), [self = shared_from_this(), text = std::move(text)] {
        if (std::shared_ptr<WebSocketEndpoint> endpoint = self->context_->endpoint()) {
            try {
                endpoint->onText(self, text);
            } catch (...) {
                // A failing command gets no reply; the connection stays open.
            }
        }
        asio::dispatch(self->ws_.get_executor(), [self] { self->onCommandDone(); });
    });
}

void WebSocketSession::onCommandDone() {
    if (closedReported_) return;
    if (failedSignIns_ >= SignInThrottle::failuresBeforeClose) {
        doClose(websocket::close_code::policy_error);
        return doRead();  // reports the close once the handshake ends
    }
    if (signedIn_) ws_.read_message_max(messageLimit);
    doRead();
}

void WebSocketSession::recordSignIn(bool accepted) {
    SignInThrottle::instance().record(address_, accepted);
    failedSignIns_ = accepted ? 0 : failedSignIns_ + 1;
    if (accepted) signedIn_ = true;
}

void WebSocketSession::send(std::shared_ptr<const std::string> text) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
        self->queue(std::move(text));
    });
}

void WebSocketSession::send(Texts texts) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), texts = std::move(texts)]() mutable {
        for (std::shared_ptr<const std::string>& text : texts) self->queue(std::move(text));
    });
}

void WebSocketSession::queue(std::shared_ptr<const std::string> text) {
    if (closing_ || !accepted_) return;
    if (queue_.size() >= sendQueueLimit || (!queue_.empty() && queuedBytes_ + text->size() > sendQueueByteLimit))
        return dropFallenBehind();
    queuedBytes_ += text->size();
    queue_.push_back(std::move(text));
    if (!writing_) doWrite();
}

void WebSocketSession::doWrite() {
    writing_ = true;
    // More events wait behind this one: let the kernel pack them into full
    // segments instead of sending a packet per event.
    if (queue_.size() > 1) holdSegments(true);
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
}

void WebSocketSession::onWrite(beast::error_code ec) {
    writing_ = false;
    queuedBytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (ec) {
        // The peer is gone; the pending read ends too and reports the close.
        closing_ = true;
        dropQueued();
        beast::get_lowest_layer(ws_).close();
        return;
    }
    if (closePending_) {
        closePending_ = false;
        return startClose();
    }
    if (!queue_.empty()) return doWrite();
    holdSegments(false);
}

void WebSocketSession::holdSegments(bool hold) {
    if (hold == corked_) return;
    corked_ = hold;
    // A socket that refuses only sends as it did before.
    const int value = hold ? 1 : 0;
    ::setsockopt(beast::get_lowest_layer(ws_).socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void WebSocketSession::stop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
        if (!self->accepted_) return beast::get_lowest_layer(self->ws_).close();
        self->doClose(websocket::close_code::going_away);
    });
}

void WebSocketSession::doClose(websocket::close_code code) {
    if (closing_) return;
    closing_ = true;
    turnTimer_.cancel();
    closeCode_ = code;
    dropQueued();
    // Beast allows no close while a message is being written.
    if (writing_) closePending_ = true;
    else startClose();
}

void WebSocketSession::startClose() {
    holdSegments(false);
    ws_.async_close(websocket::close_reason(closeCode_), [self = shared_from_this()](beast::error_code ec) {
        // The read still pending ends with "closed" (or the time-out) and
        // reports the close; a failed close frame just drops the socket.
        if (ec) beast::get_lowest_layer(self->ws_).close();
    });
}

void WebSocketSession::dropQueued() {
    // The message being written stays alive until its write completes.
    if (writing_) queue_.erase(queue_.begin() + 1, queue_.end());
    else queue_.clear();
    queuedBytes_ = queue_.empty() ? 0 : queue_.front()->size();
}

// A full queue means the write in flight is not being taken: a close frame
// would wait behind it for ever, so the connection is dropped at once (the
// write and the pending read end, and the read reports the close).
void WebSocketSession::dropFallenBehind() {
    closing_ = true;
    dropQueued();
    beast::get_lowest_layer(ws_).close();
}

void WebSocketSession::onClosed() {
    if (closedReported_) return;
    closedReported_ = true;
    closing_ = true;
    dropQueued();
    if (std::shared_ptr<WebSocketEndpoint> endpoint = context_->endpoint()) endpoint->onClose(*this);
}

}  // namespace wrenlow
