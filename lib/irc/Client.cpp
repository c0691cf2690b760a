#include "irc/Client.h"

#include "irc/ClientImpl.h"
#include "irc/MessageSplitter.h"
#include "irc/OutgoingLine.h"

namespace wrenlow::irc {
namespace {

// Without the cast, bytes of 128 and above would be negative where char is signed, and UTF-8 text
// would count as control characters.
bool hasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

// The empty case comes first because front() needs at least one character. A leading colon is
// refused since it marks a trailing parameter in the protocol. The message gives what was wrong,
// not the value.
void requireWord(std::string_view value, const char* what) {
    if (value.empty()) throw std::invalid_argument(std::string("IRC ") + what + " must not be empty");
    if (value.find(' ') != std::string_view::npos || hasControl(value) || value.front() == ':')
        throw std::invalid_argument(std::string("IRC ") + what + " must be one word without spaces or control characters");
}

// Works on its own copy and returns it with the gaps filled. The nickname is checked before it
// serves as default for the user and real names.
ClientOptions validated(ClientOptions o) {
    requireWord(o.nickname, "nickname");
    if (o.user.empty()) o.user = o.nickname;
    if (o.realName.empty()) o.realName = o.nickname;
    requireWord(o.user, "user name");
    if (hasControl(o.realName)) throw std::invalid_argument("IRC real name must not contain control characters");
    requireWord(o.host, "server host");
    if (o.port < 0 || o.port > 65535) throw std::invalid_argument("IRC port must be between 0 and 65535");
    // No password at all is fine; one that is set but empty is refused.
    if (o.password && (o.password->empty() || hasControl(*o.password)))
        throw std::invalid_argument("IRC server password must not be empty or contain control characters");
    if (hasControl(o.defaultQuitMessage) || hasControl(o.ctcpVersion))
        throw std::invalid_argument("IRC quit and version texts must not contain control characters");
    if (o.sendBurst < 1) throw std::invalid_argument("IRC send burst must be at least 1");
    // The send interval and reconnect delay may be zero, while the ping, connect and registration
    // times must be above it. A maximum delay equal to the reconnect delay passes.
    if (o.sendInterval.count() < 0 || o.reconnectDelay.count() < 0 || o.maxReconnectDelay < o.reconnectDelay ||
        o.idlePing.count() <= 0 || o.pingTimeout.count() <= 0 || o.connectTimeout.count() <= 0 ||
        o.registrationTimeout.count() <= 0)
        throw std::invalid_argument("IRC timing options must be positive (and the reconnect delay at most its maximum)");
    if (o.maxQueuedLines < 1) throw std::invalid_argument("IRC send queue must hold at least one line");
    return o;
}

// "\x01" command [" " text] "\x01"
std::string ctcpBody(std::string_view command, std::string_view text) {
    std::string body = "\x01" + std::string(command);
    // The space goes in only with text: ACTION with "waves" gives "ACTION waves" between the
    // delimiters, and VERSION without text gives just "VERSION".
    if (!text.empty()) body += " " + std::string(text);
    return body + "\x01";
}

}  // namespace

// Constructor and destructor are defined here because unique_ptr needs the complete Impl type to
// destroy it, and the header only declares it.
Client::Client() = default;
Client::~Client() = default;

std::shared_ptr<Client> Client::create(ClientOptions options) { return create(std::move(options), tcpTransportFactory()); }

std::shared_ptr<Client> Client::create(ClientOptions options, TransportFactory transport) {
    ClientOptions checked = validated(std::move(options));
    if (!transport) throw std::invalid_argument("IRC transport factory must be set");
    // std::make_shared can't reach the private constructor, hence the plain new.
    std::shared_ptr<Client> client(new Client());
    // Impl takes a reference to its owner, so the Client has to exist first.
    client->impl_ = std::make_unique<Impl>(*client, std::move(checked), std::move(transport));
    return client;
}

// The reference leads into impl_ and must not outlive the client.
const ClientOptions& Client::options() const { return impl_->options; }

void Client::setErrorListener(ErrorListener listener) { impl_->events->setErrorListener(std::move(listener)); }

ListenerId Client::addListener(EventHandler handler) {
    if (!handler) throw std::invalid_argument("IRC event handler must be set");
    return impl_->events->add(std::move(handler));
}

ListenerId Client::addListener(std::shared_ptr<Listener> listener) {
    if (!listener) throw std::invalid_argument("IRC listener must be set");
    // The lambda holds its own shared_ptr, so the listener stays alive as long as this handler
    // does, even if the caller lets go of it.
    return impl_->events->add([listener](Client& c, const Event& e) { listener->dispatch(c, e); });
}

void Client::removeListener(ListenerId id) { impl_->events->remove(id); }

void Client::connect() { impl_->connect(); }

void Client::shutdown(std::optional<std::string> reason) {
    // A refused reason throws before the shutdown starts, so the connection carries on.
    if (reason) checkText(*reason, "quit reason");
    impl_->shutdown(std::move(reason));
}

// --- sending -------------------------------------------------------------

bool Client::sendRaw(std::string_view line) { return sendRaw(line, nullptr); }

bool Client::sendRaw(std::string_view line, LineOutcome outcome) {
    checkRawLine(line);
    return impl_->enqueue(std::string(line), std::move(outcome));
}

bool Client::sendCommand(std::string_view command, const std::vector<std::string>& params) {
    return impl_->enqueue(buildLine(command, params));
}

bool Client::join(std::string_view channel, std::optional<std::string_view> key) {
    checkTarget(channel, "channel");
    if (!isChannelName(channel)) throw InvalidCommand("IRC channel name does not start with a channel prefix of this server");
    std::vector<std::string> params{std::string(channel)};
    if (key) {
        checkTarget(*key, "channel key");
        params.emplace_back(*key);
    }
    return impl_->enqueue(buildLine("JOIN", params));
}

bool Client::part(std::string_view channel, std::optional<std::string_view> reason) {
    checkTarget(channel, "channel");
    std::vector<std::string> params{std::string(channel)};
    if (reason && !reason->empty()) params.emplace_back(*reason);
    return impl_->enqueue(buildLine("PART", params, reason && !reason->empty()));
}

bool Client::sendMessage(std::string_view target, std::string_view text) {
    checkTarget(target, "target");
    return impl_->enqueue(buildLine("PRIVMSG", {std::string(target), std::string(text)}, true));
}

bool Client::sendNotice(std::string_view target, std::string_view text) {
    checkTarget(target, "target");
    return impl_->enqueue(buildLine("NOTICE", {std::string(target), std::string(text)}, true));
}

namespace {
bool sendSplit(Client::Impl& impl, std::string_view command, std::string_view target, std::string_view text) {
    checkTarget(target, "target");
    if (text.find('\0') != std::string_view::npos) throw InvalidCommand("IRC message text contains a NUL character");
    std::size_t budget = messageBudget(impl.maskBytes(), command, target);
    std::vector<QueuedLine> lines;
    for (const std::string& piece : splitMessage(text, budget))
        lines.push_back({buildLine(command, {std::string(target), piece}, true), nullptr});
    return impl.enqueue(std::move(lines));
}
}  // namespace

bool Client::sendMultiLineMessage(std::string_view target, std::string_view text) {
    return sendSplit(*impl_, "PRIVMSG", target, text);
}

bool Client::sendMultiLineNotice(std::string_view target, std::string_view text) {
    return sendSplit(*impl_, "NOTICE", target, text);
}

bool Client::sendCtcp(std::string_view target, std::string_view command, std::string_view text) {
    checkTarget(target, "target");
    checkTarget(command, "CTCP command");
    checkText(text, "CTCP text");
    if ((std::string(command) + std::string(text)).find('\x01') != std::string::npos)
        throw InvalidCommand("IRC CTCP text contains a CTCP delimiter");
    return impl_->enqueue(buildLine("PRIVMSG", {std::string(target), ctcpBody(command, text)}, true));
}

bool Client::sendAction(std::string_view target, std::string_view text) { return sendCtcp(target, "ACTION", text); }

bool Client::kick(std::string_view channel, std::string_view nick, std::optional<std::string_view> reason) {
    checkTarget(channel, "channel");
    checkTarget(nick, "nickname");
    std::vector<std::string> params{std::string(channel), std::string(nick)};
    bool withReason = reason && !reason->empty();
    if (withReason) params.emplace_back(*reason);
    return impl_->enqueue(buildLine("KICK", params, withReason));
}

bool Client::setTopic(std::string_view channel, std::string_view topic) {
    checkTarget(channel, "channel");
    return impl_->enqueue(buildLine("TOPIC", {std::string(channel), std::string(topic)}, true));
}

// MODE #chan +ov-k alice bob key, at most MODES parameterised changes per line
bool Client::setChannelModes(std::string_view channel, const std::vector<ModeChange>& changes) {
    checkTarget(channel, "channel");
    ServerInfo server = serverInfo();
    std::size_t perLine = static_cast<std::size_t>(server.maxModesPerLine());
    std::vector<QueuedLine> lines;
    std::size_t i = 0;
    while (i < changes.size()) {
        std::string letters;
        std::vector<std::string> params{std::string(channel), ""};
        std::size_t withParameter = 0;
        char sign = 0;
        for (; i < changes.size(); ++i) {
            const ModeChange& change = changes[i];
            bool isLetter = (change.mode >= 'a' && change.mode <= 'z') || (change.mode >= 'A' && change.mode <= 'Z');
            if (!isLetter) throw InvalidCommand("IRC mode change has an invalid mode letter");
            if (change.hasParameter && withParameter == perLine) break;
            if (change.hasParameter) checkTarget(change.parameter, "mode parameter");
            char wanted = change.adding ? '+' : '-';
            std::string more = (sign == wanted ? "" : std::string(1, wanted)) + change.mode;
            std::size_t length = 5 + channel.size() + 1 + letters.size() + more.size();
            for (std::size_t p = 2; p < params.size(); ++p) length += params[p].size() + 1;
            if (change.hasParameter) length += change.parameter.size() + 1;
            if (length > kMaxLineBytes && !letters.empty()) break;
            letters += more;
            sign = wanted;
            if (change.hasParameter) {
                params.push_back(change.parameter);
                ++withParameter;
            }
        }
        params[1] = letters;
        lines.push_back({buildLine("MODE", params), nullptr});
    }
    return impl_->enqueue(std::move(lines));
}

bool Client::invite(std::string_view nick, std::string_view channel) {
    checkTarget(nick, "nickname");
    checkTarget(channel, "channel");
    return impl_->enqueue(buildLine("INVITE", {std::string(nick), std::string(channel)}));
}

bool Client::oper(std::string_view name, std::string_view password) {
    checkTarget(name, "operator name");
    checkText(password, "operator password");
    return impl_->enqueue(buildLine("OPER", {std::string(name), std::string(password)}, true));
}

bool Client::changeNick(std::string_view nick) {
    checkTarget(nick, "nickname");
    return impl_->enqueue(buildLine("NICK", {std::string(nick)}));
}

// --- state ---------------------------------------------------------------

std::string Client::nickname() const {
    // The return value is copied while the lock is held, before the guard is released; the getters
    // below work the same way.
    std::lock_guard lock(impl_->stateMutex);
    return impl_->nickname;
}

std::optional<Source> Client::ownMask() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->ownMask;
}

std::string Client::userModes() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->userModes;
}

bool Client::isConnected() const {
    // The answer can be out of date as soon as the lock is released, so a true result doesn't
    // promise that a later send meets an open connection.
    std::lock_guard lock(impl_->stateMutex);
    return impl_->connected;
}

bool Client::isRegistered() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->registered;
}

std::vector<std::string> Client::channelNames() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->channels.names();
}

std::vector<Channel> Client::channels() const {
    // One lock spans all the copies, so the channels in the result belong to the same moment;
    // separate calls to channel() don't give that.
    std::lock_guard lock(impl_->stateMutex);
    return impl_->channels.snapshots();
}

std::optional<Channel> Client::channel(std::string_view name) const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->channels.snapshot(name);
}

std::optional<std::size_t> Client::countMembers(std::string_view channel,
                                                const std::vector<std::string_view>& except) const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->channels.countMembers(channel, except);
}

ServerInfo Client::serverInfo() const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->info;
}

std::size_t Client::waitingEvents() const { return impl_->events->waiting(); }

bool Client::isChannelName(std::string_view name) const {
    std::lock_guard lock(impl_->stateMutex);
    return impl_->info.isChannelName(name);
}

}  // namespace wrenlow::irc
