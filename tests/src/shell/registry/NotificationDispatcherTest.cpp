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

// A dispatcher that has fallen behind spares what a flood fires: a line's
// event is dropped and a statistics event is covered by one of its bot still
// waiting. Short of the limit every event runs, and the rest always does.
TEST(NotificationDispatcherTest, ABacklogDropsLineEventsAndCoalescesStatistics) {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::mutex mutex;
    std::vector<int> ran;
    NotificationDispatcher dispatcher("test events", nullptr);
    auto post = [&](int event, WhenBehind whenBehind = WhenBehind::Queue, const void* key = nullptr) {
        dispatcher.post(
            [&, event] {
                opened.wait();
                std::lock_guard lock(mutex);
                ran.push_back(event);
            },
            whenBehind, key);
    };
    const int botA = 0, botB = 0;
    std::vector<int> expected{0, 1, 2, 3};
    post(0);   // holds the dispatcher until opened
    for (int event = 1; event <= 3; ++event) post(event, WhenBehind::Coalesce, &botA);
    // Whether or not the first has started, the backlog is now at its limit.
    const int limit = static_cast<int>(NotificationDispatcher::backlogLimit);
    for (int event = 10; event <= 10 + limit; ++event) {
        post(event);
        expected.push_back(event);
    }
    for (int event = 0; event < 100; ++event) {
        post(50000 + event, WhenBehind::Drop);
        post(60000 + event, WhenBehind::Coalesce, &botA);   // botA's first three still wait
        post(70000 + event, WhenBehind::Coalesce, &botB);
    }
    post(99999);
    expected.insert(expected.end(), {70000, 99999});
    open.set_value();
    ASSERT_TRUE(dispatcher.waitUntilIdle(std::chrono::seconds(60)));

    post(5, WhenBehind::Drop);   // caught up: nothing is spared
    post(6, WhenBehind::Coalesce, &botB);
    post(7, WhenBehind::Coalesce, &botB);
    ASSERT_TRUE(dispatcher.waitUntilIdle(std::chrono::seconds(60)));
    expected.insert(expected.end(), {5, 6, 7});
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace wrenlow
