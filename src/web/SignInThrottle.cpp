#include "web/SignInThrottle.h"

#include <algorithm>

namespace wrenlow {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

namespace {
// Enough failures to reach the longest delay; counting on would only overflow.
constexpr int countedFailures = 16;
}  // namespace

SignInThrottle& SignInThrottle::instance() {
    static SignInThrottle* throttle = new SignInThrottle();  // sessions use it until the process ends
    return *throttle;
}

SignInThrottle::SignInThrottle(Clock clock) : clock_(std::move(clock)) {}

void SignInThrottle::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
    entries_.clear();  // times of the old clock mean nothing on the new one
}

TimePoint SignInThrottle::now() const { return clock_(); }

Duration SignInThrottle::delayAfter(int failures) {
    if (failures <= 0) return Duration::zero();
    Duration delay = firstDelay;
    for (int i = 1; i < failures && delay < longestDelay; ++i) delay *= 2;
    return std::min<Duration>(delay, longestDelay);
}

TimePoint SignInThrottle::admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    const TimePoint current = now();
    auto found = entries_.find(address);
    if (found == entries_.end()) return current;
    Entry& entry = found->second;
    if (current - entry.lastFailure > forgetAfter) {
        entries_.erase(found);
        return current;
    }
    const TimePoint turn = std::max(current, entry.nextTurn);
    // The next attempt waits behind this one by the same delay, however many
    // sockets it comes on.
    entry.nextTurn = turn + delayAfter(entry.failures);
    return turn;
}

Duration SignInThrottle::remaining(TimePoint turn) const {
    std::lock_guard lock(mutex_);
    return std::max<Duration>(turn - now(), Duration::zero());
}

void SignInThrottle::failed(const std::string& address) {
    std::lock_guard lock(mutex_);
    const TimePoint current = now();
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        makeRoom(current);
        found = entries_.emplace(address, Entry{}).first;
    }
    Entry& entry = found->second;
    entry.failures = std::min(entry.failures + 1, countedFailures);
    entry.lastFailure = current;
    entry.nextTurn = std::max(entry.nextTurn, current + delayAfter(entry.failures));
}

void SignInThrottle::succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

// Caller holds mutex_. Forgotten addresses go first; when every one is still
// fresh, the one that would be let in soonest.
void SignInThrottle::makeRoom(TimePoint current) {
    if (entries_.size() < addressLimit) return;
    std::erase_if(entries_, [&](const auto& entry) { return current - entry.second.lastFailure > forgetAfter; });
    if (entries_.size() < addressLimit) return;
    auto soonest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.nextTurn < b.second.nextTurn;
    });
    entries_.erase(soonest);
}

}  // namespace wrenlow
