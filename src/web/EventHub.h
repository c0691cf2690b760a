#pragma once

#include "json/Value.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenlow {

class WebSocketSession;

// The open event WebSocket connections in the order they opened, each with
// its state object ({"auth": true, "subscriptions": [...]}), under one lock.
// The lock is held only to read or change the list and the states; sends are
// queued on the connections after it is released, and never awaited, so a
// slow browser never holds up a bot's notification thread.
class EventHub {
public:
    void add(const std::shared_ptr<WebSocketSession>& connection);
    void remove(const WebSocketSession& connection);
    std::size_t size() const;

    // Calls change(json::Value& state) under the lock; false (and no call) when
    // the connection is no longer open. change must not call out.
    template <typename Change>
    bool updateState(const WebSocketSession& connection, Change&& change) {
        std::lock_guard lock(mutex_);
        Entry* entry = find(connection);
        if (!entry) return false;
        change(entry->state);
        return true;
    }

    // Marks the connection signed in; false when it is no longer open.
    bool signIn(const WebSocketSession& connection);
    // Whether some open connection is signed in. Every event goes only to
    // signed-in connections, so none is worth building without one; a
    // connection that signs in meanwhile gets the sign-in snapshot instead.
    bool anySignedIn() const { return signedIn_.load(std::memory_order_relaxed) > 0; }

    // The event, serialised once, to every signed-in connection.
    void broadcast(const json::Value& event);
    // The events in this order, each serialised once, to every signed-in
    // connection, with one hand-over to each.
    void broadcast(const std::vector<json::Value>& events);
    // The event, serialised once, to every connection whose "subscriptions"
    // hold this exact identifier (once, however often it is listed).
    void broadcastToSubscribers(const std::string& botId, const json::Value& event);
    // The event to one connection.
    static void send(const std::shared_ptr<WebSocketSession>& connection, const json::Value& event);

private:
    struct Entry {
        const WebSocketSession* key;
        std::weak_ptr<WebSocketSession> connection;
        json::Value state;
    };

    Entry* find(const WebSocketSession& connection);
    template <typename Predicate>
    void sendWhere(const std::vector<std::shared_ptr<const std::string>>& texts, Predicate&& wanted);
    static std::shared_ptr<const std::string> serialise(const json::Value& event);

    static bool isSignedIn(const json::Value& state) { return state.optBoolean("auth", false); }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    // The entries whose state is signed in; changed only under mutex_.
    std::atomic<int> signedIn_{0};
};

}  // namespace wrenlow
