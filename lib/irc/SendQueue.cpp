/*
 * Paces outgoing lines with a token bucket refilled on demand: the tokens are worked out from the
 * time since updated_ whenever the caller asks. After open() the bucket is full but held, so
 * pushed lines pile up until setHeld(false) lets takeDue() spend one token on each. close()
 * empties both queues into its result.
 */
#include "irc/SendQueue.h"

#include <algorithm>

namespace wrenlow::irc {

// A burst below 1 would cap the bucket under one whole token, and a paced queue would never send.
SendQueue::SendQueue(int burst, std::chrono::milliseconds interval, std::size_t maxLines, std::size_t maxReplies)
    : burst_(std::max(1, burst)), interval_(interval), maxLines_(maxLines), maxReplies_(maxReplies), tokens_(burst_) {}

SendQueue::Push SendQueue::push(std::vector<QueuedLine> lines) {
    if (!open_) return Push::NoConnection;
    // The min keeps the unsigned subtraction from wrapping. With room for 10 and 8 waiting, a push
    // of 3 exceeds the 2 left and is refused whole.
    if (lines.size() > maxLines_ - std::min(maxLines_, lines_.size())) return Push::Full;
    for (QueuedLine& line : lines) lines_.push_back(std::move(line));
    return Push::Taken;
}

bool SendQueue::pushReply(std::string line) {
    if (!open_ || replies_.size() >= maxReplies_) return false;
    replies_.push_back(std::move(line));
    return true;
}

void SendQueue::open(Clock::time_point now) {
    open_ = true;
    held_ = true;
    tokens_ = burst_;
    updated_ = now;
}

std::vector<QueuedLine> SendQueue::close() {
    open_ = false;
    held_ = true;
    std::vector<QueuedLine> unsent(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    // Replies carry an empty outcome, which must be tested before it is called.
    for (std::string& reply : replies_) unsent.push_back({std::move(reply), nullptr});
    lines_.clear();
    replies_.clear();
    return unsent;
}

void SendQueue::setHeld(bool held) { held_ = held; }

double SendQueue::tokensAt(Clock::time_point now) const {
    if (interval_.count() <= 0) return burst_;
    // With a 2 s interval, 3 s since updated_ gain 1.5 tokens.
    double gained = std::chrono::duration<double>(now - updated_) / interval_;
    return std::min(burst_, tokens_ + std::max(0.0, gained));
}

std::vector<QueuedLine> SendQueue::takeDue(Clock::time_point now) {
    std::vector<QueuedLine> due;
    if (held_) return due;
    tokens_ = tokensAt(now);
    updated_ = now;
    bool unpaced = interval_.count() <= 0;
    while (!empty() && (unpaced || tokens_ >= 1.0)) {
        if (!lines_.empty()) {
            due.push_back(std::move(lines_.front()));
            lines_.pop_front();
        } else {
            due.push_back({std::move(replies_.front()), nullptr});
            replies_.pop_front();
        }
        if (!unpaced) tokens_ -= 1.0;
    }
    return due;
}

std::optional<SendQueue::Clock::time_point> SendQueue::nextDue(Clock::time_point now) const {
    if (held_ || empty()) return std::nullopt;
    double tokens = tokensAt(now);
    if (tokens >= 1.0) return now;
    auto wait = std::chrono::duration_cast<Clock::duration>(interval_ * (1.0 - tokens));
    // The cast truncates, so the extra microsecond keeps the caller from waking just short of a
    // whole token. At 0.25 tokens and a 2 s interval the wait is 1.5 s plus that.
    return now + wait + std::chrono::microseconds(1);
}

}  // namespace wrenlow::irc
