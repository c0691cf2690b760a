#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace wrenlow {

// A single-thread executor with delayed tasks: tasks run one after another in
// the order queued, on one thread of the given name that is started when the
// first task arrives. A task's failure goes to the failure handler and the
// executor goes on.
class BotExecutor {
public:
    using FailureHandler = std::function<void(std::exception_ptr)>;

    BotExecutor(std::string threadName, FailureHandler onFailure);
    // Stops and joins the thread; tasks not yet run are dropped. Safe on the
    // executor's own thread (the thread is then left to finish by itself).
    ~BotExecutor();

    BotExecutor(const BotExecutor&) = delete;
    BotExecutor& operator=(const BotExecutor&) = delete;

    void post(std::function<void()> task);
    void postDelayed(std::chrono::milliseconds delay, std::function<void()> task);
    // Waits until every task queued before this call has run (delayed tasks
    // that are not yet due excepted). Returns at once on the executor's thread
    // or after stop.
    void drain();
    // Drops pending tasks and ends the thread without waiting for it.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace wrenlow
