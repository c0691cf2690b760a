#pragma once
// Outgoing lines paced like common clients: a burst, then one line per
// interval (a token bucket). The queue belongs to one connection at a time:
// it takes lines only while a connection is open, holds them until the
// server accepts the registration, and gives back whatever is still unsent
// when the connection ends, so nothing meant for a lost connection goes out
// on the next one ahead of its registration and joins. Replies to other
// users' queries (CTCP) wait apart, a few at most, and leave only when none
// of the client's own lines wait. The queue keeps no clock of its own: the
// client asks what is due now and when to ask again, and arms a timer only
// while lines wait.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::irc {

// Told once whether the line reached the socket (true) or was dropped
// unsent with its connection (false); called on the client's network thread.
using LineOutcome = std::function<void(bool written)>;

struct QueuedLine {
    std::string text;
    LineOutcome outcome;
};

class SendQueue {
public:
    using Clock = std::chrono::steady_clock;

    enum class Push { Taken, Full, NoConnection };

    SendQueue(int burst, std::chrono::milliseconds interval, std::size_t maxLines, std::size_t maxReplies);

    // All of the lines or none of them: a split message never goes out in part.
    Push push(std::vector<QueuedLine> lines);
    // False while the connection is not open or maxReplies already wait: the
    // query then goes unanswered.
    bool pushReply(std::string line);

    // A fresh connection opened: lines are taken again (held until the
    // registration is accepted), and it may burst again.
    void open(Clock::time_point now);
    // The connection ended or is shutting down: nothing more is taken, and
    // the unsent lines are handed back.
    std::vector<QueuedLine> close();
    bool isOpen() const { return open_; }
    void setHeld(bool held);
    bool held() const { return held_; }

    // The lines that may be written now (none while held).
    std::vector<QueuedLine> takeDue(Clock::time_point now);
    // When takeDue will next return something; nullopt while empty or held.
    std::optional<Clock::time_point> nextDue(Clock::time_point now) const;
    std::size_t size() const { return lines_.size() + replies_.size(); }

private:
    double tokensAt(Clock::time_point now) const;
    bool empty() const { return lines_.empty() && replies_.empty(); }

    double burst_;
    std::chrono::duration<double> interval_;
    std::size_t maxLines_;
    std::size_t maxReplies_;
    std::deque<QueuedLine> lines_;
    std::deque<std::string> replies_;
    bool open_ = false;
    bool held_ = true;
    double tokens_;
    Clock::time_point updated_{};
};

}  // namespace wrenlow::irc
