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
// its own lock.
class GPTTools::ListCollector {
public:
    // A hostile or huge network cannot make one listing grow without bound.
    static constexpr std::size_t maxEntries = 10000;

    void onNumeric(const irc::Numeric& numeric);
    // True when the end of the list arrived within the limit.
    bool waitForEnd(std::chrono::milliseconds limit);
    // The entries that GPTTools::matches accepts, in arrival order.
    std::vector<json::Value> matching(std::string_view match) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    std::vector<json::Value> entries_;
};

}  // namespace wrenlow
