/*
 * Counts waiting deliveries in total and per coalescing key, so that admit can refuse a newcomer
 * at the limit and leave can undo its count.
 */
#include "shell/Backlog.h"

namespace wrenlow {

bool Backlog::admit(WhenBehind whenBehind, const void* key) {
    if (whenBehind != WhenBehind::Coalesce) key = nullptr;
    if (whenBehind != WhenBehind::Queue && waiting_ >= limit_) {
        // With limit 2 and two waiting, a coalescing key not yet waiting still enters as a third.
        if (whenBehind == WhenBehind::Drop || waitingWithKey_.contains(key)) return false;
    }
    ++waiting_;
    if (key) ++waitingWithKey_[key];
    return true;
}

void Backlog::leave(const void* key) {
    if (waiting_ > 0) --waiting_;
    if (!key) return;
    auto waiting = waitingWithKey_.find(key);
    if (waiting != waitingWithKey_.end() && --waiting->second == 0) waitingWithKey_.erase(waiting);
}

void Backlog::clear() {
    waiting_ = 0;
    waitingWithKey_.clear();
}

}  // namespace wrenlow
