/*
 * Answers questions about a channel snapshot by scanning its member list.
 */
#include "irc/Channel.h"

namespace wrenlow::irc {

std::string Member::prefixedNick() const {
    return prefixes.empty() ? nick : prefixes.substr(0, 1) + nick;
}

// The pointer leads into members and lasts only while that vector is unchanged; null means no
// match.
const Member* Channel::member(std::string_view nick) const {
    for (const Member& m : members)
        if (equalsFolded(m.nick, nick, caseMapping)) return &m;
    return nullptr;
}

std::vector<std::string> Channel::nicknames() const {
    std::vector<std::string> names;
    names.reserve(members.size());
    for (const Member& m : members) names.push_back(m.nick);
    return names;
}

}  // namespace wrenlow::irc
