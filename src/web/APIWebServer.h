#pragma once

#include "bot/WrenlowListener.h"

#include <memory>
#include <mutex>

namespace wrenlow {

// The control server object of the web interface: one plain-HTTP server on
// every interface at the master setting "apiPort" (default 6553), and the
// registered observer of bot events. It is made stopped; setState starts or
// stops listening. A start that fails (the port in use, say) is printed to
// standard error and leaves the server stopped: callers learn the outcome
// from isRunning.
//
// Threads: one accepting thread and a small pool for connections, per start.
// Stopping only signals them, so it is safe under the registry lock and from
// the server's own threads; they end on their own once their work returns.
class APIWebServer : public WrenlowListener {
public:
    // The port of the master settings.
    APIWebServer();
    explicit APIWebServer(int port);
    ~APIWebServer() override;

    APIWebServer(const APIWebServer&) = delete;
    APIWebServer& operator=(const APIWebServer&) = delete;

    void setState(bool running);
    bool isRunning() const;
    int port() const { return port_; }

    void onBotAdded(const std::shared_ptr<Wrenlow>& bot) override;
    void onBotRemoved(const std::shared_ptr<Wrenlow>& bot) override;
    void onBotStats(const std::shared_ptr<Wrenlow>& bot) override;
    void onPreambleChange(const std::shared_ptr<Wrenlow>& bot) override;
    void onPrivateMessage(const std::shared_ptr<Wrenlow>& bot, const PrivateMessageEvent& event) override;
    void onChannelMessage(const std::shared_ptr<Wrenlow>& bot, const ChannelMessageEvent& event) override;

private:
    struct Listener;

    const int port_;
    mutable std::mutex mutex_;  // guards listener_
    std::shared_ptr<Listener> listener_;
};

}  // namespace wrenlow
