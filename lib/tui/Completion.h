#pragma once

#include <exception>
#include <future>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace wrenlow::tui {

// A result that a waiting thread gets exactly once. Whoever holds the
// completion sets it; when the holder goes away first (a window deleted with
// the GUI, a task dropped after the GUI ended), it resolves with the fallback,
// so no thread ever waits for a window that no longer exists.
template <typename T>
class Completion {
    using Fallback = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    explicit Completion(Fallback fallback = Fallback{}) : fallback_(std::move(fallback)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() {
        if constexpr (std::is_void_v<T>) {
            set();
        } else {
            set(std::move(fallback_));
        }
    }

    std::future<T> future() { return promise_.get_future(); }

    // The first result wins; later ones are ignored.
    template <typename... Value>
    void set(Value&&... value) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        promise_.set_value(std::forward<Value>(value)...);
    }
    void fail(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        promise_.set_exception(std::move(failure));
    }

private:
    std::mutex mutex_;
    std::promise<T> promise_;
    Fallback fallback_;
    bool done_ = false;
};

}  // namespace wrenlow::tui
