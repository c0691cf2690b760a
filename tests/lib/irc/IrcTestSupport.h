/*
 * Lets tests drive a client without a network and look at what it did. A FakeNetwork supplies the
 * factory through which a client gets its FakeTransport; the transport splits written bytes into
 * lines for the test to read and posts incoming data, opening and closing to the client's
 * executor. A Recorder sits on the other side and stores delivered events and errors under a
 * mutex, so that a test thread can poll them while the client is running.
 */
#pragma once
// Helpers of the IRC client tests: a fake transport that records what the
// client writes and feeds it lines, and a recorder of delivered events.

#include "irc/Client.h"
#include "support/WaitFor.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenlow::irc::testing {

using namespace std::chrono_literals;

using wrenlow::test::waitFor;

// Instances must be owned by a shared_ptr, because the posted work holds one to keep the transport
// alive until it has run. The mutex guards sent_, which test threads read while the client writes.
class FakeTransport : public Transport, public std::enable_shared_from_this<FakeTransport> {
public:
    explicit FakeTransport(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

    void open(TransportHandler* handler) override {
        handler_ = handler;
        auto self = shared_from_this();
        // Posting means the handler is never called from inside open(). With openOnStart false the
        // connection stays pending, as if the server did not answer.
        boost::asio::post(executor_, [self] {
            if (self->handler_ && self->openOnStart) self->handler_->onTransportOpen();
        });
    }
    void write(std::string bytes) override {
        std::lock_guard lock(mutex_);
        // One write may carry several lines: "A\r\nB\r\n" is stored as "A" and "B". A last piece
        // without a line end is stored too, since npos takes the whole rest.
        std::string_view rest = bytes;
        while (!rest.empty()) {
            std::size_t end = rest.find("\r\n");
            sent_.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        }
    }
    void close() override {
        auto self = shared_from_this();
        boost::asio::post(executor_, [self] { self->end(false, "Connection closed"); });
    }
    // Work already posted finds a null handler after this and does nothing.
    void detach() override { handler_ = nullptr; }

    // Feeds raw bytes as if the server had sent them (on the network thread).
    void receiveBytes(std::string bytes) {
        // No line end is added, so a test can split a line over several calls or put several lines
        // in one.
        auto self = shared_from_this();
        boost::asio::post(executor_, [self, bytes] {
            if (self->handler_) self->handler_->onTransportData(bytes);
        });
    }
    void receive(const std::string& line) { receiveBytes(line + "\r\n"); }
    // The server drops the link.
    void drop(bool failed, std::string reason) {
        auto self = shared_from_this();
        boost::asio::post(executor_, [self, failed, reason] { self->end(failed, reason); });
    }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void clearSent() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    bool hasSent(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(sent_.begin(), sent_.end(), line) != sent_.end();
    }

    bool openOnStart = true;

private:
    // The handler is cleared before it is called, so a drop() followed by close() reports one end
    // only, and a call back into the transport finds it already closed.
    void end(bool failed, const std::string& reason) {
        if (auto* h = handler_) {
            handler_ = nullptr;
            h->onTransportClosed(failed, reason);
        }
    }

    boost::asio::any_io_executor executor_;
    TransportHandler* handler_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Hands out FakeTransports and keeps them for the test.
struct FakeNetwork {
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeTransport>> transports;

    TransportFactory factory() {
        return [this](boost::asio::any_io_executor executor, const ClientOptions&) -> std::shared_ptr<Transport> {
            auto t = std::make_shared<FakeTransport>(std::move(executor));
            std::lock_guard lock(mutex);
            transports.push_back(t);
            return t;
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return transports.size();
    }
    std::shared_ptr<FakeTransport> last() {
        std::lock_guard lock(mutex);
        return transports.empty() ? nullptr : transports.back();
    }
};

// Records every event and error of a client.
class Recorder {
public:
    // The listeners share the recorded state, so a client whose event thread
    // is still delivering may outlive the recorder.
    void attach(Client& client) {
        client.addListener([state = state_](Client&, const Event& e) {
            std::lock_guard lock(state->mutex);
            state->events.push_back(e);
        });
        client.setErrorListener([state = state_](const ClientError& e) {
            std::lock_guard lock(state->mutex);
            state->errors.push_back(e);
        });
    }
    // Returns copies in order of delivery, so the caller can go through them without the lock
    // while new events arrive.
    template <class T>
    std::vector<T> all() const {
        std::lock_guard lock(state_->mutex);
        std::vector<T> out;
        for (const Event& e : state_->events)
            if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }
    template <class T>
    bool waitFor(const std::function<bool(const T&)>& predicate = [](const T&) { return true; },
                 std::chrono::milliseconds timeout = 15s) const {
        // Each poll scans the history from the start, so an event that came before the call counts
        // as well. The predicate runs on copies, outside the lock. The name needs its namespace
        // because this member hides the free function.
        return test::waitFor(
            [&] {
                for (const T& t : all<T>())
                    if (predicate(t)) return true;
                return false;
            },
            timeout);
    }
    std::vector<ClientError> errors() const {
        std::lock_guard lock(state_->mutex);
        return state_->errors;
    }
    std::vector<Event> events() const {
        std::lock_guard lock(state_->mutex);
        return state_->events;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Event> events;
        std::vector<ClientError> errors;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace wrenlow::irc::testing
