/*
 * Runs a small blocking HTTP server for tests. One thread accepts connections and gives each its
 * own thread, which reads a request, records it, calls a copy of the handler and writes the answer
 * as bytes that may be late, slow, broken or unending. State holds what these threads and the test
 * share; its mutex guards the request log, the handler, the connection list and the counters, and
 * one condition variable announces new requests, releases and the stop. Sockets block, so stopping
 * means shutting them down first and joining the threads afterwards.
 */
#include "support/FakeHttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace wrenlow::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// The size check comes first because this form of std::equal reads as many characters of b as a
// has. The casts matter too: std::tolower is undefined for negative char values, which bytes above
// 127 can be.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Large enough for any body a test sends, small enough to stop a runaway client.
constexpr std::uint64_t requestBodyLimit = 64 * 1024 * 1024;

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

// Without a '?' find gives npos and substr returns the whole target; "/v1/responses?x=1" gives
// "/v1/responses".
std::string FakeRequest::path() const { return target.substr(0, target.find('?')); }

FakeResponse FakeResponse::json(std::string body, unsigned status) {
    FakeResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

FakeResponse FakeResponse::text(std::string body, unsigned status) {
    FakeResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = std::move(body);
    return response;
}

// Shared by the accept thread, the connection threads and the test. The port is written before the
// accept thread starts and is only read after that, so it needs no lock.
struct FakeHttpServer::State {
    struct Connection {
        std::shared_ptr<tcp::socket> socket;
        std::thread thread;
        // Set as the last act of the connection's thread, without the mutex, hence atomic. Once it
        // is true, joining that thread can't wait on anything that needs the mutex.
        std::atomic<bool> finished{false};
    };

    asio::io_context io;
    tcp::acceptor acceptor{io};
    unsigned short port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Handler handler;
    std::vector<FakeRequest> requests;
    bool stopping = false;
    // Counts releases instead of flagging one, so each waiter compares it with the value it
    // started from and nothing has to be reset.
    std::uint64_t releaseGeneration = 0;
    std::size_t accepted = 0;
    // A list, because each thread keeps a reference to its element, which must stay valid while
    // others are added or erased.
    std::list<Connection> connections;

    // Waits for the delay, a release or stop; true when the server is stopping.
    // A release counts when it comes after `since` (by default: after now).
    bool pause(std::chrono::milliseconds delay, bool forever, std::optional<std::uint64_t> since = std::nullopt) {
        // The predicate is tested before the first wait, so a release that already happened ends
        // the pause at once: with since 3 and a generation of 4 there is no waiting. A release
        // returns false, which lets the caller carry on.
        std::unique_lock lock(mutex);
        auto generation = since.value_or(releaseGeneration);
        auto done = [&] { return stopping || releaseGeneration != generation; };
        if (forever) {
            changed.wait(lock, done);
        } else {
            changed.wait_for(lock, delay, done);
        }
        return stopping;
    }

    void acceptLoop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code error;
            acceptor.accept(*socket, error);
            std::lock_guard lock(mutex);
            // Tested before the error, since the shutdown in stop() makes accept() fail. A
            // connection accepted just as the stop begins is dropped here, so none joins the list
            // after stop() has gone through it.
            if (stopping) return;
            if (error) continue;
            ++accepted;
            // Finished threads are collected only when another connection arrives or at stop().
            // The mutex is held here, so only threads marked finished may be joined: a running one
            // may need that mutex to go on.
            reapFinished();
            auto& connection = connections.emplace_back();
            connection.socket = socket;
            connection.thread = std::thread([this, socket, &connection] {
                serve(*socket);
                connection.finished = true;
            });
        }
    }

    void reapFinished() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->finished) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void serve(tcp::socket& socket) {
        // Kept across requests, because a read may take in bytes of the next request. The parser
        // is new each time, as one parser handles a single message.
        beast::flat_buffer buffer;
        for (;;) {
            beast::http::request_parser<beast::http::string_body> parser;
            parser.body_limit(requestBodyLimit);
            boost::system::error_code error;
            beast::http::read(socket, buffer, parser, error);
            // Reached when the client has closed, the request is malformed, the body exceeds the
            // limit or stop() has shut the socket down. Such a request is not recorded.
            if (error) return;
            auto& message = parser.get();
            FakeRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message) {
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            }
            request.body = message.body();
            Handler current;
            // A release that follows the recording of this request frees its
            // stall or delay, even one that has not begun waiting yet.
            std::uint64_t received = 0;
            {
                // Recording the request and reading the generation under one lock closes a gap: a
                // test that sees the request and then releases always raises the generation above
                // this value. With received 0 the release makes it 1, and pause() returns at once.
                std::lock_guard lock(mutex);
                requests.push_back(request);
                current = handler;
                received = releaseGeneration;
                changed.notify_all();
            }
            FakeResponse response;
            if (current) {
                // The handler runs without the mutex, so it may call the server's own methods,
                // except stop(). An exception leaving the thread function would end the whole test
                // program, so the client gets its text as a 500.
                try {
                    response = current(request);
                } catch (const std::exception& failure) {
                    response = FakeResponse::text(std::string("Test handler failed: ") + failure.what(), 500);
                }
            } else {
                response = FakeResponse::text("Not found", 404);
            }
            // The answer is written first; then the connection ends if the response or the client
            // asks for it, as with "Connection: close". Otherwise the loop reads the next request
            // from the same socket.
            if (!answer(socket, response, received) || response.closeAfter || !message.keep_alive()) {
                socket.shutdown(tcp::socket::shutdown_both, error);
                return;
            }
        }
    }

    // False when the connection must end.
    bool answer(tcp::socket& socket, const FakeResponse& response, std::uint64_t received) {
        // The order of the cases decides which wins: a stall beats everything, a delay also
        // applies to raw bytes, and raw bytes go out without any head.
        if (response.stall) {
            pause({}, true, received);
            return false;
        }
        if (response.delay.count() > 0 && pause(response.delay, false, received)) return false;
        boost::system::error_code error;
        if (response.raw) {
            asio::write(socket, asio::buffer(*response.raw), error);
            return false;
        }
        std::string reason = response.reason.empty()
                                 ? std::string(beast::http::obsolete_reason(static_cast<beast::http::status>(response.status)))
                                 : response.reason;
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        // Must come before Content-Length is added, because an endless body is chunked and has no
        // length.
        if (response.endless) return answerEndlessly(socket, head, response.body);
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        if (response.trickleBytes == 0) {
            asio::write(socket, std::vector<asio::const_buffer>{asio::buffer(head), asio::buffer(response.body)}, error);
            return !error;
        }
        asio::write(socket, asio::buffer(head), error);
        // A body of 10 bytes with trickleBytes 4 goes out as 4, 4 and 2, with a pause before the
        // second and third piece. These pauses pass no generation, so a release shortens only the
        // pause it falls into.
        for (std::size_t offset = 0; !error && offset < response.body.size(); offset += response.trickleBytes) {
            if (offset > 0 && pause(response.trickleInterval, false)) return false;
            auto piece = std::string_view(response.body).substr(offset, response.trickleBytes);
            asio::write(socket, asio::buffer(piece.data(), piece.size()), error);
        }
        return !error;
    }

    bool answerEndlessly(tcp::socket& socket, std::string head, const std::string& body) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        boost::system::error_code error;
        asio::write(socket, asio::buffer(head), error);
        // An empty piece would give a chunk of size 0, which ends a chunked body, so spaces stand
        // in for it. Sizes are in hex: 65536 is written as 10000.
        std::string piece = body.empty() ? std::string(65536, ' ') : body;
        std::ostringstream size;
        size << std::hex << piece.size();
        std::string chunk = size.str() + "\r\n" + piece + "\r\n";
        while (!error) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return false;
            }
            // Blocks while the client does not read; a client that leaves or the shutdown in
            // stop() makes it fail, which ends the loop.
            asio::write(socket, asio::buffer(chunk), error);
        }
        return false;
    }
};

FakeHttpServer::FakeHttpServer(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    // Port 0 lets the system choose a free port, which is read back before the thread starts.
    // Listening begins here, so clients can connect as soon as the constructor returns.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

unsigned short FakeHttpServer::port() const { return state_->port; }

std::string FakeHttpServer::url(std::string_view target) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(target);
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeHttpServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

std::size_t FakeHttpServer::acceptedConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->accepted;
}

void FakeHttpServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

// Counts from the last clearRequests(), since it looks at the size of the log; a count of 0
// succeeds at once.
bool FakeHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, deadline, [&] { return state_->requests.size() >= count; });
}

void FakeHttpServer::releaseStalls() {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
    state_->changed.notify_all();
}

// Must not be called from a handler: that runs on a connection thread, which this joins.
void FakeHttpServer::stop() {
    std::list<State::Connection> connections;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
        state_->changed.notify_all();
        // shutdown() wakes a thread blocked in accept() or read() on Linux.
        ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
        for (auto& connection : state_->connections) {
            ::shutdown(connection.socket->native_handle(), SHUT_RDWR);
        }
    }
    // With the accept thread gone, nothing adds or reaps connections any more, so the list can be
    // taken over whole. The joins happen outside the mutex, because the connection threads may
    // need it to finish.
    if (state_->acceptThread.joinable()) state_->acceptThread.join();
    {
        std::lock_guard lock(state_->mutex);
        connections.splice(connections.end(), state_->connections);
    }
    for (auto& connection : connections) connection.thread.join();
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
}

}  // namespace wrenlow::test
