#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wrenlow {

// Slows password guessing: after a failed sign-in (a wrong "auth" on the event
// WebSocket, a wrong apiPassword on the HTTP API) every further attempt from
// that address is answered only after a delay that doubles with each failure
// in a row (1 s, 2 s, 4 s ... at most 30 s); a success clears it. Attempts made
// at once from one address (many sockets) wait their turn one delay apart, so
// opening more connections buys no more guesses. The web sessions wait on a
// timer, never on a thread, so a throttled caller holds no worker.
//
// One per process, so a restarted server keeps what it has seen. Any thread;
// one short internal lock.
class SignInThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr auto firstDelay = std::chrono::seconds(1);
    static constexpr auto longestDelay = std::chrono::seconds(30);
    // Failures in a row after which a connection is closed.
    static constexpr int failuresBeforeClose = 5;
    // An address that has not failed for this long starts afresh.
    static constexpr auto forgetAfter = std::chrono::minutes(15);
    // Addresses remembered at once; past it the one whose wait ends first goes.
    static constexpr std::size_t addressLimit = 4096;
    // A session waiting for its turn measures the wait again this often, so a
    // clock that jumps (the tests move theirs) is followed.
    static constexpr auto recheckInterval = std::chrono::seconds(1);

    static SignInThrottle& instance();

    explicit SignInThrottle(Clock clock = std::chrono::steady_clock::now);

    // The clock that measures the delays (tests move it).
    void setClock(Clock clock);

    // An attempt from this address is about to be checked: the moment on this
    // throttle's clock from which it may be (now when the address has no
    // failures), that turn reserved for it.
    std::chrono::steady_clock::time_point admit(const std::string& address);
    // How long until that turn, measured afresh (the clock may have moved);
    // zero once it has come.
    std::chrono::steady_clock::duration remaining(std::chrono::steady_clock::time_point turn) const;

    void failed(const std::string& address);
    void succeeded(const std::string& address);
    // One of the two, as the check went.
    void record(const std::string& address, bool accepted) { accepted ? succeeded(address) : failed(address); }

    // The delay after this many failures in a row.
    static std::chrono::steady_clock::duration delayAfter(int failures);

private:
    struct Entry {
        int failures = 0;
        std::chrono::steady_clock::time_point nextTurn{};
        std::chrono::steady_clock::time_point lastFailure{};
    };

    std::chrono::steady_clock::time_point now() const;
    void makeRoom(std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    Clock clock_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace wrenlow
