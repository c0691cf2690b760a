#pragma once
// Inside of Client. Network-thread members are touched only on the io
// thread; the state block is guarded by stateMutex, the queue by queueMutex.

#include "irc/ChannelState.h"
#include "irc/Client.h"
#include "irc/EventDispatcher.h"
#include "irc/LineFramer.h"
#include "irc/SendQueue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace wrenlow::irc {

class Client::Impl : public TransportHandler {
public:
    using Clock = std::chrono::steady_clock;

    Impl(Client& owner, ClientOptions options, TransportFactory factory);
    ~Impl() override;

    // Public operations (any thread).
    void connect();
    void shutdown(std::optional<std::string> reason);
    // True when the lines were taken for the open connection; false when no
    // connection is open (none yet, between reconnections, or shut down).
    // Throws std::length_error when the queue has no room for all of them.
    bool enqueue(std::vector<QueuedLine> lines);
    bool enqueue(std::string line, LineOutcome outcome = nullptr);
    void enqueueCtcpReply(std::string line);
    std::size_t maskBytes() const;

    // TransportHandler (network thread).
    void onTransportOpen() override;
    void onTransportData(std::string_view bytes) override;
    void onTransportClosed(bool failed, const std::string& reason) override;
    bool readyForInput() override;

    Client& owner;
    // Const after construction, so it can be read on either side without a lock.
    const ClientOptions options;
    std::shared_ptr<EventDispatcher> events;

    // State read by snapshots.
    mutable std::mutex stateMutex;
    std::string nickname;
    // Empty after a connection opens until our first JOIN comes back.
    std::optional<Source> ownMask;
    std::string userModes;
    ServerInfo info;
    ChannelState channels;
    bool connected = false;
    bool registered = false;

private:
    using Handler = void (Impl::*)(const Message&);
    struct Route {
        Handler handler;
        std::size_t minParams;
    };

    // Connection life cycle (ClientConnection.cpp).
    void startConnection();
    void endConnection(bool failed, std::string reason);
    void scheduleReconnect();
    void armPingTimer();
    void onPingTimer();
    void armRegistrationTimer();
    void onRegistrationTimer();
    void writeNow(const std::string& line);
    void pump();
    void dropUnsent(std::vector<QueuedLine> unsent);
    void tell(const LineOutcome& outcome, bool written);
    void warn(std::string message);

    // Incoming lines (ClientHandlers.cpp).
    void handleLine(std::string_view line);
    static const Route* route(const std::string& command);
    bool isSelf(std::string_view nick) const;
    void onPing(const Message& m);
    void onPong(const Message& m);
    void onCap(const Message& m);
    void onWelcome(const Message& m);
    void onIsupport(const Message& m);
    void onNickUnavailable(const Message& m);
    void onHostHidden(const Message& m);
    void onJoin(const Message& m);
    void onPart(const Message& m);
    void onKick(const Message& m);
    void onQuit(const Message& m);
    void onNick(const Message& m);
    void onInvite(const Message& m);
    void onPrivmsg(const Message& m);
    void onNotice(const Message& m);
    void onTopic(const Message& m);
    void onTopicReply(const Message& m);
    void onNoTopic(const Message& m);
    void onTopicWhoTime(const Message& m);
    void onMode(const Message& m);
    void onChannelModeIs(const Message& m);
    void onUserModeIs(const Message& m);
    void onNames(const Message& m);
    void onEndOfNames(const Message& m);
    void onError(const Message& m);
    void onText(const Message& m, bool notice);
    void answerCtcp(const Source& sender, const std::string& command, const std::string& text);

    TransportFactory factory_;
    // Declared before the work guard and the timers because they are constructed from it and must
    // be destroyed before it.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread net_;

    std::mutex queueMutex_;
    SendQueue queue_;
    // True while a posted pump has not started yet.
    std::atomic<bool> pumpPosted_{false};

    // Network thread only.
    std::shared_ptr<Transport> transport_;
    bool open_ = false;
    bool closing_ = false;
    bool shutdownRequested_ = false;
    std::promise<void>* closeWaiter_ = nullptr;
    LineFramer framer_;
    boost::asio::steady_timer paceTimer_;
    bool paceArmed_ = false;
    boost::asio::steady_timer pingTimer_;
    boost::asio::steady_timer reconnectTimer_;
    boost::asio::steady_timer registrationTimer_;
    // Set while the open connection waits for 001.
    std::optional<Clock::time_point> registrationDeadline_;
    std::chrono::milliseconds reconnectDelay_;
    Clock::time_point lastInput_{};
    bool inputHeld_ = false;  // the transport's reading waits for the handlers
    bool pingOutstanding_ = false;
    Clock::time_point pingSentAt_{};
    std::string serverError_;
    bool capEndSent_ = false;
    // Stem of the replacement nicknames; it may get shorter during a registration and is restored
    // from the options when the next connection opens.
    std::string baseNick_;
    int nickAttempt_ = 0;
};

}  // namespace wrenlow::irc
