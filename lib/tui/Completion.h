#pragma once

#include <exception>
#include <future>
#include <mutex>
#include <type_traits>
#include <utility>

namespace wrenlow::tui {

// A result that a waiting thread gets exactly once. Whoever holds the
// completion sets it; when the holder goes away first (a window deleted with
// the GUI, a task dropped after the GUI ended), it resolves with the fallback,
// so no thread ever waits for a window that no longer exists.
template <typename T>
class Completion {
public:
    explicit Completion(T fallback = T{}) : fallback_(std::move(fallback)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { set(std::move(fallback_)); }

    std::future<T> future() { return promise_.get_future(); }

    // The first result wins; later ones are ignored.
    void set(T value) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        promise_.set_value(std::move(value));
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
    T fallback_;
    bool done_ = false;
};

template <>
class Completion<void> {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { set(); }

    std::future<void> future() { return promise_.get_future(); }

    void set() {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        promise_.set_value();
    }
    void fail(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        promise_.set_exception(std::move(failure));
    }

private:
    std::mutex mutex_;
    std::promise<void> promise_;
    bool done_ = false;
};

}  // namespace wrenlow::tui
