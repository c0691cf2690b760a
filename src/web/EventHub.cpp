#include "web/EventHub.h"

#include "shell/TextUtilities.h"
#include "web/WebSocketSession.h"

namespace wrenlow {

void EventHub::add(const std::shared_ptr<WebSocketSession>& connection) {
    std::lock_guard lock(mutex_);
    if (find(*connection)) return;
    entries_.push_back(Entry{connection.get(), connection, json::Value::object()});
}

void EventHub::remove(const WebSocketSession& connection) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == &connection; });
}

std::size_t EventHub::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

EventHub::Entry* EventHub::find(const WebSocketSession& connection) {
    for (Entry& entry : entries_)
        if (entry.key == &connection) return &entry;
    return nullptr;
}

template <typename Predicate>
void EventHub::sendWhere(const json::Value& event, Predicate&& wanted) {
    auto text = std::make_shared<const std::string>(event.dump());
    std::vector<std::shared_ptr<WebSocketSession>> receivers;
    {
        std::lock_guard lock(mutex_);
        receivers.reserve(entries_.size());
        for (const Entry& entry : entries_)
            if (wanted(entry.state))
                if (auto connection = entry.connection.lock()) receivers.push_back(std::move(connection));
    }
    // A connection that is closing drops the text; the others still get it.
    for (const auto& connection : receivers) connection->send(text);
}

void EventHub::broadcast(const json::Value& event) {
    sendWhere(event, [](const json::Value& state) { return state.optBoolean("auth", false); });
}

void EventHub::broadcastToSubscribers(const std::string& botId, const json::Value& event) {
    sendWhere(event, [&](const json::Value& state) {
        return TextUtilities::inJSONArray(state.find("subscriptions"), std::string_view(botId));
    });
}

void EventHub::send(const std::shared_ptr<WebSocketSession>& connection, const json::Value& event) {
    connection->send(std::make_shared<const std::string>(event.dump()));
}

}  // namespace wrenlow
