#include "bot/ContextNotes.h"

namespace wrenlow {

std::string ContextNotes::forMessage(Wrenlow&, const ChatMessage&) {
    return {};
}

}  // namespace wrenlow
