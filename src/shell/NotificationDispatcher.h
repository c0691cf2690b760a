#pragma once

#include "shell/WhenBehind.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace wrenlow {

// Runs deliveries one after another, in the order posted, on one named thread
// of its own, so whoever posts never waits for an observer and a flood of
// events costs no thread each. The thread starts with the first delivery.
//
// A delivery that throws is reported through the failure handler and the next
// one runs. Deliveries run under no lock of this object: one may post again.
//
// Deliveries of rare events (a bot added or removed) are always queued. Those
// a flood of input fires (per-line and statistics events) are spared while
// `backlogLimit` deliveries wait, as their rule says: the queue then holds at
// most `backlogLimit` deliveries plus one statistics event per key, plus the
// rare ones, however fast the input comes.
//
// Destruction stops the dispatcher: deliveries not yet started are dropped,
// the one running finishes, and the thread is joined (or, when the last owner
// lets go on the dispatcher's own thread, left to end by itself).
class NotificationDispatcher {
public:
    using Delivery = std::function<void()>;
    using FailureHandler = std::function<void(std::exception_ptr)>;

    NotificationDispatcher(std::string threadName, FailureHandler onFailure);
    ~NotificationDispatcher();
    NotificationDispatcher(const NotificationDispatcher&) = delete;
    NotificationDispatcher& operator=(const NotificationDispatcher&) = delete;

    static constexpr std::size_t backlogLimit = 4096;

    // Any thread; returns at once. After stop, the delivery is dropped. While
    // `backlogLimit` deliveries wait, `whenBehind` decides: Drop drops this
    // one, Coalesce drops it when one posted with the same key still waits.
    void post(Delivery delivery, WhenBehind whenBehind = WhenBehind::Queue, const void* key = nullptr);
    // Any thread but the dispatcher's: waits until every delivery posted so
    // far has run; false at the deadline.
    bool waitUntilIdle(std::chrono::milliseconds deadline) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace wrenlow
