#pragma once

#include "json/Value.h"

#include <array>
#include <string_view>

namespace wrenlow {

// Older installations kept one flat settings object: the process-wide keys and
// one bot's options side by side. This converts such an object into the
// current layout (master keys plus "bots"). WrenlowMain derives from this class.
class LegacySettings {
public:
    // The keys that stay in the master settings object.
    static constexpr std::array<std::string_view, 11> masterKeys = {
        "openAiKey",         "logPath",      "apiServer", "apiPort",  "apiPassword", "responsesApiUrl",
        "completionsApiUrl", "modelsApiUrl", "headless",  "guiMode", "debug"};

    static bool isMasterKey(std::string_view key);

    // Converts an object with "nickname" and without "bots" in place and
    // returns it; any other object is returned untouched. A channel list with a
    // non-text element or a "channelKeys" that is not an object throws
    // json::JsonError and leaves the object exactly as it was.
    static json::Value& migrateConfigIfNeeded(json::Value& settings);
};

}  // namespace wrenlow
