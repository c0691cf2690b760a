#pragma once
// Mode strings ("+ov-k alice bob key") into the changes they make.

#include "irc/ServerInfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

struct ModeChange {
    bool adding = true;
    char mode = 0;
    std::string parameter;  // meaningful when hasParameter
    bool hasParameter = false;
    bool operator==(const ModeChange&) const = default;
};

struct ModeParseResult {
    std::vector<ModeChange> changes;
    std::string ignored;                 // letters the server never advertised
    std::vector<std::string> leftover;   // parameters no letter consumed
    bool missingParameter = false;       // a letter wanted a parameter that was not there
};

// Channel modes: every status mode and modes of types A and B take a parameter,
// type C only when added, type D never. Unknown letters are ignored.
ModeParseResult parseChannelModes(const ServerInfo& info, std::string_view modes,
                                  const std::vector<std::string>& params);

// User modes take no parameters.
ModeParseResult parseUserModes(std::string_view modes);

// Whether a change of `mode` needs a parameter on this server (false for unknown).
bool modeTakesParameter(const ServerInfo& info, char mode, bool adding);

}  // namespace wrenlow::irc
