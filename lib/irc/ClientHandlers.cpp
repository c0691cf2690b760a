// Incoming lines of Client: one routing table, one short handler per command.
// Handlers run on the network thread, update the tracked state first and then
// post the event, so a listener sees the state the event describes (or later).

#include "irc/ClientImpl.h"
#include "irc/OutgoingLine.h"

#include <unordered_map>

namespace wrenlow::irc {
namespace {

// After this many refused nicknames the registration is given up.
constexpr int kMaxNickAttempts = 30;

// Runs of spaces yield no empty entries: " a  b " gives "a" and "b".
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// "alice_", "alice`", then "alice1", "alice2" ...
std::string nickCandidate(const std::string& base, int attempt) {
    // The suffix number lags the attempt by two, so attempt 3 gives "alice1" and attempt 30 gives
    // "alice28".
    if (attempt == 1) return base + "_";
    if (attempt == 2) return base + "`";
    return base + std::to_string(attempt - 2);
}

}  // namespace

const Client::Impl::Route* Client::Impl::route(const std::string& command) {
    // Never destroyed: the last owner of a client may be a detached thread,
    // still handling a line while the process ends.
    static const auto& routes = *new const std::unordered_map<std::string, Route>{
        {"PING", {&Impl::onPing, 0}},
        {"PONG", {&Impl::onPong, 0}},
        {"CAP", {&Impl::onCap, 2}},
        {"001", {&Impl::onWelcome, 1}},
        {"005", {&Impl::onIsupport, 2}},
        {"432", {&Impl::onNickUnavailable, 0}},
        {"433", {&Impl::onNickUnavailable, 0}},
        {"436", {&Impl::onNickUnavailable, 0}},
        {"437", {&Impl::onNickUnavailable, 0}},
        {"396", {&Impl::onHostHidden, 2}},
        {"JOIN", {&Impl::onJoin, 1}},
        {"PART", {&Impl::onPart, 1}},
        {"KICK", {&Impl::onKick, 2}},
        {"QUIT", {&Impl::onQuit, 0}},
        {"NICK", {&Impl::onNick, 1}},
        {"INVITE", {&Impl::onInvite, 2}},
        {"PRIVMSG", {&Impl::onPrivmsg, 2}},
        {"NOTICE", {&Impl::onNotice, 2}},
        {"TOPIC", {&Impl::onTopic, 1}},
        {"332", {&Impl::onTopicReply, 3}},
        {"331", {&Impl::onNoTopic, 2}},
        {"333", {&Impl::onTopicWhoTime, 3}},
        {"MODE", {&Impl::onMode, 2}},
        {"324", {&Impl::onChannelModeIs, 3}},
        {"221", {&Impl::onUserModeIs, 2}},
        {"353", {&Impl::onNames, 3}},
        {"366", {&Impl::onEndOfNames, 2}},
        {"ERROR", {&Impl::onError, 0}},
    };
    auto it = routes.find(command);
    return it == routes.end() ? nullptr : &it->second;
}

void Client::Impl::handleLine(std::string_view line) {
    std::optional<Message> message = Message::parse(line);
    if (!message) {
        warn("Ignored an IRC line without a command");
        return;
    }
    // A command without a route is passed over silently, unless it is a numeric, which is still
    // posted below.
    if (const Route* r = route(message->command)) {
        if (message->params.size() < r->minParams)
            warn("Ignored " + message->command + " with too few parameters");
        else
            (this->*r->handler)(*message);
    }
    // Comes after the handler because the parameters and the source are moved out of the message
    // here. A numeric is posted even if it had too few parameters for its handler, and 001 gives
    // RegistrationComplete first and Numeric second.
    if (int code = message->numeric(); code > 0)
        events->post(Numeric{code, std::move(message->params), std::move(message->source)});
}

// Compares under the server's case mapping, so a different spelling of our nickname still counts
// as ours. It locks stateMutex, which is not recursive, so handlers call it before they take the
// lock themselves.
bool Client::Impl::isSelf(std::string_view nick) const {
    std::lock_guard lock(stateMutex);
    return equalsFolded(nick, nickname, info.caseMapping());
}

// PING :token  ->  PONG :token (ahead of anything paced)
void Client::Impl::onPing(const Message& m) {
    // The server's parameters are sent back unchanged; a PING without any is answered with one
    // empty parameter.
    writeNow(buildLine("PONG", m.params.empty() ? std::vector<std::string>{""} : m.params, true));
}

// Any input counts as an answer, since onTransportData clears the same flag before the line is
// even split off.
void Client::Impl::onPong(const Message&) { pingOutstanding_ = false; }

// :server CAP * LS [*] :multi-prefix sasl ...  /  CAP me ACK :multi-prefix
void Client::Impl::onCap(const Message& m) {
    const std::string& sub = m.param(1);
    // Sends CAP END at most once per connection. onWelcome also sets the flag, so a CAP reply
    // arriving after 001 does not trigger another.
    auto finish = [this] {
        if (!capEndSent_) writeNow("CAP END");
        capEndSent_ = true;
    };
    if (sub == "LS") {
        // A "*" before the list announces further LS lines: "CAP * LS * :sasl" has four parameters
        // and leaves the negotiation open, while "CAP * LS :sasl" has three and ends it.
        bool more = m.params.size() >= 4 && m.param(2) == "*";
        for (const std::string& cap : words(m.params.back())) {
            // Only the name before "=" is compared, because version 302 lets a capability carry a
            // value, as in "sasl=PLAIN".
            if (cap.substr(0, cap.find('=')) == "multi-prefix" && !capEndSent_) {
                writeNow("CAP REQ :multi-prefix");
                return;  // CAP END follows the ACK or NAK
            }
        }
        if (!more) finish();
    } else if (sub == "ACK" || sub == "NAK") {
        finish();
    }
}

// :server 001 me :Welcome ...
void Client::Impl::onWelcome(const Message& m) {
    // The nickname in 001 is the one the server registered, so it replaces the one we last asked
    // for.
    std::string nick = m.param(0);
    {
        std::lock_guard lock(stateMutex);
        registered = true;
        nickname = nick;
    }
    capEndSent_ = true;
    registrationDeadline_.reset();
    registrationTimer_.cancel();
    // The delay goes back to its start only here, not when the link opens. A server that accepts
    // connections but drops them before 001 is therefore retried at growing intervals.
    reconnectDelay_ = options.reconnectDelay;
    events->post(RegistrationComplete{nick});
    {
        std::lock_guard lock(queueMutex_);
        // The lock ends with this block because pump() takes queueMutex_ again.
        queue_.setHeld(false);
    }
    pump();
}

// :server 005 me CHANTYPES=# PREFIX=(ov)@+ ... :are supported by this server
void Client::Impl::onIsupport(const Message& m) {
    // Leaves out our nickname at the front and the closing text, if it came as a trailing
    // parameter. From "me CHANTYPES=# PREFIX=(ov)@+ :are supported by this server" two tokens
    // remain. At least two parameters are guaranteed, so the range cannot be inverted.
    std::vector<std::string> tokens(m.params.begin() + 1, m.params.end() - (m.trailing ? 1 : 0));
    std::vector<std::string> warnings;
    {
        std::lock_guard lock(stateMutex);
        // The server may spread its tokens over several 005 lines, so each one builds on the info
        // so far. The channel table gets the mapping in the same locked step, so both fold names
        // alike.
        info = info.withTokens(tokens, &warnings);
        channels.setCaseMapping(info.caseMapping());
    }
    for (std::string& w : warnings) warn(std::move(w));
}

// :server 433 * alice :Nickname is already in use (also 432, 436, 437)
void Client::Impl::onNickUnavailable(const Message& m) {
    {
        std::lock_guard lock(stateMutex);
        if (registered) return;  // a later NICK of ours was refused: keep the current one
    }
    // The 31st refusal ends the connection: the first one answers the configured nickname, and the
    // 30 after it answer the candidates.
    if (++nickAttempt_ > kMaxNickAttempts) {
        if (transport_) transport_->detach();
        endConnection(true, "The server accepted none of " + std::to_string(kMaxNickAttempts) + " nicknames");
        return;
    }
    // An erroneous nickname is usually one too long for the server: shorten the base.
    if (m.command == "432" && baseNick_.size() > 1) baseNick_.pop_back();
    // After a 432 for "alice" the base is "alic" and the first candidate "alic_". If that is
    // refused with 432 too, "ali`" follows. The base keeps at least one character.
    std::string candidate = nickCandidate(baseNick_, nickAttempt_);
    {
        std::lock_guard lock(stateMutex);
        nickname = candidate;
    }
    writeNow(buildLine("NICK", {candidate}));
}

// :server 396 me new.host :is now your displayed host
void Client::Impl::onHostHidden(const Message& m) {
    std::lock_guard lock(stateMutex);
    // Before our first JOIN there is no mask to correct. The new host changes the length that
    // maskBytes reports.
    if (ownMask) ownMask->host = m.param(1);
}

// :alice!u@h JOIN #chan [account :real name]
void Client::Impl::onJoin(const Message& m) {
    Source who = m.source.value_or(Source{});
    const std::string& channel = m.param(0);
    bool self = isSelf(who.nick);
    {
        std::lock_guard lock(stateMutex);
        if (self) {
            channels.selfJoined(channel, who);
            // Our own JOIN shows the user and host as the server presents them to others; from
            // then on maskBytes uses the real lengths instead of its worst case.
            ownMask = who;
        } else {
            channels.addMember(channel, who);
        }
    }
    events->post(Join{channel, who, self});
    // Called after the lock is released. This goes through the paced queue, so joining many
    // channels at once does not send a burst of MODE lines beyond what the queue allows.
    if (self) enqueue(buildLine("MODE", {channel}));  // learn the channel's modes (324)
}

// :alice!u@h PART #chan :reason
void Client::Impl::onPart(const Message& m) {
    Source who = m.source.value_or(Source{});
    bool self = isSelf(who.nick);
    {
        std::lock_guard lock(stateMutex);
        if (self)
            channels.selfLeft(m.param(0));
        else
            channels.removeMember(m.param(0), who.nick);
    }
    events->post(Part{m.param(0), who, m.param(1), self});
}

// :op!u@h KICK #chan alice :reason
void Client::Impl::onKick(const Message& m) {
    // The person leaving is the second parameter and the source is the one who kicked, so the
    // check differs from the one in onPart.
    bool self = isSelf(m.param(1));
    {
        std::lock_guard lock(stateMutex);
        if (self)
            channels.selfLeft(m.param(0));
        else
            channels.removeMember(m.param(0), m.param(1));
    }
    events->post(Kick{m.param(0), m.source.value_or(Source{}), m.param(1), m.param(2), self});
}

// :alice!u@h QUIT :reason
void Client::Impl::onQuit(const Message& m) {
    Source who = m.source.value_or(Source{});
    std::vector<std::string> left;
    {
        std::lock_guard lock(stateMutex);
        // QUIT names no channels. The list has to be collected while the member is being removed,
        // since the table cannot tell afterwards.
        left = channels.removeEverywhere(who.nick);
    }
    events->post(Quit{who, m.param(0), std::move(left)});
}

// :alice!u@h NICK alice2
void Client::Impl::onNick(const Message& m) {
    Source who = m.source.value_or(Source{});
    const std::string& newNick = m.param(0);
    // Has to be decided before nickname is overwritten, because the source still carries the old
    // name.
    bool self = isSelf(who.nick);
    {
        std::lock_guard lock(stateMutex);
        channels.renameMember(who.nick, newNick);
        if (self) {
            nickname = newNick;
            if (ownMask) ownMask->nick = newNick;
        }
    }
    events->post(NickChange{who, newNick, self});
}

// :op!u@h INVITE me #chan
void Client::Impl::onInvite(const Message& m) {
    events->post(Invite{m.source.value_or(Source{}), m.param(0), m.param(1)});
}

void Client::Impl::onPrivmsg(const Message& m) { onText(m, false); }
void Client::Impl::onNotice(const Message& m) { onText(m, true); }

// :alice!u@h PRIVMSG #chan :text, PRIVMSG @#chan :text, PRIVMSG me :\x01ACTION waves\x01
void Client::Impl::onText(const Message& m, bool notice) {
    Source sender = m.source.value_or(Source{});
    std::string target = m.param(0);
    const std::string& text = m.param(1);
    std::string statusPrefix;
    bool toChannel;
    {
        std::lock_guard lock(stateMutex);
        // Strips status prefixes: "@#chan" becomes "#chan" with statusPrefix "@". The channel test
        // stops the loop when a character is both a prefix and a channel type, and the size test
        // keeps the target from becoming empty.
        while (target.size() > 1 && info.modeForPrefix(target.front()) && !info.isChannelName(target)) {
            statusPrefix += target.front();
            target.erase(0, 1);
        }
        toChannel = info.isChannelName(target);
    }
    if (text.size() >= 2 && text.front() == '\x01') {
        // Drops the leading \x01 and the closing one if present, so an unterminated request is
        // accepted too. "\x01PING 42\x01" has 9 characters; the 7 between the markers split into
        // command "PING" and rest "42".
        std::string body = text.substr(1, text.back() == '\x01' ? text.size() - 2 : std::string::npos);
        std::size_t space = body.find(' ');
        std::string command = body.substr(0, space);
        // Converts ASCII letters only and does not depend on the locale, so "version" matches
        // "VERSION" in answerCtcp.
        for (char& c : command) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        std::string rest = space == std::string::npos ? "" : body.substr(space + 1);
        // A NOTICE is never answered, which keeps two clients from replying to each other without
        // end. The call precedes the event because command and rest are moved into it.
        if (!notice && !toChannel) answerCtcp(sender, command, rest);
        events->post(Ctcp{sender, target, std::move(command), std::move(rest), notice, toChannel});
        return;
    }
    if (notice)
        events->post(Notice{sender, target, text, toChannel});
    else if (toChannel)
        events->post(ChannelMessage{target, sender, text, statusPrefix});
    else
        events->post(PrivateMessage{sender, target, text});
}

void Client::Impl::answerCtcp(const Source& sender, const std::string& command, const std::string& text) {
    if (sender.nick.empty() || sender.nick.find_first_of(" \r\n") != std::string::npos) return;
    std::string reply;
    if (command == "VERSION" && !options.ctcpVersion.empty())
        reply = "\x01VERSION " + options.ctcpVersion + "\x01";
    else if (command == "PING")
        reply = "\x01PING " + text + "\x01";
    else
        return;
    try {
        enqueueCtcpReply(buildLine("NOTICE", {sender.nick, reply}, true));
    } catch (const std::exception&) {
        // A reply that cannot be built is not worth an error.
    }
}

// :alice!u@h TOPIC #chan :new topic
void Client::Impl::onTopic(const Message& m) {
    Source by = m.source.value_or(Source{});
    std::optional<std::string> topic;
    // An empty topic text means the topic was removed, which is kept as no topic rather than as an
    // empty one.
    if (!m.param(1).empty()) topic = m.param(1);
    {
        std::lock_guard lock(stateMutex);
        channels.setTopic(m.param(0), topic, by.nick);
    }
    events->post(Topic{m.param(0), topic, by, true});
}

// :server 332 me #chan :topic
void Client::Impl::onTopicReply(const Message& m) {
    {
        std::lock_guard lock(stateMutex);
        // 332 does not say who set the topic, so no setter is passed; 333 supplies it in
        // onTopicWhoTime. The event below is posted without waiting for that.
        channels.setTopic(m.param(1), m.param(2), std::nullopt);
    }
    events->post(Topic{m.param(1), m.param(2), std::nullopt, false});
}

// :server 331 me #chan :No topic is set
void Client::Impl::onNoTopic(const Message& m) {
    std::lock_guard lock(stateMutex);
    channels.setTopic(m.param(1), std::nullopt, std::nullopt);
}

// :server 333 me #chan alice!u@h 1700000000
void Client::Impl::onTopicWhoTime(const Message& m) {
    std::lock_guard lock(stateMutex);
    // Only the nickname is taken from the mask, and the time in the last parameter is not used.
    channels.setTopicSetter(m.param(1), Source::parse(m.param(2)).nick);
}

// :op!u@h MODE #chan +o-v alice bob   /   :me MODE me :+i
void Client::Impl::onMode(const Message& m) {
    const std::string& target = m.param(0);
    // The route guarantees two parameters, so this range is at worst empty.
    std::vector<std::string> params(m.params.begin() + 2, m.params.end());
    ModeChanged event{target, m.source, {}, false};
    std::string ignored;
    {
        std::lock_guard lock(stateMutex);
        if (info.isChannelName(target)) {
            ModeParseResult parsed = parseChannelModes(info, m.param(1), params);
            // Applied before the changes are moved into the event on the next line.
            channels.applyModes(info, target, parsed.changes);
            event.changes = std::move(parsed.changes);
            event.channel = true;
            ignored = parsed.ignored;
        } else if (equalsFolded(target, nickname, info.caseMapping())) {
            ModeParseResult parsed = parseUserModes(m.param(1));
            for (const ModeChange& change : parsed.changes) {
                // userModes holds each letter once and without a sign: from "i", the change "+w-i"
                // leads through "iw" to "w".
                std::size_t at = userModes.find(change.mode);
                if (change.adding && at == std::string::npos) userModes += change.mode;
                if (!change.adding && at != std::string::npos) userModes.erase(at, 1);
            }
            event.changes = std::move(parsed.changes);
        } else {
            // The target is neither a channel nor us, so no state changes and no event is posted.
            return;
        }
    }
    if (!ignored.empty()) warn("Ignored channel mode letters the server never advertised: " + ignored);
    events->post(std::move(event));
}

// :server 324 me #chan +ntk key
void Client::Impl::onChannelModeIs(const Message& m) {
    std::vector<std::string> params(m.params.begin() + 3, m.params.end());
    std::lock_guard lock(stateMutex);
    // 324 lists the complete modes, so they replace the stored ones instead of being added to
    // them.
    channels.replaceModes(info, m.param(1), parseChannelModes(info, m.param(2), params).changes);
}

// :server 221 me +iw
void Client::Impl::onUserModeIs(const Message& m) {
    std::string modes;
    // Builds the whole set afresh without duplicates, so "+iwi" gives "iw".
    for (const ModeChange& change : parseUserModes(m.param(1)).changes)
        if (change.adding && modes.find(change.mode) == std::string::npos) modes += change.mode;
    std::lock_guard lock(stateMutex);
    userModes = modes;
}

// :server 353 me = #chan :@+alice bob   (older servers leave out the "=")
void Client::Impl::onNames(const Message& m) {
    // Counting from the end covers both forms: with "=" there are four parameters and the channel
    // is at index 2, without it there are three and the channel is at index 1.
    const std::string& channel = m.params[m.params.size() - 2];
    std::lock_guard lock(stateMutex);
    for (const std::string& entry : words(m.params.back())) channels.addNamesEntry(info, channel, entry);
}

// :server 366 me #chan :End of /NAMES list.
void Client::Impl::onEndOfNames(const Message& m) {
    bool known;
    {
        std::lock_guard lock(stateMutex);
        // Several 353 lines may come before this one, so NamesUpdated is posted once here and not
        // for each of them.
        known = channels.endNames(m.param(1));
    }
    if (known) events->post(NamesUpdated{m.param(1)});
}

// ERROR :Closing link: (quit)
void Client::Impl::onError(const Message& m) { serverError_ = m.param(0); }

}  // namespace wrenlow::irc
