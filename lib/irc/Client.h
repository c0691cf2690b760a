#pragma once
// One IRC connection: registration, reconnection, channel tracking, a paced
// sending queue and typed events.
//
// Threads: every public operation may be called from any thread. The network
// runs on the client's own thread ("irc-net"); events and error reports are
// delivered in order on a second thread ("irc-events"), so a slow handler
// never stalls the socket. State is read as immutable snapshots.
//
//     irc::ClientOptions options;
//     options.nickname = "bot";
//     options.host = "irc.example.net";
//     auto client = irc::Client::create(options);
//     client->setErrorListener([](const irc::ClientError& e) { ... });
//     client->addListener([](irc::Client& c, const irc::Event& e) {
//         if (auto* m = std::get_if<irc::ChannelMessage>(&e)) c.sendMultiLineMessage(m->channel, "hi");
//     });
//     client->connect();

#include "irc/Channel.h"
#include "irc/ClientError.h"
#include "irc/ClientOptions.h"
#include "irc/Events.h"
#include "irc/Listener.h"
#include "irc/ModeParser.h"
#include "irc/SendQueue.h"
#include "irc/ServerInfo.h"
#include "irc/Transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

// A line or argument refused because it would change the command (CR, LF,
// NUL, a space in a target, more than 510 bytes). The message never repeats
// the refused text.
class InvalidCommand : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(Client&, const Event&)>;

class Client : public std::enable_shared_from_this<Client> {
public:
    // Throws std::invalid_argument naming the bad option (empty nickname or
    // host, port outside 0..65535, a nickname with spaces ...).
    static std::shared_ptr<Client> create(ClientOptions options);
    // The same with another transport (tests use a fake one).
    static std::shared_ptr<Client> create(ClientOptions options, TransportFactory transport);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const ClientOptions& options() const;

    // --- listeners -------------------------------------------------------
    // Errors and warnings of this client, including exceptions thrown by
    // handlers; called on the event thread. Without one they are dropped.
    void setErrorListener(ErrorListener listener);
    ListenerId addListener(EventHandler handler);
    ListenerId addListener(std::shared_ptr<Listener> listener);
    // After return no call of the listener starts; a call running on another
    // thread is waited for. Safe from inside a handler (then it does not wait).
    void removeListener(ListenerId id);

    // --- life cycle ------------------------------------------------------
    // Starts connecting in the background; the outcome comes as events.
    // Connecting an already connecting or connected client does nothing.
    void connect();
    // Sends QUIT (the given reason or the default), closes and stops
    // reconnecting. The ConnectionEnded (closed) event is still delivered,
    // once. Does nothing more on a client that is not connected.
    void shutdown(std::optional<std::string> reason = std::nullopt);

    // --- sending (from any thread; throws InvalidCommand on a refusal) ----
    // Lines are taken only while a connection is open: each operation returns
    // true when its lines (all of them) were taken for the open connection,
    // and false, sending nothing, when none is open (not yet connected,
    // between reconnections, or shut down). Until the server accepts the
    // registration the lines are held and then sent in order; afterwards they
    // go through the paced queue. Lines still unsent when the connection ends
    // are dropped with it (the error listener is told how many). Throws
    // std::length_error, taking nothing, when the queue has no room for them.
    bool sendRaw(std::string_view line);
    // The same, told once on the network thread whether the line reached the
    // socket or was dropped unsent (not called when the line was not taken).
    bool sendRaw(std::string_view line, LineOutcome outcome);
    // A command with parameters; the last one becomes trailing when needed.
    // Only the last parameter may contain spaces or start with ':'.
    bool sendCommand(std::string_view command, const std::vector<std::string>& params);
    bool join(std::string_view channel, std::optional<std::string_view> key = std::nullopt);
    bool part(std::string_view channel, std::optional<std::string_view> reason = std::nullopt);
    // One line each; a text too long for one line is refused.
    bool sendMessage(std::string_view target, std::string_view text);
    bool sendNotice(std::string_view target, std::string_view text);
    // Split into as many lines as needed (at line breaks, then by the byte
    // budget, preferably at spaces). An empty text sends nothing.
    bool sendMultiLineMessage(std::string_view target, std::string_view text);
    bool sendMultiLineNotice(std::string_view target, std::string_view text);
    bool sendCtcp(std::string_view target, std::string_view command, std::string_view text = {});
    bool sendAction(std::string_view target, std::string_view text);
    bool kick(std::string_view channel, std::string_view nick,
              std::optional<std::string_view> reason = std::nullopt);
    bool setTopic(std::string_view channel, std::string_view topic);
    // Batched into MODE lines of at most the server's MODES parameterised changes.
    bool setChannelModes(std::string_view channel, const std::vector<ModeChange>& changes);
    bool invite(std::string_view nick, std::string_view channel);
    bool oper(std::string_view name, std::string_view password);
    bool changeNick(std::string_view nick);

    // --- state snapshots ---------------------------------------------------
    // The current nickname (the configured one until the server says otherwise).
    std::string nickname() const;
    // Our own mask once the server has shown it, e.g. from our JOIN.
    std::optional<Source> ownMask() const;
    std::string userModes() const;
    bool isConnected() const;   // the transport is open
    bool isRegistered() const;  // 001 received on the current connection
    // Joined channels in the order they were joined.
    std::vector<std::string> channelNames() const;
    std::vector<Channel> channels() const;
    std::optional<Channel> channel(std::string_view name) const;
    // The number of members of a joined channel, without copying its list;
    // the nicknames in `except` that are members (spelt exactly so) are not
    // counted. Empty when the channel is not joined.
    std::optional<std::size_t> countMembers(std::string_view channel, const std::vector<std::string_view>& except = {}) const;
    ServerInfo serverInfo() const;
    bool isChannelName(std::string_view name) const;
    // Events received and not yet delivered to the handlers.
    std::size_t waitingEvents() const;

    class Impl;

private:
    Client();
    std::unique_ptr<Impl> impl_;
};

}  // namespace wrenlow::irc
