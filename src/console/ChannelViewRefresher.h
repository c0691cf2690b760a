#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <thread>

namespace wrenlow {

// Runs a task on a thread of its own at once and then again a fixed delay
// after the end of each run, so runs never overlap. Stopping drops any
// pending run; a run in progress finishes first.
class ChannelViewRefresher {
public:
    // Failures that escape the task go to onFailure; the runs go on.
    ChannelViewRefresher(std::function<void()> task, std::chrono::milliseconds interval,
                         std::function<void(std::exception_ptr)> onFailure);
    ~ChannelViewRefresher();
    ChannelViewRefresher(const ChannelViewRefresher&) = delete;
    ChannelViewRefresher& operator=(const ChannelViewRefresher&) = delete;

    void start();
    void stop();

private:
    void run();

    std::function<void()> task_;
    std::chrono::milliseconds interval_;
    std::function<void(std::exception_ptr)> onFailure_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::steady_timer timer_;
    std::thread thread_;
};

}  // namespace wrenlow
