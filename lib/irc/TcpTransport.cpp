/*
 * Runs one connection as a chain of asynchronous steps: resolve, connect, an optional TLS
 * handshake, then a read loop and a write queue side by side. Each completion handler holds a
 * shared pointer to the transport, which keeps it alive while an operation is pending. All endings
 * go through finish(), which sets finished_; handlers that still run afterwards see the flag and
 * return. One timer serves first as the connect limit and later as the shutdown limit.
 */
#include "irc/TcpTransport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>

namespace wrenlow::irc {
namespace asio = boost::asio;

namespace {
// A server that does not close the link after our QUIT in this time is left behind.
constexpr std::chrono::seconds kShutdownTimeout{5};

bool isIpAddress(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}
}  // namespace

TransportFactory tcpTransportFactory() {
    return [](asio::any_io_executor executor, const ClientOptions& options) -> std::shared_ptr<Transport> {
        return std::make_shared<TcpTransport>(std::move(executor), options);
    };
}

TcpTransport::TcpTransport(asio::any_io_executor executor, const ClientOptions& options)
    : executor_(executor),
      host_(options.host),
      port_(options.port),
      tls_(options.tls),
      caFile_(options.caFile),
      connectTimeout_(options.connectTimeout),
      resolver_(executor),
      socket_(executor),
      timer_(executor) {}

std::string TcpTransport::describe(const boost::system::error_code& ec, const char* step) const {
    return std::string(step) + " " + host_ + ":" + std::to_string(port_) + " failed: " + ec.message();
}

// The object must already be owned by a shared_ptr, or shared_from_this() throws. The handler is
// kept as a bare pointer, so it has to stay alive until the transport has finished or been
// detached.
void TcpTransport::open(TransportHandler* handler) {
    handler_ = handler;
    auto self = shared_from_this();
    timer_.expires_after(connectTimeout_);
    timer_.async_wait([self](const boost::system::error_code& ec) {
        // This one limit covers resolving, connecting and the handshake together. A wait that
        // expired just before timer_.cancel() still arrives without an error, and the open_ test
        // keeps it from ending a link that has just opened.
        if (!ec && !self->open_) self->finish(true, "Connecting to " + self->host_ + " timed out");
    });
    resolver_.async_resolve(host_, std::to_string(port_),
                            [self](const boost::system::error_code& ec, Tcp::resolver::results_type results) {
                                self->onResolved(ec, std::move(results));
                            });
}

void TcpTransport::onResolved(const boost::system::error_code& ec, Tcp::resolver::results_type results) {
    // Cancelling does not recall a completion that is already queued, so a successful result can
    // still arrive after finish().
    if (finished_) return;
    if (ec) return finish(true, describe(ec, "Resolving"));
    auto self = shared_from_this();
    asio::async_connect(socket_, results, [self](const boost::system::error_code& ec, const Tcp::endpoint&) {
        self->onConnected(ec);
    });
}

void TcpTransport::onConnected(const boost::system::error_code& ec) {
    if (finished_) return;
    if (ec) return finish(true, describe(ec, "Connecting to"));
    // Without this, a short line could be delayed until earlier data is acknowledged.
    socket_.set_option(Tcp::no_delay(true));
    // Plain TCP joins the TLS path here with an empty error code, so both open in the same way.
    if (!tls_) return onHandshake({});
    try {
        context_.emplace(asio::ssl::context::tls_client);
        context_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                              asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1);
        if (caFile_.empty())
            context_->set_default_verify_paths();
        else
            context_->load_verify_file(caFile_);
        context_->set_verify_mode(asio::ssl::verify_peer);
        // The chain check alone would accept a valid certificate issued for a different host; this
        // ties it to host_.
        context_->set_verify_callback(asio::ssl::host_name_verification(host_));
    } catch (const std::exception& e) {
        return finish(true, std::string("TLS set-up failed: ") + e.what());
    }
    // A stream takes over the context's settings when it is created, so all of them have to be
    // made before this line.
    stream_.emplace(socket_, *context_);
    // SNI carries a name, never an address.
    if (!isIpAddress(host_)) SSL_set_tlsext_host_name(stream_->native_handle(), host_.c_str());
    auto self = shared_from_this();
    stream_->async_handshake(asio::ssl::stream_base::client,
                             [self](const boost::system::error_code& ec) { self->onHandshake(ec); });
}

void TcpTransport::onHandshake(const boost::system::error_code& ec) {
    if (finished_) return;
    if (ec) return finish(true, describe(ec, "TLS handshake with"));
    // Set before the handler is told, so that a write() from inside onTransportOpen() starts at
    // once. The handler may also end the transport there, hence the second finished_ test. The
    // doWrite() below sends what was queued while connecting.
    open_ = true;
    timer_.cancel();
    if (handler_) handler_->onTransportOpen();
    if (finished_) return;
    doRead();
    doWrite();
}

void TcpTransport::doRead() {
    auto self = shared_from_this();
    auto handler = [self](const boost::system::error_code& ec, std::size_t bytes) { self->onRead(ec, bytes); };
    if (stream_)
        stream_->async_read_some(asio::buffer(readBuffer_), handler);
    else
        socket_.async_read_some(asio::buffer(readBuffer_), handler);
}

void TcpTransport::onRead(const boost::system::error_code& ec, std::size_t bytes) {
    if (finished_) return;
    // Bytes are handed over before the error is looked at, so data that came with it is not lost.
    // The view points into readBuffer_, which the next read overwrites.
    if (bytes > 0 && handler_) handler_->onTransportData(std::string_view(readBuffer_.data(), bytes));
    if (finished_) return;
    if (ec) {
        // A peer that drops TCP without a TLS close_notify yields stream_truncated, which counts
        // as an orderly end just like eof.
        bool clean = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
        if (closing_ || clean) return finish(false, closing_ ? "Connection closed" : "Connection closed by the server");
        return finish(true, describe(ec, "Reading from"));
    }
    // A link being closed reads on to the server's end of it.
    if (!closing_ && handler_ && !handler_->readyForInput()) {
        readHeld_ = true;
        return;
    }
    doRead();
}

void TcpTransport::resumeReading() {
    // Without the readHeld_ test a stray call would start a second read into the same buffer.
    if (!readHeld_ || finished_) return;
    readHeld_ = false;
    doRead();
}

void TcpTransport::write(std::string bytes) {
    if (finished_) return;
    writes_.push_back(std::move(bytes));
    if (open_) doWrite();
}

void TcpTransport::doWrite() {
    // One write runs at a time, since overlapping composed writes on a stream could mix their
    // bytes.
    if (writing_ || writes_.empty() || finished_) return;
    writing_ = true;
    auto self = shared_from_this();
    auto handler = [self](const boost::system::error_code& ec, std::size_t) { self->onWrite(ec); };
    if (stream_)
        asio::async_write(*stream_, asio::buffer(writes_.front()), handler);
    else
        asio::async_write(socket_, asio::buffer(writes_.front()), handler);
}

void TcpTransport::onWrite(const boost::system::error_code& ec) {
    writing_ = false;
    if (finished_) return;
    if (ec) return finish(true, describe(ec, "Writing to"));
    // The running write refers to the front string's memory, so it is removed only on completion.
    // Appending to a deque leaves that string in place.
    writes_.pop_front();
    if (!writes_.empty()) return doWrite();
    if (closing_) doShutdown();
}

void TcpTransport::close() {
    if (finished_ || closing_) return;
    closing_ = true;
    // Before the link is open there is no one to send to, so queued lines are dropped and the
    // attempt ends as an orderly close.
    if (!open_) return finish(false, "Connection closed");
    if (!writing_ && writes_.empty()) doShutdown();
}

void TcpTransport::doShutdown() {
    auto self = shared_from_this();
    timer_.expires_after(kShutdownTimeout);
    timer_.async_wait([self](const boost::system::error_code& ec) {
        if (!ec) self->finish(false, "Connection closed");
    });
    // No TLS close_notify exchange: it would race the read loop, and after
    // QUIT the server closes the link anyway.
    boost::system::error_code ignored;
    // Only the sending half is closed: the server sees the end of our input while its last lines
    // can still be read.
    socket_.shutdown(Tcp::socket::shutdown_send, ignored);
    // The read loop sees the server's close and finishes the transport.
}

// The flag is set and handler_ cleared before the callback, so a call back into close() or
// detach() from there does nothing more and the end is reported once.
void TcpTransport::finish(bool failed, const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    boost::system::error_code ignored;
    timer_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
    TransportHandler* handler = handler_;
    handler_ = nullptr;
    if (handler) handler->onTransportClosed(failed, reason);
}

void TcpTransport::detach() {
    // Cleared first so that finish() releases everything without reporting to anyone.
    handler_ = nullptr;
    finish(false, "detached");
}

}  // namespace wrenlow::irc
