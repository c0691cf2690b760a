#pragma once

#include "shell/WhenBehind.h"

#include <cstddef>
#include <unordered_map>

namespace wrenlow {

// The deliveries waiting in a queue between threads, and whether a new one
// may join them by its rule (see WhenBehind): the queue then holds at most
// `limit` deliveries plus one coalescing delivery per key, plus those always
// queued (rare events), however fast the input comes. Not thread-safe: the
// queue's owner guards it with the queue's lock.
class Backlog {
public:
    explicit Backlog(std::size_t limit) : limit_(limit) {}

    // Counts the delivery in when it may join; false when it is spared.
    // `key` names the source of a coalescing delivery (the others pass null).
    bool admit(WhenBehind whenBehind, const void* key);
    // A delivery admitted with this key (null for the others) has left the queue.
    void leave(const void* key);
    void clear();
    std::size_t size() const { return waiting_; }

private:
    std::size_t limit_;
    std::size_t waiting_ = 0;
    std::unordered_map<const void*, std::size_t> waitingWithKey_;
};

}  // namespace wrenlow
