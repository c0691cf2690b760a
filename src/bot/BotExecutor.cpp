/*
 * Runs queued tasks on one lazily started thread around an io_context. post and postDelayed hand
 * it work, drain queues a marker behind the earlier tasks and waits for it, and stop ends the loop
 * for good. They share one State, whose mutex guards the flags, the work guard and the thread
 * handle. Tasks run without that mutex, so a task may itself post or stop.
 */
#include "bot/BotExecutor.h"

#include "shell/NamedThread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace wrenlow {

namespace asio = boost::asio;

struct BotExecutor::State {
    std::string threadName;
    FailureHandler onFailure;
    asio::io_context io;
    // Keeps io.run() from returning while nothing is queued; without it the thread would end at
    // the first idle moment and later tasks would never run.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::mutex mutex;
    std::thread thread;
    bool started = false;
    bool stopped = false;

    void run(std::function<void()>& task) {
        try {
            task();
        } catch (...) {
            if (onFailure) {
                // A throwing handler is swallowed as well, since an exception leaving here would
                // pass through io.run() and end the thread's loop.
                try {
                    onFailure(std::current_exception());
                } catch (...) {
                }
            }
        }
    }
};

BotExecutor::BotExecutor(std::string threadName, FailureHandler onFailure) : state_(std::make_shared<State>()) {
    state_->threadName = std::move(threadName);
    state_->onFailure = std::move(onFailure);
}

BotExecutor::~BotExecutor() {
    stop();
    // The handle is moved out under the lock but joined without it: a task still running may need
    // the mutex to finish, and joining with it held would deadlock.
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        thread = std::move(state_->thread);
    }
    if (!thread.joinable()) return;
    // The last reference to a bot may be dropped by one of its own tasks.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void BotExecutor::post(std::function<void()> task) {
    postDelayed(std::chrono::milliseconds(0), std::move(task));
}

void BotExecutor::postDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
    std::shared_ptr<State> state = state_;
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    if (!state->started) {
        state->started = true;
        state->work.emplace(asio::make_work_guard(state->io));
        // The thread holds the state, so it may outlive this executor.
        state->thread = startNamedThread(state->threadName, [state] { state->io.run(); });
    }
    if (delay <= std::chrono::milliseconds(0)) {
        asio::post(state->io, [state, task = std::move(task)]() mutable { state->run(task); });
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(state->io, delay);
    // The handler holds the timer because destroying a steady_timer cancels its wait, and the task
    // would then be skipped.
    timer->async_wait([state, timer, task = std::move(task)](const boost::system::error_code& error) mutable {
        if (!error) state->run(task);
    });
}

void BotExecutor::drain() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped || !state_->started) return;
        // The marker could run only after the current task returned, so waiting here would never
        // end.
        if (state_->thread.get_id() == std::this_thread::get_id()) return;
        asio::post(state_->io, [done] { done->set_value(); });
    }
    // A stop drops the marker task, so the wait also ends with the executor.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return;
    }
}

void BotExecutor::stop() {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
    state_->work.reset();
    // A task already running still finishes; the loop just takes no further one.
    state_->io.stop();
}

}  // namespace wrenlow
