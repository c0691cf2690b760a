#include "bot/ClientReaper.h"

#include "irc/Client.h"
#include "shell/NamedThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace wrenlow {

namespace {

class Reaper {
public:
    // False when the queue is full: the caller keeps its reference.
    bool take(std::shared_ptr<irc::Client>& client) {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= ClientReaper::capacity) return false;
        if (!started_) start();
        queue_.push_back(std::move(client));
        ready_.notify_one();
        return true;
    }

private:
    // Caller holds mutex_.
    void start() {
        started_ = true;
        for (int i = 0; i < ClientReaper::threads; ++i)
            startNamedThread("IRC Client Reaper", [this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            std::shared_ptr<irc::Client> client;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                client = std::move(queue_.front());
                queue_.pop_front();
            }
            client.reset();  // outside the lock: this is the wait for the old connection
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<irc::Client>> queue_;
    bool started_ = false;
};

Reaper& reaper() {
    static Reaper* instance = new Reaper();  // its threads run until the process ends
    return *instance;
}

}  // namespace

void ClientReaper::release(std::shared_ptr<irc::Client> client) {
    if (!client || reaper().take(client)) return;
    client.reset();  // the queue is full: this caller waits, as it did before
}

}  // namespace wrenlow
