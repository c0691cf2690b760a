#pragma once
// Immutable snapshot of one joined channel as the client tracks it.

#include "irc/CaseMapping.h"
#include "irc/Message.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

struct Member {
    std::string nick;
    std::string user;  // empty until the server tells (JOIN, userhost-in-names)
    std::string host;
    std::string modes;     // status mode letters, highest first by PREFIX
    std::string prefixes;  // the matching prefix characters, e.g. "@+"

    bool hasMode(char mode) const { return modes.find(mode) != std::string::npos; }
    // "@alice" for an operator, "alice" without status.
    std::string prefixedNick() const;
};

struct Channel {
    std::string name;
    CaseMapping caseMapping = CaseMapping::Rfc1459;
    std::vector<Member> members;  // ordered by folded nickname
    std::string modes;  // non-status channel mode letters currently set, in order set
    std::map<char, std::string> modeParameters;  // parameters of set B and C modes (k, l)
    std::optional<std::string> topic;            // absent when none is known or set
    std::optional<std::string> topicSetBy;
    bool complete = false;  // the member list was received in full (366 seen)

    // The member with this nickname under the channel's case mapping.
    const Member* member(std::string_view nick) const;
    std::vector<std::string> nicknames() const;
    bool hasMode(char mode) const { return modes.find(mode) != std::string::npos; }
};

}  // namespace wrenlow::irc
