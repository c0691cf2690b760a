#pragma once
// The channels a connection has joined and who is in them. Not thread-safe:
// the client guards it with its state lock and hands out Channel snapshots.

#include "irc/Channel.h"
#include "irc/ModeParser.h"
#include "irc/ServerInfo.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

class ChannelState {
public:
    void clear();
    // Re-keys everything when CASEMAPPING arrives.
    void setCaseMapping(CaseMapping mapping);

    // Our own JOIN: the channel starts afresh (no members known but us).
    void selfJoined(std::string_view channel, const Source& self);
    void selfLeft(std::string_view channel);
    bool isJoined(std::string_view channel) const;

    void addMember(std::string_view channel, const Source& user);
    void removeMember(std::string_view channel, std::string_view nick);
    // Removes the nickname from every channel; returns the channels it was in.
    std::vector<std::string> removeEverywhere(std::string_view nick);
    void renameMember(std::string_view oldNick, std::string_view newNick);
    void setStatus(const ServerInfo& info, std::string_view channel, std::string_view nick, char mode, bool added);
    void applyModes(const ServerInfo& info, std::string_view channel, const std::vector<ModeChange>& changes);
    // RPL_CHANNELMODEIS: these are now all the non-status modes of the channel.
    void replaceModes(const ServerInfo& info, std::string_view channel, const std::vector<ModeChange>& changes);
    void setTopic(std::string_view channel, std::optional<std::string> topic, std::optional<std::string> by);
    void setTopicSetter(std::string_view channel, std::string by);

    // One 353 entry, e.g. "@+alice" or "@alice!u@h"; collected until endNames.
    void addNamesEntry(const ServerInfo& info, std::string_view channel, std::string_view entry);
    // 366: the collected list replaces the members. False for an unknown channel.
    bool endNames(std::string_view channel);

    std::vector<std::string> names() const;
    std::optional<Channel> snapshot(std::string_view channel) const;
    // The members of a joined channel, counted without a snapshot; those in
    // `except` (spelt exactly so) are left out, each once.
    std::optional<std::size_t> countMembers(std::string_view channel, const std::vector<std::string_view>& except) const;
    std::vector<Channel> snapshots() const;

private:
    struct Tracked {
        Channel info;                           // members left empty; built on snapshot
        std::map<std::string, Member> members;  // by folded nickname
        std::map<std::string, Member> pending;  // a 353 list in progress
        bool namesInProgress = false;
    };
    Tracked* find(std::string_view channel);
    const Tracked* find(std::string_view channel) const;
    std::string fold(std::string_view text) const { return foldCase(text, mapping_); }
    static void sortModes(const ServerInfo& info, Member& member);

    CaseMapping mapping_ = CaseMapping::Rfc1459;
    std::vector<Tracked> channels_;  // in join order
};

}  // namespace wrenlow::irc
