#pragma once

#include "json/Value.h"

namespace wrenlow {

// The check of a bot editor's change set (console and web alike), shared by the
// bot's validated update and the settings import. Needs no bot; stateless.
class EditorUpdateValidation {
public:
    // The cleaned change set: "model", "systemPreamble" (from "preamble"), the
    // three flags, the four name lists (cleaned, without repeats) and what
    // BotEditorOptions::validateAdditional adds. UserError with the message of
    // the first failed check; a missing required key fails that key's check.
    static json::Value validateEditorUpdate(const json::Value& changeSet);
};

}  // namespace wrenlow
