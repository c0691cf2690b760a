/*
 * Checks that a completion settles its future with the first value or exception it is given, or
 * with the fallback if it is destroyed unanswered. The futures are declared outside the inner
 * scopes and read after them, when the completions are already gone.
 */
#include "tui/Completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace wrenlow::tui {
namespace {

TEST(Completion, FirstResultWinsAndAbandonedOnesResolveWithTheFallback) {
    std::future<std::optional<std::string>> answered;
    std::future<std::optional<std::string>> abandoned;
    {
        auto first = std::make_shared<Completion<std::optional<std::string>>>(std::nullopt);
        auto second = std::make_shared<Completion<std::optional<std::string>>>(std::nullopt);
        answered = first->future();
        abandoned = second->future();
        std::thread setter([first] {
            first->set(std::string("typed"));
            // Later results are dropped quietly, where a bare std::promise would throw on the
            // second one.
            first->set(std::string("ignored"));
            first->fail(std::make_exception_ptr(std::runtime_error("ignored too")));
        });
        setter.join();
    }
    EXPECT_EQ(answered.get(), std::optional<std::string>("typed"));
    EXPECT_EQ(abandoned.get(), std::nullopt);
}

TEST(Completion, FailureAndVoidResults) {
    std::future<int> failed;
    std::future<void> gone;
    std::future<void> done;
    {
        // The fallback 7 must not hide the failure: get still throws after number is destroyed.
        Completion<int> number(7);
        failed = number.future();
        number.fail(std::make_exception_ptr(std::runtime_error("factory failed")));
        Completion<void> window;
        gone = window.future();
        Completion<void> closed;
        done = closed.future();
        closed.set();
        // A wait of zero only polls, so set itself must have made the future ready, before closed
        // is destroyed.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_NO_THROW(gone.get());
}

}  // namespace
}  // namespace wrenlow::tui
