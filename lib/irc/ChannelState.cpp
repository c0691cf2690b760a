/*
 * Applies a connection's channel events to one Tracked record per joined channel and copies the
 * result out as Channel values. Updates locate their record by a linear scan on the folded name
 * and do nothing when the channel is unknown. Members sit in maps keyed by folded nickname, so the
 * keys hold only for the current mapping_. A names list builds up in pending while members stays
 * in use, and endNames swaps it in.
 */
#include "irc/ChannelState.h"

#include <algorithm>

namespace wrenlow::irc {

void ChannelState::clear() { channels_.clear(); }

void ChannelState::setCaseMapping(CaseMapping mapping) {
    if (mapping == mapping_) return;
    mapping_ = mapping;
    for (Tracked& t : channels_) {
        t.info.caseMapping = mapping;
        for (auto* map : {&t.members, &t.pending}) {
            std::map<std::string, Member> rekeyed;
            // The key is rebuilt from the nickname as spelt, because the old key is already
            // folded: going from Rfc1459 to Ascii, "Bob[" moves from "bob{" to "bob[". If two
            // nicknames now fold alike, emplace keeps the first.
            for (auto& [key, member] : *map) rekeyed.emplace(fold(member.nick), std::move(member));
            *map = std::move(rekeyed);
        }
    }
}

ChannelState::Tracked* ChannelState::find(std::string_view channel) {
    for (Tracked& t : channels_)
        if (equalsFolded(t.info.name, channel, mapping_)) return &t;
    return nullptr;
}

const ChannelState::Tracked* ChannelState::find(std::string_view channel) const {
    return const_cast<ChannelState*>(this)->find(channel);
}

void ChannelState::selfJoined(std::string_view channel, const Source& self) {
    // Dropping an existing record first keeps one record per channel, which find relies on since
    // it returns the first match. A rejoined channel moves to the end of the join order.
    selfLeft(channel);
    Tracked t;
    t.info.name = std::string(channel);
    t.info.caseMapping = mapping_;
    t.members.emplace(fold(self.nick), Member{self.nick, self.user, self.host, {}, {}});
    channels_.push_back(std::move(t));
}

void ChannelState::selfLeft(std::string_view channel) {
    std::erase_if(channels_, [&](const Tracked& t) { return equalsFolded(t.info.name, channel, mapping_); });
}

bool ChannelState::isJoined(std::string_view channel) const { return find(channel) != nullptr; }

void ChannelState::addMember(std::string_view channel, const Source& user) {
    if (Tracked* t = find(channel)) {
        // operator[] creates the member or reuses the present one, whose modes and prefixes
        // survive. An empty user or host never overwrites a known one.
        Member& m = t->members[fold(user.nick)];
        m.nick = user.nick;
        if (!user.user.empty()) m.user = user.user;
        if (!user.host.empty()) m.host = user.host;
    }
}

void ChannelState::removeMember(std::string_view channel, std::string_view nick) {
    if (Tracked* t = find(channel)) t->members.erase(fold(nick));
}

std::vector<std::string> ChannelState::removeEverywhere(std::string_view nick) {
    std::vector<std::string> left;
    for (Tracked& t : channels_)
        if (t.members.erase(fold(nick)) > 0) left.push_back(t.info.name);
    return left;
}

void ChannelState::renameMember(std::string_view oldNick, std::string_view newNick) {
    for (Tracked& t : channels_) {
        // Map keys are const, so the node is taken out to be re-keyed, carrying modes and mask
        // along. Extracting before inserting also lets a change of case alone, "bob" to "Bob",
        // work though both fold to the same key.
        auto node = t.members.extract(fold(oldNick));
        if (node.empty()) continue;
        node.key() = fold(newNick);
        node.mapped().nick = std::string(newNick);
        t.members.insert(std::move(node));
    }
}

// Restores the order by rank and rebuilds prefixes from modes so the two agree: with o ranked
// above v and shown as @ and +, "vo" becomes "ov" and "@+".
void ChannelState::sortModes(const ServerInfo& info, Member& member) {
    std::sort(member.modes.begin(), member.modes.end(), [&](char a, char b) {
        return info.statusRank(a) < info.statusRank(b);
    });
    member.prefixes.clear();
    for (char mode : member.modes)
        if (auto prefix = info.prefixForMode(mode)) member.prefixes += *prefix;
}

void ChannelState::setStatus(const ServerInfo& info, std::string_view channel, std::string_view nick, char mode,
                             bool added) {
    Tracked* t = find(channel);
    if (!t) return;
    auto it = t->members.find(fold(nick));
    if (it == t->members.end()) return;
    Member& m = it->second;
    bool has = m.hasMode(mode);
    if (added && !has) m.modes += mode;
    if (!added && has) m.modes.erase(m.modes.find(mode), 1);
    sortModes(info, m);
}

void ChannelState::applyModes(const ServerInfo& info, std::string_view channel, const std::vector<ModeChange>& changes) {
    Tracked* t = find(channel);
    if (!t) return;
    for (const ModeChange& change : changes) {
        // Status modes belong to a member, so they are diverted before the channel's own mode
        // string is touched. t stays valid, as setStatus does not alter channels_.
        if (info.isStatusMode(change.mode)) {
            setStatus(info, channel, change.parameter, change.mode, change.adding);
            continue;
        }
        auto type = info.channelModeType(change.mode);
        if (!type || *type == ChannelModeType::A) continue;  // list modes (bans ...) are not tracked
        std::string& modes = t->info.modes;
        std::size_t at = modes.find(change.mode);
        if (change.adding) {
            if (at == std::string::npos) modes += change.mode;
            // Setting a mode again updates only its parameter: +l 10 then +l 20 leaves a single
            // "l" with "20".
            if (change.hasParameter) t->info.modeParameters[change.mode] = change.parameter;
        } else {
            if (at != std::string::npos) modes.erase(at, 1);
            t->info.modeParameters.erase(change.mode);
        }
    }
}

void ChannelState::replaceModes(const ServerInfo& info, std::string_view channel, const std::vector<ModeChange>& changes) {
    Tracked* t = find(channel);
    if (!t) return;
    // Only channel modes are wiped; the status letters held by members remain.
    t->info.modes.clear();
    t->info.modeParameters.clear();
    applyModes(info, channel, changes);
}

void ChannelState::setTopic(std::string_view channel, std::optional<std::string> topic, std::optional<std::string> by) {
    if (Tracked* t = find(channel)) {
        // An empty topic is stored as absent, while the setter is still recorded.
        if (topic && topic->empty()) topic.reset();
        t->info.topic = std::move(topic);
        t->info.topicSetBy = std::move(by);
    }
}

void ChannelState::setTopicSetter(std::string_view channel, std::string by) {
    if (Tracked* t = find(channel)) t->info.topicSetBy = std::move(by);
}

void ChannelState::addNamesEntry(const ServerInfo& info, std::string_view channel, std::string_view entry) {
    Tracked* t = find(channel);
    if (!t || entry.empty()) return;
    // The first entry of a list discards leftovers; later entries add to it.
    if (!t->namesInProgress) {
        t->pending.clear();
        t->namesInProgress = true;
    }
    Member m;
    std::size_t i = 0;
    // Strips leading prefix characters up to the first that is none: where @ and + mean o and v,
    // "@+alice" yields modes "ov" and leaves "alice" to parse.
    while (i < entry.size()) {
        auto mode = info.modeForPrefix(entry[i]);
        if (!mode) break;
        if (!m.hasMode(*mode)) m.modes += *mode;
        ++i;
    }
    Source who = Source::parse(entry.substr(i));
    if (who.nick.empty()) return;
    m.nick = who.nick;
    m.user = who.user;
    m.host = who.host;
    // Keep what an earlier JOIN taught us about the user's mask.
    if (auto known = t->members.find(fold(m.nick)); known != t->members.end() && m.user.empty()) {
        m.user = known->second.user;
        m.host = known->second.host;
    }
    sortModes(info, m);
    t->pending[fold(m.nick)] = std::move(m);
}

bool ChannelState::endNames(std::string_view channel) {
    Tracked* t = find(channel);
    if (!t) return false;
    // Without any collected entry the current members are kept rather than replaced by an empty
    // map.
    if (t->namesInProgress) t->members = std::move(t->pending);
    t->pending.clear();
    t->namesInProgress = false;
    t->info.complete = true;
    return true;
}

std::vector<std::string> ChannelState::names() const {
    std::vector<std::string> names;
    for (const Tracked& t : channels_) names.push_back(t.info.name);
    return names;
}

std::optional<Channel> ChannelState::snapshot(std::string_view channel) const {
    const Tracked* t = find(channel);
    if (!t) return std::nullopt;
    // The copy takes its members in map order, which gives the ordering by folded nickname that
    // Channel promises.
    Channel c = t->info;
    c.members.reserve(t->members.size());
    for (const auto& [key, member] : t->members) c.members.push_back(member);
    return c;
}

std::optional<std::size_t> ChannelState::countMembers(std::string_view channel,
                                                      const std::vector<std::string_view>& except) const {
    const Tracked* t = find(channel);
    if (!t) return std::nullopt;
    std::size_t count = t->members.size();
    for (auto name = except.begin(); name != except.end(); ++name) {
        // A repeated name must not be subtracted twice. With members alice and Bob, excluding
        // "alice", "alice" and "bob" gives 1: the second "alice" is skipped, and "bob" finds Bob
        // but differs in spelling.
        if (std::find(except.begin(), name, *name) != name) continue;   // left out already
        auto member = t->members.find(fold(*name));
        if (member != t->members.end() && member->second.nick == *name) --count;
    }
    return count;
}

std::vector<Channel> ChannelState::snapshots() const {
    std::vector<Channel> all;
    // The name comes from a record in channels_, so the snapshot always has a value to
    // dereference.
    for (const Tracked& t : channels_) all.push_back(*snapshot(t.info.name));
    return all;
}

}  // namespace wrenlow::irc
