/*
 * start() posts the first run and then lets a named thread drive the io_context; from there run()
 * keeps itself going, arming the timer only once the task has returned or thrown.
 */
#include "console/ChannelViewRefresher.h"

#include "shell/NamedThread.h"

#include <boost/asio/post.hpp>

namespace wrenlow {

ChannelViewRefresher::ChannelViewRefresher(std::function<void()> task, std::chrono::milliseconds interval,
                                           std::function<void(std::exception_ptr)> onFailure)
    : task_(std::move(task)),
      interval_(interval),
      onFailure_(std::move(onFailure)),
      work_(boost::asio::make_work_guard(io_)),
      timer_(io_) {}

ChannelViewRefresher::~ChannelViewRefresher() { stop(); }

void ChannelViewRefresher::start() {
    if (thread_.joinable()) return;
    boost::asio::post(io_, [this] { run(); });
    thread_ = startNamedThread("Terminal channel refresh", [this] { io_.run(); }, onFailure_);
}

void ChannelViewRefresher::run() {
    try {
        task_();
    } catch (...) {
        onFailure_(std::current_exception());
    }
    timer_.expires_after(interval_);
    timer_.async_wait([this](const boost::system::error_code& error) {
        if (!error) run();
    });
}

void ChannelViewRefresher::stop() {
    io_.stop();
    // A thread cannot join itself, so stop() called from inside the task only stops the loop; a
    // later stop() from another thread does the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace wrenlow
