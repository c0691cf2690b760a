#pragma once

#include "bot/ChatMessage.h"
#include "json/Value.h"

#include <string>

namespace wrenlow {

// The renderings of a ChatMessage for logs and for the model.
struct ChatMessageFormat {
    // sender + ": " + body, the form of conversation log files.
    static std::string toSimpleLine(const ChatMessage& message);
    // {"role", "content"}; for "user" the content is: sender says "body".
    static json::Value toGPTMessage(const ChatMessage& message, const std::string& role);
};

}  // namespace wrenlow
