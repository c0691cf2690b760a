#pragma once

#include "bot/ChatMessage.h"

#include <string>

namespace wrenlow {

class Wrenlow;

// The automatic note memories that join a model request.
struct ContextNotes {
    // The note-memory text of the system message for this trigger; empty
    // until the bot's notes provide memories.
    static std::string forMessage(Wrenlow& bot, const ChatMessage& trigger);
};

}  // namespace wrenlow
