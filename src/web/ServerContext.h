#pragma once

#include "web/OutboundCalls.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace wrenlow {

class WebSocketEndpoint;

// A connection the server can end when it stops.
class StoppableSession {
public:
    virtual ~StoppableSession() = default;
    // Any thread: ends the connection soon (an open WebSocket closes with a
    // close frame); returns at once.
    virtual void stop() = 0;
};

// What every connection of one started server shares: the worker pool for
// blocking work, the separate places for calls that wait on other servers,
// the WebSocket endpoint, and the set of open connections the stop ends.
class ServerContext {
public:
    ServerContext(boost::asio::any_io_executor workers, std::shared_ptr<OutboundCalls> outbound,
                  std::weak_ptr<WebSocketEndpoint> endpoint)
        : workers_(std::move(workers)), outbound_(std::move(outbound)), endpoint_(std::move(endpoint)) {}

    const boost::asio::any_io_executor& workers() const { return workers_; }
    OutboundCalls& outboundCalls() const { return *outbound_; }
    std::shared_ptr<WebSocketEndpoint> endpoint() const { return endpoint_.lock(); }

    // False once stopping has begun: the caller then ends the connection itself.
    bool track(const std::shared_ptr<StoppableSession>& session) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        std::erase_if(sessions_, [](const std::weak_ptr<StoppableSession>& s) { return s.expired(); });
        sessions_.push_back(session);
        return true;
    }

    // Marks the server as stopping and asks every tracked connection to end.
    void stopAll() {
        std::vector<std::weak_ptr<StoppableSession>> sessions;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            sessions.swap(sessions_);
        }
        for (const auto& weak : sessions)
            if (auto session = weak.lock()) session->stop();
    }

    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

private:
    const boost::asio::any_io_executor workers_;
    const std::shared_ptr<OutboundCalls> outbound_;
    const std::weak_ptr<WebSocketEndpoint> endpoint_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::weak_ptr<StoppableSession>> sessions_;
};

}  // namespace wrenlow
