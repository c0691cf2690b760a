/*
 * Keeps a list of connections, each with its own JSON state, and sends events to those whose state
 * matches a predicate. An event becomes one shared string, so its receivers share the text instead
 * of copying it. A connection has to be added before signIn can find it, and remove also takes it
 * out of the signed-in count.
 */
#include "web/EventHub.h"

#include "shell/TextUtilities.h"
#include "web/WebSocketSession.h"

namespace wrenlow {

void EventHub::add(const std::shared_ptr<WebSocketSession>& connection) {
    std::lock_guard lock(mutex_);
    // A repeated add keeps the existing entry and its state, so the connection gets no event
    // twice.
    if (find(*connection)) return;
    entries_.push_back(Entry{connection.get(), connection, json::Value::object()});
}

void EventHub::remove(const WebSocketSession& connection) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
        if (entry.key != &connection) return false;
        // Counted down only if signed in, while the entry's state still exists.
        if (isSignedIn(entry.state)) signedIn_.fetch_sub(1, std::memory_order_relaxed);
        return true;
    });
}

bool EventHub::signIn(const WebSocketSession& connection) {
    std::lock_guard lock(mutex_);
    Entry* entry = find(connection);
    if (!entry) return false;
    // Tested before "auth" is set, so signing in twice counts 1 and the single decrement in remove
    // returns it to 0.
    if (!isSignedIn(entry->state)) signedIn_.fetch_add(1, std::memory_order_relaxed);
    entry->state.put("auth", true);
    return true;
}

std::size_t EventHub::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Callers hold mutex_ while using the result, since a later add or remove can move or erase
// entries.
EventHub::Entry* EventHub::find(const WebSocketSession& connection) {
    for (Entry& entry : entries_)
        if (entry.key == &connection) return &entry;
    return nullptr;
}

std::shared_ptr<const std::string> EventHub::serialise(const json::Value& event) {
    return std::make_shared<const std::string>(event.dump());
}

// The predicate runs under mutex_, which is not recursive, so it must not call back into the hub.
template <typename Predicate>
void EventHub::sendWhere(const std::vector<std::shared_ptr<const std::string>>& texts, Predicate&& wanted) {
    // Owning pointers keep the receivers alive after the lock is released; sessions already
    // destroyed are skipped.
    std::vector<std::shared_ptr<WebSocketSession>> receivers;
    {
        std::lock_guard lock(mutex_);
        receivers.reserve(entries_.size());
        for (const Entry& entry : entries_)
            if (wanted(entry.state))
                if (auto connection = entry.connection.lock()) receivers.push_back(std::move(connection));
    }
    // A connection that is closing drops the text; the others still get it.
    for (const auto& connection : receivers) {
        if (texts.size() == 1) connection->send(texts.front());
        else connection->send(texts);
    }
}

void EventHub::broadcast(const json::Value& event) { sendWhere({serialise(event)}, isSignedIn); }

void EventHub::broadcast(const std::vector<json::Value>& events) {
    std::vector<std::shared_ptr<const std::string>> texts;
    texts.reserve(events.size());
    for (const json::Value& event : events) texts.push_back(serialise(event));
    sendWhere(texts, isSignedIn);
}

void EventHub::broadcastToSubscribers(const std::string& botId, const json::Value& event) {
    sendWhere({serialise(event)}, [&](const json::Value& state) {
        return TextUtilities::inJSONArray(state.find("subscriptions"), std::string_view(botId));
    });
}

void EventHub::send(const std::shared_ptr<WebSocketSession>& connection, const json::Value& event) {
    connection->send(serialise(event));
}

}  // namespace wrenlow
