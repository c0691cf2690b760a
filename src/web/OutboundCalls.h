#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <memory>
#include <utility>

namespace wrenlow {

// The requests that wait on another server (a model list, the pricing
// download) and may stall for as long as that server keeps silent. They run
// on a pool of their own, at most `capacity` at once, so the quick routes,
// sign-in and WebSocket commands never wait behind them. The pool has a
// thread for every place, so an admitted call starts at once; a call past
// capacity is refused on the spot rather than queued behind stalled ones.
class OutboundCalls : public std::enable_shared_from_this<OutboundCalls> {
public:
    OutboundCalls(boost::asio::any_io_executor pool, int capacity) : pool_(std::move(pool)), capacity_(capacity) {}

    // Any thread. Starts work() on the pool and returns true when a place is
    // free; false, and work dropped, when capacity calls are running already.
    template <typename Work>
    bool tryRun(Work&& work) {
        if (running_.fetch_add(1) >= capacity_) {
            running_.fetch_sub(1);
            return false;
        }
        boost::asio::post(pool_, [self = shared_from_this(), work = std::forward<Work>(work)]() mutable {
            const Place held(*self);
            work();
        });
        return true;
    }

private:
    // Gives the place back however the call ends.
    struct Place {
        explicit Place(OutboundCalls& calls) : calls(calls) {}
        ~Place() { calls.running_.fetch_sub(1); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        OutboundCalls& calls;
    };

    const boost::asio::any_io_executor pool_;
    const int capacity_;
    std::atomic<int> running_ = 0;
};

}  // namespace wrenlow
