#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace wrenlow {

// One line of a conversation. Immutable; messages are compared by identity
// (the same sender, text and time twice are two messages), so they travel as
// ChatMessagePtr.
class ChatMessage {
public:
    using Clock = std::chrono::system_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

    ChatMessage(std::string sender, std::string target, std::string body, TimePoint timestamp)
        : sender(std::move(sender)), body(std::move(body)), timestamp(timestamp), target(std::move(target)) {}
    ChatMessage(std::string sender, std::string body, TimePoint timestamp)
        : sender(std::move(sender)), body(std::move(body)), timestamp(timestamp) {}

    static TimePoint now() { return std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now()); }

    const std::string sender;
    const std::string body;
    const TimePoint timestamp;
    const std::optional<std::string> target;
};

using ChatMessagePtr = std::shared_ptr<const ChatMessage>;

}  // namespace wrenlow
