/*
 * Declares a transport that carries the same byte stream over plain TCP or TLS. The private steps
 * run in order from onResolved() to onHandshake(), after which onRead() and onWrite() keep their
 * own loops going. The state flags only make sense when all calls and completions run on one
 * thread, because no lock protects them.
 */
#pragma once
// TCP or TLS (OpenSSL: SNI, chain and host-name verification) through Boost.Asio.

#include "irc/Transport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <deque>
#include <memory>
#include <optional>

namespace wrenlow::irc {

class TcpTransport : public Transport, public std::enable_shared_from_this<TcpTransport> {
public:
    TcpTransport(boost::asio::any_io_executor executor, const ClientOptions& options);
    void open(TransportHandler* handler) override;
    void write(std::string bytes) override;
    void close() override;
    void detach() override;
    void resumeReading() override;

private:
    using Tcp = boost::asio::ip::tcp;
    using TlsStream = boost::asio::ssl::stream<Tcp::socket&>;

    void onResolved(const boost::system::error_code& ec, Tcp::resolver::results_type results);
    void onConnected(const boost::system::error_code& ec);
    void onHandshake(const boost::system::error_code& ec);
    void doRead();
    void onRead(const boost::system::error_code& ec, std::size_t bytes);
    void doWrite();
    void onWrite(const boost::system::error_code& ec);
    void doShutdown();
    void finish(bool failed, const std::string& reason);
    std::string describe(const boost::system::error_code& ec, const char* step) const;

    boost::asio::any_io_executor executor_;
    std::string host_;
    int port_;
    bool tls_;
    std::string caFile_;
    std::chrono::milliseconds connectTimeout_;
    TransportHandler* handler_ = nullptr;
    Tcp::resolver resolver_;
    Tcp::socket socket_;
    std::optional<boost::asio::ssl::context> context_;
    // Wraps socket_ by reference, so connecting and closing work on the same socket with or
    // without TLS. It stays empty for plain TCP, which is how reads and writes choose their path.
    // Declared after socket_, it is destroyed before it.
    std::optional<TlsStream> stream_;
    boost::asio::steady_timer timer_;
    std::array<char, 16384> readBuffer_{};
    // While writing_ is true, the front entry is the one being sent.
    std::deque<std::string> writes_;
    bool writing_ = false;
    bool readHeld_ = false;
    bool open_ = false;
    // Set once close() is called; queued writes still go out before the sending side shuts down.
    bool closing_ = false;
    bool finished_ = false;
};

}  // namespace wrenlow::irc
