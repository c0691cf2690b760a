/*
 * Holds outgoing lines and releases them against a token count computed from elapsed time. takeDue
 * settles the tokens up to now and spends one per line; nextDue makes the same calculation without
 * changing anything.
 */
#include "irc/SendQueue.h"

#include <algorithm>

namespace wrenlow::irc {

// At least 1, because a cap below one token would never let a paced line out.
SendQueue::SendQueue(int burst, std::chrono::milliseconds interval, std::size_t maxLines)
    : burst_(std::max(1, burst)), interval_(interval), maxLines_(maxLines), tokens_(burst_) {}

bool SendQueue::push(std::string line) {
    if (lines_.size() >= maxLines_) return false;
    lines_.push_back(std::move(line));
    return true;
}

void SendQueue::setHeld(bool held) { held_ = held; }

void SendQueue::refill(Clock::time_point now) {
    tokens_ = burst_;
    updated_ = now;
}

void SendQueue::clear() { lines_.clear(); }

double SendQueue::tokensAt(Clock::time_point now) const {
    if (interval_.count() <= 0) return burst_;
    // With a 2 s interval, 3 s since updated_ gain 1.5 tokens; a `now` before updated_ gains none.
    double gained = std::chrono::duration<double>(now - updated_) / interval_;
    return std::min(burst_, tokens_ + std::max(0.0, gained));
}

std::vector<std::string> SendQueue::takeDue(Clock::time_point now) {
    std::vector<std::string> due;
    if (held_) return due;
    tokens_ = tokensAt(now);
    updated_ = now;
    bool unpaced = interval_.count() <= 0;
    while (!lines_.empty() && (unpaced || tokens_ >= 1.0)) {
        due.push_back(std::move(lines_.front()));
        lines_.pop_front();
        if (!unpaced) tokens_ -= 1.0;
    }
    return due;
}

std::optional<SendQueue::Clock::time_point> SendQueue::nextDue(Clock::time_point now) const {
    if (held_ || lines_.empty()) return std::nullopt;
    double tokens = tokensAt(now);
    if (tokens >= 1.0) return now;
    auto wait = std::chrono::duration_cast<Clock::duration>(interval_ * (1.0 - tokens));
    // The cast truncates, so the extra microsecond keeps a timer from firing just before the token
    // is whole.
    return now + wait + std::chrono::microseconds(1);
}

}  // namespace wrenlow::irc
