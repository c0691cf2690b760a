#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <poll.h>

#include <chrono>
#include <string>

namespace wrenlow::test {

// Sends these bytes as they are (targets no HTTP client would send) and
// returns everything the server answers until it closes the connection.
inline std::string rawExchange(unsigned short port, const std::string& bytes) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(bytes));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// One kept-alive connection that sends raw requests and reads the answers
// strictly, one after another: a byte too many after one response makes the
// next read fail.
class RawConnection {
public:
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    explicit RawConnection(unsigned short port) : socket_(io_) {
        socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    }

    void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

    // The next response; a response to HEAD is read as one that has no body.
    // Throws boost::system::system_error when the bytes are not a response.
    Response read(bool toHead = false) {
        boost::beast::http::response_parser<boost::beast::http::string_body> parser;
        parser.skip(toHead);
        boost::beast::http::read(socket_, buffer_, parser);
        return parser.release();
    }

    // Bytes that arrived beyond the responses read so far.
    std::size_t unread() const { return buffer_.size(); }

    // Whether anything arrives (or the server closes) within the time.
    bool answersWithin(std::chrono::milliseconds time) {
        if (buffer_.size() > 0) return true;
        pollfd wanted{socket_.native_handle(), POLLIN, 0};
        return ::poll(&wanted, 1, static_cast<int>(time.count())) > 0;
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

// The status code of the first response in an answer, 0 when there is none.
inline int firstStatus(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

}  // namespace wrenlow::test
