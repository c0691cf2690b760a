#include "shell/NotificationDispatcher.h"

#include "shell/Backlog.h"
#include "shell/NamedThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace wrenlow {

struct NotificationDispatcher::State {
    std::string threadName;
    FailureHandler onFailure;
    mutable std::mutex mutex;
    std::condition_variable wake;          // a delivery was posted, or stop
    mutable std::condition_variable idle;  // queue empty and nothing running
    struct Waiting {
        Delivery delivery;
        const void* key;   // of a coalescing delivery, else null
    };
    std::deque<Waiting> queue;
    Backlog backlog{backlogLimit};   // counts `queue`
    bool running = false;                  // a delivery is being run
    bool stopping = false;
    std::optional<std::thread> thread;

    bool isIdle() const { return queue.empty() && !running; }

    void report(std::exception_ptr failure) const {
        if (!onFailure) return;
        try {
            onFailure(failure);
        } catch (...) {
        }
    }

    // The dispatcher's thread: holds the state, never the dispatcher.
    static void run(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        while (true) {
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping) break;
            Delivery delivery = std::move(state->queue.front().delivery);
            state->backlog.leave(state->queue.front().key);
            state->queue.pop_front();
            state->running = true;
            lock.unlock();
            try {
                delivery();
            } catch (...) {
                state->report(std::current_exception());
            }
            // Whatever the delivery held goes before the next one starts.
            delivery = nullptr;
            lock.lock();
            state->running = false;
            if (state->isIdle()) state->idle.notify_all();
        }
        state->queue.clear();
        state->backlog.clear();
        state->running = false;
        state->idle.notify_all();
    }
};

NotificationDispatcher::NotificationDispatcher(std::string threadName, FailureHandler onFailure)
    : state_(std::make_shared<State>()) {
    state_->threadName = std::move(threadName);
    state_->onFailure = std::move(onFailure);
}

NotificationDispatcher::~NotificationDispatcher() {
    std::optional<std::thread> thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        thread.swap(state_->thread);
    }
    state_->wake.notify_all();
    if (!thread) return;
    // Joined after the lock is released: the thread takes it to finish.
    if (thread->get_id() == std::this_thread::get_id())
        thread->detach();
    else
        thread->join();
}

void NotificationDispatcher::post(Delivery delivery, WhenBehind whenBehind, const void* key) {
    if (whenBehind != WhenBehind::Coalesce) key = nullptr;
    std::unique_lock lock(state_->mutex);
    if (state_->stopping || !state_->backlog.admit(whenBehind, key)) return;
    state_->queue.push_back({std::move(delivery), key});
    if (!state_->thread) {
        try {
            std::shared_ptr<State> state = state_;
            state_->thread = startNamedThread(state_->threadName, [state] { State::run(state); }, state_->onFailure);
        } catch (const std::system_error&) {
            // No thread now: the delivery waits in the queue for the next post to try again.
            lock.unlock();
            state_->report(std::current_exception());
            return;
        }
    }
    lock.unlock();
    state_->wake.notify_one();
}

bool NotificationDispatcher::waitUntilIdle(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, deadline, [&] { return state_->isIdle() || state_->stopping; });
}

}  // namespace wrenlow
