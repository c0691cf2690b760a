#pragma once
// Tests wait for the state a check needs rather than for a fixed time, so they
// pass on a busy machine; the deadline only bounds a test that would hang.
//
//   ASSERT_TRUE(test::waitFor([&] { return person.saw("PRIVMSG #talk"); }));

#include <chrono>
#include <functional>
#include <thread>

namespace wrenlow::test {

// Polls the condition until it holds; false when it still fails at the deadline.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace wrenlow::test
