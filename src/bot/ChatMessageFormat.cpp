/*
 * Renders one message as a log line or as a role-tagged model item, naming the speaker inside the
 * content only for user items.
 */
#include "bot/ChatMessageFormat.h"

namespace wrenlow {

std::string ChatMessageFormat::toSimpleLine(const ChatMessage& message) {
    return message.sender + ": " + message.body;
}

json::Value ChatMessageFormat::toGPTMessage(const ChatMessage& message, const std::string& role) {
    std::string content = role == "user" ? message.sender + " says \"" + message.body + "\"" : message.body;
    return json::Value{{"role", role}, {"content", std::move(content)}};
}

}  // namespace wrenlow
