#pragma once

#include "irc/Events.h"
#include "json/Value.h"
#include "model/GPTTools.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

namespace wrenlow {

// The channel entries of one server listing, gathered from the LIST replies
// while it is registered with the connection:
//
//     :server 322 me #chan 12 :the topic     one entry
//     :server 323 me :End of /LIST           the end signal
//
// Filled on the IRC client's event thread while the tool waits on the model
// worker; the wait may time out while entries still arrive, so the list has
// its own lock. The wait for the end counts from the moment the LIST line
// reached the socket, which the client's network thread reports: lines
// queued before it must not use up the server's time.
class GPTTools::ListCollector {
public:
    // A hostile or huge network cannot make one listing grow without bound.
    static constexpr std::size_t maxEntries = 10000;

    void onNumeric(const irc::Numeric& numeric);
    // The client wrote the LIST line (true) or dropped it unsent (false).
    void onListSent(bool written);
    // The connection ended: no more replies of this listing can come.
    void onConnectionEnded();
    enum class Sent { Pending, Written, Dropped };
    // Whether the LIST line was written; waits until the client has told
    // (which it always does for a line it took) or the limit passes, when the
    // line still waits in the queue (Pending).
    Sent waitUntilSent(std::chrono::milliseconds limit);
    // True when the end of the list arrived within the limit; returns early,
    // false, when the connection ends.
    bool waitForEnd(std::chrono::milliseconds limit);
    bool connectionEnded() const;
    // The entries that GPTTools::matches accepts, in arrival order.
    std::vector<json::Value> matching(std::string_view match) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    Sent sent_ = Sent::Pending;
    bool end_ = false;
    bool connectionEnded_ = false;
    std::vector<json::Value> entries_;
};

}  // namespace wrenlow
