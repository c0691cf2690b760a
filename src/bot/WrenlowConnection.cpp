// The bot's IRC connection: building and replacing the client, and the
// handlers of its life-cycle events.
#include "bot/Wrenlow.h"

#include "bot/BotText.h"
#include "bot/ClientReaper.h"
#include "irc/Client.h"
#include "json/Print.h"
#include "shell/Errors.h"

#include <utility>

namespace wrenlow {

// Hands the client's events to the bot while the bot exists.
class Wrenlow::ClientListener : public irc::Listener {
public:
    // The bot owns the client, and the listener is registered with that client, so the listener
    // holds the bot weakly. A strong pointer here could form a ring in which neither is ever
    // destroyed.
    explicit ClientListener(std::weak_ptr<Wrenlow> bot) : bot_(std::move(bot)) {}

    void onConnectionEstablished(irc::Client& client, const irc::ConnectionEstablished&) override {
        if (auto bot = bot_.lock()) bot->onConnectionEstablished(client);
    }
    void onRegistrationComplete(irc::Client& client, const irc::RegistrationComplete&) override {
        if (auto bot = bot_.lock()) bot->onNegotiationComplete(client);
    }
    void onConnectionClosed(irc::Client& client, const irc::ConnectionEnded&) override {
        // A closed and a failed connection share one handler; the flag alone decides whether the
        // bot ends up as Disconnected or in Error.
        if (auto bot = bot_.lock()) bot->onConnectionEnded(client, false);
    }
    void onConnectionFailed(irc::Client& client, const irc::ConnectionEnded&) override {
        if (auto bot = bot_.lock()) bot->onConnectionEnded(client, true);
    }
    void onChannelMessage(irc::Client& client, const irc::ChannelMessage& message) override {
        if (auto bot = bot_.lock()) bot->onChannelMessage(client, {message.sender.nick, message.channel, message.text});
    }
    void onPrivateMessage(irc::Client& client, const irc::PrivateMessage& message) override {
        if (auto bot = bot_.lock()) bot->onPrivateMessage(client, {message.sender.nick, message.text});
    }
    void onJoin(irc::Client& client, const irc::Join& join) override {
        if (auto bot = bot_.lock()) bot->onChannelJoin(client, join.user.nick, join.channel);
    }
    void onInvite(irc::Client& client, const irc::Invite& invite) override {
        if (auto bot = bot_.lock()) bot->onChannelInvite(client, invite.channel);
    }
    void onNumeric(irc::Client& client, const irc::Numeric& numeric) override {
        if (auto bot = bot_.lock()) bot->onNumeric(client, numeric);
    }
    void onNamesUpdated(irc::Client& client, const irc::NamesUpdated& names) override {
        if (auto bot = bot_.lock()) bot->onChannelNamesUpdated(client, names.channel);
    }

private:
    std::weak_ptr<Wrenlow> bot_;
};

void Wrenlow::connect() {
    // Only noted under the lock; the host is called after the connection lock is released, so the
    // editor never opens while other connection changes are held up.
    bool openEditor = false;
    // Let go only once both locks below are released, and on the reaper's
    // threads: destroying a client waits for its QUIT and its event thread,
    // whose handlers take clientMutex_ (and, through a settings save, the
    // registry lock), and the caller may be a web worker others wait for.
    std::shared_ptr<irc::Client> replaced;
    {
        std::lock_guard connection(connectionMutex_);
        // Checked under the connection lock, so a connect that markRemoved
        // did not see is shut down by it.
        if (removed_) {
            log("Connect Failure - ", UserError(removedMessage));
            return;
        }
        {
            // The nickname is taken afresh from the settings on each connect, with the bot's id as
            // fallback. This has to precede buildClient, which reads it back through
            // getBotNickname.
            std::lock_guard lock(nicknameMutex_);
            botNickname_ = botOptions_->optString("nickname", botId_);
        }
        // The old client is shut down before the settings are examined, so a bot whose server
        // entry was removed is disconnected too.
        shutdownClient();
        if (!botOptions_->has("server")) {
            openEditor = true;
        } else {
            try {
                std::shared_ptr<irc::Client> fresh = buildClient();
                {
                    // clientMutex_ is held just for the swap. From here on isCurrentClient rejects
                    // the old client, so its late events can no longer change the bot's status.
                    std::lock_guard lock(clientMutex_);
                    replaced = std::exchange(client_, fresh);
                }
                std::weak_ptr<Wrenlow> weak = weak_from_this();
                // The client is already stored in client_ and gets both listeners before connect
                // is called. Started earlier, it could raise events that nobody hears or that
                // isCurrentClient turns away.
                fresh->setErrorListener([weak](const irc::ClientError& error) {
                    if (auto bot = weak.lock()) bot->accept(error);
                });
                fresh->addListener(std::make_shared<ClientListener>(weak));
                fresh->connect();
            } catch (...) {
                // Failures in building or starting the client end here as an Error status and a
                // log entry; they do not reach the caller of connect.
                setStatus(Status::Error);
                fireStats();
                log("Connect Failure - ", std::current_exception());
            }
        }
    }
    ClientReaper::release(std::move(replaced));
    if (openEditor) host_->openBotEditor(shared_from_this());
}

std::shared_ptr<irc::Client> Wrenlow::buildClient() {
    // One snapshot serves all the fields below, so a settings change halfway through cannot mix
    // old and new values. The nickname is the exception, as connect has already fixed it.
    json::Value settings = botOptions_->snapshot();
    irc::ClientOptions options;
    options.nickname = getBotNickname();
    options.realName = settings.optString("realName", options.nickname);
    options.user = settings.optString("user", options.nickname);
    options.host = settings.optString("server", "");
    options.port = static_cast<int>(settings.optLong("port", 6667));
    // Compares the number before and after narrowing to int. With a 32-bit int, 4294973963 would
    // shrink to 6667 and look like a valid port; the two values differ, so it throws and connect
    // reports the failure.
    if (settings.optLong("port", 6667) != options.port) throw std::invalid_argument("port out of range");
    options.tls = settings.optBoolean("secure", false);
    // The password is set only when the key exists, which keeps "no password" apart from an empty
    // one.
    if (settings.has("password")) options.password = settings.optString("password", "");
    return irc::Client::create(std::move(options));
}

// Callers hold connectionMutex_. The client stays in client_ after its shutdown, so it still
// counts as the current one and its closing events are handled. A failure is logged and not passed
// on, so connect can go on to build a new client.
void Wrenlow::shutdownClient() {
    std::shared_ptr<irc::Client> current = getClient();
    if (!current) return;
    try {
        current->shutdown();
    } catch (...) {
        log(std::current_exception());
    }
}

void Wrenlow::shutdown() {
    // Cleared before the wake-up, so the status thread finds the new value when it looks again.
    running_ = false;
    wakeStatusThread();
    {
        std::lock_guard connection(connectionMutex_);
        shutdownClient();
    }
    // The log files are closed last, since shutting down the client may still write a log entry.
    host_->closeLogFiles(botId_);
}

void Wrenlow::markRemoved() {
    // The flag has to be set before shutdown. A connect that holds the lock meanwhile finishes and
    // its client is then shut down; one that comes later sees the flag and gives up. The other way
    // round, a connect could slip in between and leave a live client.
    removed_ = true;
    shutdown();
}

void Wrenlow::setEnabled(bool enabled) {
    if (removed_) throw UserError(removedMessage);
    botOptions_->put("enabled", enabled);
    if (enabled) {
        connect();
    } else {
        // Taken in this branch alone, because connect locks connectionMutex_ itself.
        std::lock_guard connection(connectionMutex_);
        shutdownClient();
        setStatus(Status::Disconnected);
    }
    fireStats();
    host_->saveSettings();
}

bool Wrenlow::isCurrentClient(const irc::Client& source) const {
    // Compares addresses under the lock that guards the swap in connect. With no client stored the
    // result is false.
    std::lock_guard lock(clientMutex_);
    return client_.get() == &source;
}

// The socket is open; registration follows. Joins sent now are held by the
// client until the server has accepted the registration.
void Wrenlow::onConnectionEstablished(irc::Client& source) {
    if (!isCurrentClient(source)) return;
    setStatus(Status::Connected);
    connectionLabel_ = BotWindowText::ConnectionLabel::Connected;
    fireStats();
    joinConfiguredChannels(source);
}

// A malformed entry or a refused name stops the loop; the failure reaches the
// error listener through the client.
void Wrenlow::joinConfiguredChannels(irc::Client& client) {
    json::Value channels = botOptions_->get("channels");
    if (!channels.isObject()) return;
    for (const json::Member& channel : channels.asObject()) {
        if (!channel.value.isObject()) throw json::JsonError("Channel entry " + json::Value(channel.key).dump() + " is not an object.");
        // An entry without a join setting is skipped: channels are joined only when it is
        // explicitly true.
        if (!channel.value.optBoolean("join", false)) continue;
        if (channel.value.has("key"))
            client.join(channel.key, channel.value.optString("key", ""));
        else
            client.join(channel.key);
    }
}

// :server 001 nick :Welcome
void Wrenlow::onNegotiationComplete(irc::Client& source) {
    if (!isCurrentClient(source)) return;
    // Operator state from an earlier registration does not carry over. It is cleared before OPER
    // is sent, so the reset cannot wipe out the result of the new request.
    resetOperatorState();
    sendOperCommand(source);
}

// OPER name :password (the password as trailing parameter, so blanks survive;
// the client's refusals never repeat it).
void Wrenlow::sendOperCommand(irc::Client& client) {
    // Blanks are cut at both ends only: "  two words " is sent as "two words". A password that is
    // missing or all blanks means no OPER is sent at all.
    std::string password(BotText::trim(botOptions_->optString("operatorPassword", "")));
    if (password.empty()) return;
    std::string name(BotText::trim(botOptions_->optString("operatorName", "")));
    if (name.empty()) name = getBotNickname();
    client.sendCommand("OPER", {name, password});
}

void Wrenlow::onConnectionEnded(irc::Client& source, bool failed) {
    // When connect replaces a client, the end of the old connection may arrive late; without this
    // check it would mark the new connection as disconnected.
    if (!isCurrentClient(source)) return;
    resetOperatorState();
    setStatus(failed ? Status::Error : Status::Disconnected);
    connectionLabel_ = failed ? BotWindowText::ConnectionLabel::Error : BotWindowText::ConnectionLabel::Disconnected;
    fireStats();
}

void Wrenlow::accept(const irc::ClientError& error) {
    // An error that carries only a message is wrapped in an exception, so that both kinds are
    // logged the same way.
    std::exception_ptr failure =
        error.exception ? error.exception : std::make_exception_ptr(std::runtime_error(error.message));
    // Warnings are logged but do not raise the error count.
    if (!error.isWarning()) {
        ++errorCount_;
        fireStats();
    }
    log(failure);
}

json::Value Wrenlow::joinedChannels() const {
    json::Value names = json::Value::array();
    if (std::shared_ptr<irc::Client> current = getClient())
        for (const std::string& name : current->channelNames()) names.push(name);
    return names;
}

// Appends the names as JSON array text to whatever out already holds, without building a
// json::Value. Channels #a and #b give ["#a","#b"]; without a client the result is [].
void Wrenlow::appendJoinedChannels(std::string& out) const {
    out += '[';
    if (std::shared_ptr<irc::Client> current = getClient()) {
        const std::vector<std::string> names = current->channelNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ',';
            json::appendQuoted(out, names[i]);
        }
    }
    out += ']';
}

}  // namespace wrenlow
