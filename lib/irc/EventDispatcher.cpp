#include "irc/EventDispatcher.h"

#include "irc/ThreadName.h"

#include <utility>

namespace wrenlow::irc {

// The names must stand in the order of the Event variant, since its index picks the entry. The
// assertion compares only the counts, so a swapped pair would compile and mislabel reports.
const char* eventName(const Event& event) {
    static const char* const names[] = {"ConnectionEstablished", "RegistrationComplete", "ConnectionEnded",
                                        "ChannelMessage", "PrivateMessage", "Notice", "Ctcp", "Join", "Part",
                                        "Kick", "Quit", "NickChange", "Invite", "NamesUpdated", "Topic",
                                        "ModeChanged", "Numeric"};
    static_assert(std::size(names) == std::variant_size_v<Event>);
    return names[event.index()];
}

void EventDispatcher::start() {
    // The thread's copy of this pointer keeps the dispatcher alive until run returns. The object
    // must already be owned by a shared_ptr, or this call throws.
    auto self = shared_from_this();
    // Held until threadId_ is set: run needs the same mutex before it takes its first item, so
    // onEventThread is right in the first handler.
    std::lock_guard lock(mutex_);
    thread_ = std::thread([self] { self->run(); });
    threadId_ = thread_.get_id();
}

void EventDispatcher::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    // A thread cannot join itself, so a stop from inside a handler detaches instead.
    if (onEventThread())
        thread_.detach();  // the thread holds its own reference and ends after this handler
    else
        thread_.join();
}

void EventDispatcher::post(Event event) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.emplace_back(std::move(event));
    }
    wake_.notify_one();
}

void EventDispatcher::postCaught(std::string_view where) {
    std::exception_ptr caught = std::current_exception();
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    postError({ClientError::Kind::Error, std::string(where) + ": " + what, caught});
}

void EventDispatcher::postError(ClientError error) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.emplace_back(std::move(error));
    }
    wake_.notify_one();
}

bool EventDispatcher::holdInput(std::function<void()> resume) {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() < holdInputAt) return false;
    resumeInput_ = std::move(resume);
    return true;
}

std::size_t EventDispatcher::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void EventDispatcher::setErrorListener(ErrorListener listener) {
    std::lock_guard lock(mutex_);
    // Shared so that report can copy the pointer and call without the mutex; a listener replaced
    // during its own call lives until that call returns.
    errorListener_ = listener ? std::make_shared<ErrorListener>(std::move(listener)) : nullptr;
}

std::uint64_t EventDispatcher::add(Handler handler) {
    auto entry = std::make_shared<Entry>();
    entry->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    entry->id = nextId_++;
    entries_.push_back(entry);
    return entry->id;
}

void EventDispatcher::remove(std::uint64_t id) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->id == id) {
                entry = *it;
                entries_.erase(it);
                break;
            }
        }
    }
    if (!entry) return;
    if (onEventThread()) {
        // From inside a handler: the event thread is here, so nothing else of
        // this entry runs concurrently and waiting for the lock could deadlock.
        entry->active = false;
        return;
    }
    // Waits out a call in progress, so once remove returns the handler does not run again. The
    // caller must not hold a lock that the handler needs.
    std::lock_guard calling(entry->calling);
    entry->active = false;
}

void EventDispatcher::run() {
    nameThisThread("irc-events");
    while (true) {
        Item item;
        std::function<void()> resume;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
            if (resumeInput_ && queue_.size() <= resumeInputAt) resume = std::exchange(resumeInput_, nullptr);
        }
        try {
            if (resume) resume();
        } catch (...) {
        }
        try {
            if (auto* event = std::get_if<Event>(&item))
                deliver(*event);
            else
                report(std::get<ClientError>(item));
        } catch (...) {
            // Nothing may leave this thread: a failing error listener is dropped.
        }
    }
}

void EventDispatcher::deliver(const Event& event) {
    // A copy, so handlers may add or remove entries during the loop. One added now first sees the
    // next event.
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(mutex_);
        entries = entries_;
    }
    for (const auto& entry : entries) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        std::exception_ptr failure;
        std::string what;
        {
            std::unique_lock calling(entry->calling, std::defer_lock);
            calling.lock();
            // The copied list may still hold an entry removed since; this flag is what keeps it
            // from being called.
            if (!entry->active) continue;
            try {
                entry->handler(owner_, event);
            } catch (const std::exception& e) {
                failure = std::current_exception();
                what = e.what();
            } catch (...) {
                failure = std::current_exception();
                what = "unknown exception";
            }
        }
        // Reported after the entry's lock is released, so a slow error listener does not hold up a
        // remove on another thread.
        if (failure)
            report({ClientError::Kind::Error, std::string("Listener failed on ") + eventName(event) + ": " + what, failure});
    }
}

void EventDispatcher::report(const ClientError& error) {
    std::shared_ptr<ErrorListener> listener;
    {
        std::lock_guard lock(mutex_);
        listener = errorListener_;
    }
    if (listener) (*listener)(error);
}

}  // namespace wrenlow::irc
