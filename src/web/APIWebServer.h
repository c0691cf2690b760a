#pragma once

#include "bot/WrenlowListener.h"
#include "json/Value.h"
#include "shell/WhenBehind.h"
#include "web/WebSocketEndpoint.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace wrenlow {

class EventHub;
class HttpAcceptor;

// The control server object of the web interface: one plain-HTTP server on
// every interface at the master setting "apiPort" (default 6553) with the API
// under "/wrenlow/api/", the event WebSocket elsewhere under "/wrenlow/" and
// the pages everywhere else; and the registered observer of bot events, each
// of which becomes a JSON event for the signed-in WebSocket connections.
//
// It is made stopped; setState starts or stops listening and may be called
// again. A start that fails (the port in use, say) is printed to standard
// error and leaves the server stopped: callers learn the outcome from
// isRunning. Stopping closes every open connection.
//
// Always held by a shared_ptr (connections keep it alive while a command of
// theirs runs). Threads: observer callbacks run on the bots' notification
// threads and only hand the event on when some connection is signed in: it
// is sent on one strand of the server's worker pool, where commands run too.
// A bot's arrival, removal and new system prompt are built at once, so each
// carries the bot as it was; statistics are built on the strand.
// Locks: the connection list and states live in the hub under one lock, never
// held across a bot or registry call; the server's own mutex guards only the
// running listener and its event strand.
class APIWebServer : public WrenlowListener,
                     public WebSocketEndpoint,
                     public std::enable_shared_from_this<APIWebServer> {
public:
    // The port of the master settings.
    APIWebServer();
    explicit APIWebServer(int port);
    ~APIWebServer() override;

    APIWebServer(const APIWebServer&) = delete;
    APIWebServer& operator=(const APIWebServer&) = delete;

    // The most recently constructed control server, while it exists.
    static std::shared_ptr<APIWebServer> instance();

    void setState(bool running);
    // setState(false) in two halves, for a caller that holds a lock the
    // server's request threads may take: close stops listening and ends every
    // connection; awaitClosed, called once that lock is released, waits
    // (bounded) for the work in hand to finish.
    void close();
    void awaitClosed();
    bool isRunning() const;
    int port() const { return port_; }
    // Open event WebSocket connections.
    std::size_t connectionCount() const;

    // ---- bot events (notification threads) ----
    void onBotAdded(const std::shared_ptr<Wrenlow>& bot) override;
    void onBotRemoved(const std::shared_ptr<Wrenlow>& bot) override;
    void onBotStats(const std::shared_ptr<Wrenlow>& bot) override;
    void onPreambleChange(const std::shared_ptr<Wrenlow>& bot) override;
    void onPrivateMessage(const std::shared_ptr<Wrenlow>& bot, const PrivateMessageEvent& event) override;
    void onChannelMessage(const std::shared_ptr<Wrenlow>& bot, const ChannelMessageEvent& event) override;

    // ---- the event WebSocket (I/O and worker threads) ----
    void onConnect(const std::shared_ptr<WebSocketSession>& connection) override;
    void onText(const std::shared_ptr<WebSocketSession>& connection, const std::string& text) override;
    void onClose(const WebSocketSession& connection) override;

    // One client command, already parsed (worker thread).
    void handleWebSocketEvent(const json::Value& message, const std::shared_ptr<WebSocketSession>& connection);
    void broadcastJSONObject(const json::Value& event);
    void broadcastJSONObjectToSubscribers(const std::string& botId, const json::Value& event);
    // The sign-in snapshot: "usageTotals", then one "botAdded" per bot.
    void shareBots(const std::shared_ptr<WebSocketSession>& connection);

private:
    using EventStrand = boost::asio::strand<boost::asio::any_io_executor>;

    // Events waiting on the strand beyond which those a flood fires are spared.
    static constexpr std::size_t eventBacklogLimit = 4096;
    struct StrandBacklog;

    // Runs work on the event strand of the running server; nothing when
    // stopped. While the strand is behind, `whenBehind` decides (the key of a
    // coalescing event is its bot).
    void onEventStrand(std::function<void(APIWebServer&)> work, WhenBehind whenBehind = WhenBehind::Queue,
                       const void* key = nullptr);
    void broadcastBotEvent(const char* name, const std::shared_ptr<Wrenlow>& bot, bool withPreamble);
    void signIn(const json::Value& message, const std::shared_ptr<WebSocketSession>& connection);
    void runCommand(const std::string& command, const json::Value& message,
                    const std::shared_ptr<WebSocketSession>& connection);
    void subscribe(const std::shared_ptr<Wrenlow>& bot, const std::shared_ptr<WebSocketSession>& connection);
    void launch(const json::Value& message, const std::shared_ptr<WebSocketSession>& connection);
    static json::Value botEvent(const char* action, const std::shared_ptr<Wrenlow>& bot, bool withPreamble);
    static json::Value usageTotalsEvent();

    const int port_;
    const std::shared_ptr<EventHub> hub_;
    mutable std::mutex mutex_;  // guards listener_, closing_ and eventStrand_
    std::shared_ptr<HttpAcceptor> listener_;
    // The listener closed last; its threads keep it alive until they end.
    std::weak_ptr<HttpAcceptor> closing_;
    std::optional<EventStrand> eventStrand_;
    std::shared_ptr<StrandBacklog> eventBacklog_;   // of eventStrand_; goes with it
};

}  // namespace wrenlow
