/*
 * Checks that posted callables run in posting order, that one which throws reaches the failure
 * callback without stopping the rest, and that destruction waits for the running delivery. The
 * callables write to locals captured by reference, so those locals must outlive the dispatcher.
 */
#include "shell/NotificationDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace wrenlow {
namespace {

TEST(NotificationDispatcherTest, RunsInOrderAndAFailureEndsOnlyItsDelivery) {
    // Declared before the dispatcher, so these three are destroyed after it and its callbacks
    // never see dead objects.
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::string> failures;
    NotificationDispatcher dispatcher("test events", [&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& caught) {
            std::lock_guard lock(mutex);
            failures.push_back(caught.what());
        }
    });
    for (int i = 0; i < 100; ++i)
        dispatcher.post([&, i] {
            if (i == 50) throw std::runtime_error("delivery 50 failed");
            std::lock_guard lock(mutex);
            ran.push_back(i);
        });
    ASSERT_TRUE(dispatcher.waitUntilIdle(std::chrono::seconds(20)));
    std::lock_guard lock(mutex);
    // Of 100 posts, number 50 throws before it records itself, which leaves 99 strictly rising
    // values.
    ASSERT_EQ(ran.size(), 99u);
    for (std::size_t at = 1; at < ran.size(); ++at) EXPECT_LT(ran[at - 1], ran[at]);
    EXPECT_EQ(failures, std::vector<std::string>{"delivery 50 failed"});
}

// Destruction joins the thread after the running delivery ends (never under
// the dispatcher's lock, so a delivery may still post), and nothing runs after it.
TEST(NotificationDispatcherTest, DestructionWaitsForTheRunningDeliveryOnly) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> finished{false};
    auto dispatcher = std::make_unique<NotificationDispatcher>("test events", nullptr);
    // A raw pointer is needed because reset() nulls the unique_ptr before it deletes the object.
    NotificationDispatcher* stopping = dispatcher.get();   // its destructor is waiting for this delivery
    dispatcher->post([&] {
        started.set_value();
        released.wait();
        stopping->post([&] { ++ran; });   // posting from a delivery while the owner stops
        finished = true;
    });
    for (int i = 0; i < 10; ++i) dispatcher->post([&] { ++ran; });
    started.get_future().wait();
    // Another thread has to open the delivery, since reset() blocks this one until the delivery
    // ends.
    std::thread releaser([&] { release.set_value(); });
    dispatcher.reset();
    releaser.join();
    EXPECT_TRUE(finished.load());
    const int after = ran.load();
    // Ten queued posts plus the one made inside the delivery give the upper bound; how many run is
    // left open.
    EXPECT_LE(after, 11);
    std::this_thread::yield();
    EXPECT_EQ(ran.load(), after);
}

}  // namespace
}  // namespace wrenlow
