// The signal rules in a process of their own: a signal during the shutdown
// ends the process at once; a shutdown that returns lets the next signal try again.
#include "shell/ShutdownSignals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wrenlow {
namespace {

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the watcher's threads touch; they may outlive the test's scope.
struct Recorded {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> shutdowns = 0;
    std::vector<int> endedAtOnce;

    std::vector<int> ended() {
        std::lock_guard lock(mutex);
        return endedAtOnce;
    }
};

TEST(ShutdownSignalsTest, ASignalDuringTheShutdownEndsAtOnceAndAReturnedShutdownMayRunAgain) {
    // This process has no other thread yet, so none takes the signals first.
    ShutdownSignals::block();
    auto recorded = std::make_shared<Recorded>();
    ShutdownSignals::listen(
        [recorded] {
            ++recorded->shutdowns;
            std::unique_lock lock(recorded->mutex);
            recorded->released.wait(lock, [&] { return recorded->release; });
        },
        [recorded](int signal) {
            std::lock_guard lock(recorded->mutex);
            recorded->endedAtOnce.push_back(signal);
        });

    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return recorded->shutdowns == 1; }));
    ::kill(::getpid(), SIGINT);
    ASSERT_TRUE(waitFor([&] { return !recorded->ended().empty(); }));
    EXPECT_EQ(recorded->ended(), std::vector<int>{SIGINT});
    EXPECT_EQ(recorded->shutdowns, 1);

    // The shutdown returns, as a failed save makes it: a later signal runs it again.
    {
        std::lock_guard lock(recorded->mutex);
        recorded->release = true;
    }
    recorded->released.notify_all();
    EXPECT_TRUE(waitFor([&] {
        ::kill(::getpid(), SIGTERM);
        return recorded->shutdowns == 2;
    }));
}

}  // namespace
}  // namespace wrenlow
