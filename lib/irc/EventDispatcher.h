#pragma once
// The event thread of one client: a queue of events and error reports,
// delivered in order to the listeners. Shared with its own thread, so the
// client may even be destroyed from inside a handler.

#include "irc/ClientError.h"
#include "irc/Events.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace wrenlow::irc {

class Client;

class EventDispatcher : public std::enable_shared_from_this<EventDispatcher> {
public:
    using Handler = std::function<void(Client&, const Event&)>;

    explicit EventDispatcher(Client& owner) : owner_(owner) {}
    void start();
    // Ends the thread after the event in progress; waits unless called on it.
    void stop();

    // Events waiting at which the network thread stops reading, and at which
    // it reads again: the queue holds at most holdInputAt events plus the
    // lines of one read (16 KiB), whatever the server sends.
    static constexpr std::size_t holdInputAt = 256;
    static constexpr std::size_t resumeInputAt = 64;

    void post(Event event);
    // Network thread, after a read: true when reading should wait; `resume`
    // is then called on the event thread once the queue is down to resumeInputAt.
    bool holdInput(std::function<void()> resume);
    std::size_t waiting() const;
    void postError(ClientError error);
    // Inside a catch block: the exception in flight, as an error "where: what".
    void postCaught(std::string_view where);
    void setErrorListener(ErrorListener listener);
    std::uint64_t add(Handler handler);
    void remove(std::uint64_t id);
    bool onEventThread() const { return std::this_thread::get_id() == threadId_; }

private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
        std::mutex calling;  // held while the handler runs
        bool active = true;  // guarded by calling
    };
    using Item = std::variant<Event, ClientError>;

    void run();
    void deliver(const Event& event);
    void report(const ClientError& error);

    Client& owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> resumeInput_;  // set while the reading waits
    std::deque<Item> queue_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<ErrorListener> errorListener_;
    std::thread thread_;
    std::thread::id threadId_;
};

// "ChannelMessage", "Kick" ... for reports about an event.
const char* eventName(const Event& event);

}  // namespace wrenlow::irc
