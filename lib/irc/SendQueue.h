#pragma once
// Outgoing lines paced like common clients: a burst, then one line per
// interval (a token bucket). Lines wait here while the queue is held (before
// the server accepts the registration, or while disconnected). The queue keeps
// no clock of its own: the client asks what is due now and when to ask again,
// and arms a timer only while lines wait.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::irc {

class SendQueue {
public:
    using Clock = std::chrono::steady_clock;

    SendQueue(int burst, std::chrono::milliseconds interval, std::size_t maxLines);

    // False when the queue is full (the line is not taken).
    bool push(std::string line);
    void setHeld(bool held);
    bool held() const { return held_; }
    // A fresh connection may burst again.
    void refill(Clock::time_point now);
    void clear();

    // The lines that may be written now (none while held).
    std::vector<std::string> takeDue(Clock::time_point now);
    // When takeDue will next return something; nullopt while empty or held.
    std::optional<Clock::time_point> nextDue(Clock::time_point now) const;
    std::size_t size() const { return lines_.size(); }

private:
    double tokensAt(Clock::time_point now) const;

    double burst_;
    std::chrono::duration<double> interval_;
    std::size_t maxLines_;
    std::deque<std::string> lines_;
    bool held_ = true;
    double tokens_;
    Clock::time_point updated_{};
};

}  // namespace wrenlow::irc
