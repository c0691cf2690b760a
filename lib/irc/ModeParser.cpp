/*
 * Turns mode strings into lists of single changes. A plus or minus sets the direction for the
 * letters after it, and plus applies until a sign appears. For channels, the ServerInfo decides
 * which letters are known and which of them take the next parameter; user modes take none.
 */
#include "irc/ModeParser.h"

namespace wrenlow::irc {

bool modeTakesParameter(const ServerInfo& info, char mode, bool adding) {
    if (info.isStatusMode(mode)) return true;
    auto type = info.channelModeType(mode);
    if (!type) return false;
    switch (*type) {
        case ChannelModeType::A:
        case ChannelModeType::B: return true;
        // Type C needs its value only when set: "+l 50" takes a parameter, "-l" does not.
        case ChannelModeType::C: return adding;
        case ChannelModeType::D: return false;
    }
    return false;
}

// MODE #chan +ov-k alice bob key
ModeParseResult parseChannelModes(const ServerInfo& info, std::string_view modes,
                                  const std::vector<std::string>& params) {
    ModeParseResult result;
    bool adding = true;
    std::size_t next = 0;
    for (char c : modes) {
        if (c == '+' || c == '-') {
            adding = c == '+';
            continue;
        }
        // An unknown letter takes no parameter, so those after it still read from the same
        // position.
        if (!info.isStatusMode(c) && !info.channelModeType(c)) {
            result.ignored += c;
            continue;
        }
        ModeChange change{adding, c, {}, false};
        if (modeTakesParameter(info, c, adding)) {
            if (next >= params.size()) {
                // The change is dropped, but the loop goes on, since later modes may need no
                // parameter.
                result.missingParameter = true;
                continue;
            }
            change.parameter = params[next++];
            change.hasParameter = true;
        }
        result.changes.push_back(std::move(change));
    }
    result.leftover.assign(params.begin() + static_cast<std::ptrdiff_t>(std::min(next, params.size())), params.end());
    return result;
}

// MODE me +iw
ModeParseResult parseUserModes(std::string_view modes) {
    ModeParseResult result;
    bool adding = true;
    for (char c : modes) {
        if (c == '+' || c == '-') {
            adding = c == '+';
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            result.changes.push_back({adding, c, {}, false});
        else
            result.ignored += c;
    }
    return result;
}

}  // namespace wrenlow::irc
