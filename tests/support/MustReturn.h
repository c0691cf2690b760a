#pragma once
// Guards a call that must return, such as a reconnect: it runs on a thread of
// its own while the test waits for it. A call still blocked at the deadline
// has deadlocked, and a deadlocked process cannot be torn down, so the program
// ends there with a report rather than hanging until the suite's time limit.
//
//   test::mustReturn("reconnect", [&] { bot->connect(); });

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace wrenlow::test {

inline void mustReturn(const std::string& what, const std::function<void()>& call,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread caller([&] {
        try {
            call();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (returned.wait_for(deadline) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld s: it is deadlocked\n", what.c_str(),
                     static_cast<long long>(deadline.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    caller.join();
    returned.get();  // the call's own failure, if any
}

}  // namespace wrenlow::test
