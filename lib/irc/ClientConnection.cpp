// Connection life cycle of Client: connect, registration lines, keep-alive,
// pacing, reconnection and shutdown. Everything here runs on the network thread.

#include "irc/ClientImpl.h"
#include "irc/OutgoingLine.h"
#include "irc/ThreadName.h"

#include <boost/asio/post.hpp>

namespace wrenlow::irc {
namespace asio = boost::asio;

namespace {
// How long a destroyed client waits for its QUIT to be written and the link closed.
constexpr std::chrono::seconds kCloseGrace{2};
}  // namespace

Client::Impl::Impl(Client& owner_, ClientOptions options_, TransportFactory factory)
    : owner(owner_),
      options(std::move(options_)),
      events(std::make_shared<EventDispatcher>(owner_)),
      nickname(options.nickname),
      factory_(std::move(factory)),
      work_(asio::make_work_guard(io_)),
      queue_(options.sendBurst, options.sendInterval, options.maxQueuedLines, options.maxWaitingCtcpReplies),
      paceTimer_(io_),
      pingTimer_(io_),
      reconnectTimer_(io_),
      registrationTimer_(io_),
      reconnectDelay_(options.reconnectDelay),
      baseNick_(options.nickname) {
    events->start();
    net_ = std::thread([this] {
        nameThisThread("irc-net");
        while (true) {
            try {
                io_.run();
                return;
            } catch (...) {
                events->postCaught("IRC network thread");
            }
        }
    });
}

// Must not run on the network thread, because it blocks on work posted there and then joins that
// thread.
Client::Impl::~Impl() {
    // Give a shutdown in progress the chance to deliver its QUIT.
    std::promise<void> closed;
    auto done = closed.get_future();
    // The promise is fulfilled at once unless a QUIT has been written and the link is still
    // closing; in that case endConnection fulfils it. A shutdown() called just before by the same
    // thread was posted earlier, so closing_ is already up to date here.
    asio::post(io_, [this, &closed] {
        if (transport_ && closing_)
            closeWaiter_ = &closed;
        else
            closed.set_value();
    });
    done.wait_for(kCloseGrace);
    events->stop();
    std::promise<void> detached;
    auto detachedDone = detached.get_future();
    asio::post(io_, [this, &detached] {
        // The grace period may have run out with this pointer still set. It points to a local of
        // the destructor, so it is cleared before that local goes away.
        closeWaiter_ = nullptr;
        if (transport_) transport_->detach();
        transport_.reset();
        paceTimer_.cancel();
        pingTimer_.cancel();
        reconnectTimer_.cancel();
        registrationTimer_.cancel();
        detached.set_value();
    });
    // This wait has no time limit: the members may be torn down only after the network thread has
    // let go of the transport and the timers.
    detachedDone.wait();
    work_.reset();
    io_.stop();
    if (net_.joinable()) net_.join();
}

void Client::Impl::connect() {
    asio::post(io_, [this] {
        if (transport_) return;  // already connecting or connected
        shutdownRequested_ = false;
        reconnectTimer_.cancel();
        startConnection();
    });
}

void Client::Impl::shutdown(std::optional<std::string> reason) {
    std::string quit = reason.value_or(options.defaultQuitMessage);
    // From here on nothing more is taken, and what waits never goes out.
    std::vector<QueuedLine> unsent;
    {
        std::lock_guard lock(queueMutex_);
        unsent = queue_.close();
    }
    asio::post(io_, [this, quit, unsent = std::move(unsent)]() mutable {
        dropUnsent(std::move(unsent));
        shutdownRequested_ = true;
        reconnectTimer_.cancel();
        if (!transport_ || closing_) return;
        if (!open_) {
            transport_->detach();
            endConnection(false, "Connection closed");
            return;
        }
        writeNow(buildLine("QUIT", {quit}, true));
        closing_ = true;
        transport_->close();
    });
}

// An exception from the factory or from open() ends like a lost connection, so it too leads to a
// reconnect when options.reconnect is set. serverError_ is cleared first, or an old server message
// would be reported as the reason for the new failure.
void Client::Impl::startConnection() {
    open_ = false;
    closing_ = false;
    serverError_.clear();
    framer_.reset();
    try {
        transport_ = factory_(io_.get_executor(), options);
        if (!transport_) throw std::runtime_error("the transport factory gave no transport");
        transport_->open(this);
    } catch (const std::exception& e) {
        transport_.reset();
        events->postError({ClientError::Kind::Error, std::string("IRC connect failed: ") + e.what(),
                           std::current_exception()});
        endConnection(true, e.what());
    }
}

// CAP LS 302, PASS, NICK, USER; CAP END follows once capabilities are settled.
void Client::Impl::onTransportOpen() {
    open_ = true;
    inputHeld_ = false;
    capEndSent_ = false;
    nickAttempt_ = 0;
    baseNick_ = options.nickname;
    {
        std::lock_guard lock(stateMutex);
        connected = true;
        registered = false;
        nickname = options.nickname;
        ownMask.reset();
        userModes.clear();
        info = ServerInfo();
        channels.clear();
        channels.setCaseMapping(info.caseMapping());
    }
    {
        std::lock_guard lock(queueMutex_);
        if (!shutdownRequested_) queue_.open(Clock::now());
    }
    events->post(ConnectionEstablished{options.host, options.port});
    writeNow("CAP LS 302");
    if (options.password) writeNow(buildLine("PASS", {*options.password}, true));
    writeNow(buildLine("NICK", {options.nickname}));
    writeNow(buildLine("USER", {options.user, "0", "*", options.realName}, true));
    lastInput_ = Clock::now();
    pingOutstanding_ = false;
    armPingTimer();
    armRegistrationTimer();
}

// Any bytes prove that the link is alive, even part of a line, so they also settle an outstanding
// PING.
void Client::Impl::onTransportData(std::string_view bytes) {
    lastInput_ = Clock::now();
    pingOutstanding_ = false;
    framer_.feed(
        bytes, [this](std::string_view line) { handleLine(line); },
        [this] { warn("Dropped an incoming IRC line longer than the limit"); });
}

// The handlers are behind: the rest of the input waits in the socket (and
// then in the server's send queue for us) rather than in memory here.
bool Client::Impl::readyForInput() {
    inputHeld_ = events->holdInput([this] {
        asio::post(io_, [this] {
            inputHeld_ = false;
            lastInput_ = Clock::now();
            if (transport_) transport_->resumeReading();
        });
    });
    return !inputHeld_;
}

void Client::Impl::onTransportClosed(bool failed, const std::string& reason) {
    // Released first, so that endConnection does not call detach() on a transport that has already
    // reported its end.
    transport_.reset();
    endConnection(failed, reason);
}

void Client::Impl::endConnection(bool failed, std::string reason) {
    if (transport_) {
        transport_->detach();
        transport_.reset();
    }
    open_ = false;
    closing_ = false;
    pingTimer_.cancel();
    registrationTimer_.cancel();
    registrationDeadline_.reset();
    paceTimer_.cancel();
    paceArmed_ = false;
    {
        std::lock_guard lock(stateMutex);
        connected = false;
        registered = false;
        channels.clear();
        userModes.clear();
    }
    std::vector<QueuedLine> unsent;
    {
        std::lock_guard lock(queueMutex_);
        unsent = queue_.close();
    }
    dropUnsent(std::move(unsent));
    ConnectionEnded ended;
    ended.kind = failed && !shutdownRequested_ ? ConnectionEnded::Kind::Failed : ConnectionEnded::Kind::Closed;
    ended.reason = serverError_.empty() ? std::move(reason) : serverError_;
    ended.willReconnect = options.reconnect && !shutdownRequested_;
    bool reconnect = ended.willReconnect;
    events->post(std::move(ended));
    if (reconnect) scheduleReconnect();
    if (closeWaiter_) {
        closeWaiter_->set_value();
        closeWaiter_ = nullptr;
    }
}

// Waits for the current delay and doubles it for the next time. With a delay of 2 s and a maximum
// of 30 s the waits are 2, 4, 8, 16, 30, 30 s, until onWelcome sets the delay back.
void Client::Impl::scheduleReconnect() {
    reconnectTimer_.expires_after(reconnectDelay_);
    reconnectDelay_ = std::min(reconnectDelay_ * 2, options.maxReconnectDelay);
    reconnectTimer_.async_wait([this](const boost::system::error_code& ec) {
        // Cancelling cannot recall a wait that has already expired and queued its handler without
        // an error. The other two conditions catch a shutdown or a connect() that came in between.
        if (ec || shutdownRequested_ || transport_) return;
        startConnection();
    });
}

// PING after idlePing without input; fail when the answer does not come in pingTimeout.
void Client::Impl::armPingTimer() {
    // Input only updates lastInput_ and does not move the timer. With idlePing at 60 s and input
    // at 100 s, the timer is due at 160 s; if more input came at 130 s, onPingTimer sends nothing
    // and arms it again for 190 s.
    auto due = pingOutstanding_ ? pingSentAt_ + options.pingTimeout : lastInput_ + options.idlePing;
    pingTimer_.expires_at(due);
    pingTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) onPingTimer();
    });
}

void Client::Impl::onPingTimer() {
    if (!open_) return;
    auto now = Clock::now();
    // Unread input is input: a link whose reading waits for the handlers is alive.
    if (inputHeld_) {
        lastInput_ = now;
        pingOutstanding_ = false;
    }
    if (pingOutstanding_ && now - pingSentAt_ >= options.pingTimeout) {
        endConnection(true, "Ping timeout: the server did not answer for " +
                                std::to_string(options.pingTimeout.count() / 1000) + " s");
        return;
    }
    if (!pingOutstanding_ && now - lastInput_ >= options.idlePing) {
        writeNow("PING :keepalive");
        pingOutstanding_ = true;
        pingSentAt_ = now;
    }
    armPingTimer();
}

// The server has this long to send 001 after the connection opened.
void Client::Impl::armRegistrationTimer() {
    registrationDeadline_ = Clock::now() + options.registrationTimeout;
    registrationTimer_.expires_at(*registrationDeadline_);
    registrationTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) onRegistrationTimer();
    });
}

void Client::Impl::onRegistrationTimer() {
    // A wait of an earlier connection, or one that 001 overtook, finds no deadline due.
    if (!open_ || !registrationDeadline_ || Clock::now() < *registrationDeadline_) return;
    endConnection(true, "Registration timeout: the server did not complete the registration within " +
                            std::to_string(options.registrationTimeout.count() / 1000) + " s");
}

// Bypasses the queue and its pacing, so the line overtakes whatever is queued. Without a transport
// the line is dropped.
void Client::Impl::writeNow(const std::string& line) {
    if (transport_) transport_->write(line + "\r\n");
}

bool Client::Impl::enqueue(std::vector<QueuedLine> lines) {
    SendQueue::Push taken;
    {
        std::lock_guard lock(queueMutex_);
        taken = queue_.push(std::move(lines));
    }
    if (taken == SendQueue::Push::NoConnection) return false;
    if (taken == SendQueue::Push::Full) throw std::length_error("IRC send queue is full");
    if (!pumpPosted_.exchange(true)) asio::post(io_, [this] {
            pumpPosted_ = false;
            pump();
        });
    return true;
}

bool Client::Impl::enqueue(std::string line, LineOutcome outcome) {
    std::vector<QueuedLine> lines;
    lines.push_back({std::move(line), std::move(outcome)});
    return enqueue(std::move(lines));
}

// On the network thread, where the query was read.
void Client::Impl::enqueueCtcpReply(std::string line) {
    bool taken;
    {
        std::lock_guard lock(queueMutex_);
        taken = queue_.pushReply(std::move(line));
    }
    if (taken) pump();
}

// The lines of an ended connection are not carried over to the next one,
// where they would go out ahead of its registration and joins (and a server
// would refuse them before the joins anyway).
void Client::Impl::dropUnsent(std::vector<QueuedLine> unsent) {
    if (unsent.empty()) return;
    warn("Dropped " + std::to_string(unsent.size()) + " unsent IRC line" + (unsent.size() == 1 ? "" : "s") +
         " of the ended connection");
    for (const QueuedLine& line : unsent) tell(line.outcome, false);
}

// A failing outcome handler must not cost the lines written after it.
void Client::Impl::tell(const LineOutcome& outcome, bool written) {
    if (!outcome) return;
    try {
        outcome(written);
    } catch (...) {
        events->postCaught("IRC line outcome handler");
    }
}

void Client::Impl::pump() {
    if (!open_ || closing_) return;
    std::vector<QueuedLine> due;
    std::optional<Clock::time_point> next;
    auto now = Clock::now();
    {
        std::lock_guard lock(queueMutex_);
        due = queue_.takeDue(now);
        next = queue_.nextDue(now);
    }
    for (const QueuedLine& line : due) {
        writeNow(line.text);
        tell(line.outcome, true);
    }
    if (next && !paceArmed_) {
        paceArmed_ = true;
        paceTimer_.expires_at(*next);
        paceTimer_.async_wait([this](const boost::system::error_code& ec) {
            paceArmed_ = false;
            if (!ec) pump();
        });
    }
}

void Client::Impl::warn(std::string message) {
    events->postError({ClientError::Kind::Warning, std::move(message), nullptr});
}

// Size of nick!user@host. With alice, al and example.org it is 5 + 1 + 2 + 1 + 11 = 20. Before the
// mask is known, alice as both nickname and user gives 5 + 1 + 10 + 1 + 63 = 80, since the user
// part counts as at least 10.
std::size_t Client::Impl::maskBytes() const {
    std::lock_guard lock(stateMutex);
    if (ownMask && !ownMask->user.empty() && !ownMask->host.empty())
        return nickname.size() + 1 + ownMask->user.size() + 1 + ownMask->host.size();
    // Before the server has shown our mask: a "~" before the user name
    // (no ident), and the longest host name DNS allows.
    constexpr std::size_t kWorstHost = 63;
    return nickname.size() + 1 + std::max<std::size_t>(options.user.size() + 1, 10) + 1 + kWorstHost;
}

}  // namespace wrenlow::irc
