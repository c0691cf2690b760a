/*
 * Owns the GUI thread and the queue through which other threads reach it. start() prepares the
 * terminal, launches the thread and waits until runGuiThread reports through a promise that the
 * desktop is up or setup has failed. From then on the event loop drains the queue with runTasks,
 * and post, call and show feed it. stop() posts a quit; after the loop the thread closes the
 * queue, deletes the widgets and finally fulfils ended_, which is what stop() waits for.
 */
#include "tui/GuiHost.h"

#include "tui/ConsoleError.h"
#include "tui/Desktop.h"
#include "tui/GuiApplication.h"
#include "tui/Window.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace wrenlow::tui {

// The mutex guards both other members. Once closed is true the queue stays empty, because post
// checks the flag under the same lock that shutdown holds while it empties the queue.
struct GuiHost::Tasks {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool closed = false;
};

namespace {

// How long stop() waits for the GUI thread to put the terminal back.
constexpr auto stopLimit = std::chrono::seconds(5);

void reportToStandardError(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::cerr << "Console task failed: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Console task failed" << std::endl;
    }
}

}  // namespace

// ended_ is taken from endedPromise_, so the promise has to stay declared before it in the class.
GuiHost::GuiHost(GuiOptions options)
    : options_(std::move(options)), tasks_(std::make_shared<Tasks>()), ended_(endedPromise_.get_future().share()) {
    if (!options_.onTaskFailure) options_.onTaskFailure = reportToStandardError;
    if (!options_.startThread) options_.startThread = startPlainThread;
}

std::shared_ptr<GuiHost> GuiHost::start(GuiOptions options) {
    std::shared_ptr<GuiHost> host(new GuiHost(std::move(options)));
    if (host->options_.windowMode) {
        // The host owns the window and the window gets this callback; a shared pointer in it could
        // keep the host alive through its own member.
        std::weak_ptr<GuiHost> weak = host;
        auto onClosed = host->options_.onWindowClosed;
        if (!onClosed) {
            onClosed = [weak] {
                if (auto alive = weak.lock()) alive->stop();
            };
        }
        host->window_ = XtermWindow::open(host->options_.window, std::move(onClosed), host->options_.startThread);
        host->window_->attachStandardStreams();
        // The terminal is an xterm now, whatever the launching console was.
        ::setenv("TERM", "xterm", 1);
    }
    // Checked only after window mode has set up its streams, so the test applies to the terminal
    // that will really be drawn on.
    checkTerminal();

    // Shared, since the GUI thread may still be inside set_value when start() returns.
    auto ready = std::make_shared<std::promise<void>>();
    auto readyFuture = ready->get_future();
    GuiHost* self = host.get();
    host->thread_ = host->options_.startThread("Console GUI", [self, ready] { self->runGuiThread(*ready); });
    try {
        // Blocks until the GUI thread has set itself up, and rethrows its setup failure here. In
        // that case the thread function is already returning, so the join below is short.
        readyFuture.get();
    } catch (...) {
        if (host->thread_.joinable()) host->thread_.join();
        throw;
    }
    return host;
}

void GuiHost::checkTerminal() {
    // FINAL CUT ends the process when it finds no terminal; refuse before that.
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1)
        throw ConsoleError("No terminal: standard input and output must be a terminal");
}

void GuiHost::runGuiThread(std::promise<void>& ready) {
    // Written before ready is fulfilled, so once start() has returned any thread can compare
    // against it in isGuiThread().
    guiThreadId_ = std::this_thread::get_id();
    std::unique_ptr<GuiApplication> app;
    try {
        // FINAL CUT takes argc by reference and argv as a pointer; static storage keeps both valid
        // beyond this block, which ends before the event loop starts.
        static std::string programName;
        static char* argv[2];
        static int argc = 1;
        programName = options_.programName;
        argv[0] = programName.data();
        argv[1] = nullptr;
        app = std::make_unique<GuiApplication>(argc, argv, *this);
        // FINAL CUT takes the locale from the environment; numbers stay in the C form.
        std::setlocale(LC_NUMERIC, "C");
        // The blocking time is in microseconds: the default latency of 20 ms becomes 20000.
        finalcut::FKeyboard::setReadBlockingTime(static_cast<uint64_t>(options_.taskLatency.count()) * 1000);
        app->initTerminal();
        desktop_ = new Desktop(app.get());
        finalcut::FWidget::setMainWidget(desktop_);
        desktop_->show();
        app_ = app.get();
    } catch (...) {
        ready.set_exception(std::current_exception());
        return;
    }
    ready.set_value();

    try {
        app->exec();
    } catch (...) {
        options_.onTaskFailure(std::current_exception());
    }

    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(tasks_->mutex);
        // Closing and emptying happen under one lock, so a concurrent post either lands in this
        // last batch or returns false.
        tasks_->closed = true;
        dropped.swap(tasks_->queue);
    }
    // Destroyed outside the lock, since a task's destructor can run foreign code or release a
    // waiter that calls post. A dropped call() task breaks its promise here, which wakes whoever
    // holds the future.
    dropped.clear();
    // Cleared before the application deletes its widgets, so that code running during their
    // destruction gets an exception from desktop() instead of a dying object.
    app_ = nullptr;
    desktop_ = nullptr;
    app.reset();
    // Comes last, so whoever sees ended_ ready knows that the widgets and the application are
    // gone.
    endedPromise_.set_value();
}

// Takes the whole queue in one swap and runs it without the lock, so a task may itself call post.
// What it posts waits for the next pass. A task that throws is reported and the rest of the batch
// still runs.
void GuiHost::runTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(tasks_->mutex);
        batch.swap(tasks_->queue);
    }
    for (auto& task : batch) {
        try {
            task();
        } catch (...) {
            options_.onTaskFailure(std::current_exception());
        }
    }
}

bool GuiHost::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasks_->mutex);
        if (!tasks_->closed) {
            tasks_->queue.push_back(std::move(task));
            return true;
        }
    }
    return false;  // the task is dropped here, outside the lock
}

std::future<void> GuiHost::show(WindowFactory make) {
    auto done = std::make_shared<Completion<void>>();
    auto future = done->future();
    auto open = [this, make = std::move(make), done] {
        try {
            Window* window = make(*desktop_);
            if (window == nullptr) return;  // nothing to show: the waiter is released at once
            // The callback holds its own share of done, which keeps the completion alive after
            // this closure has been destroyed.
            window->onGone([done] { done->set(); });
            window->open();
        } catch (...) {
            done->fail(std::current_exception());
        }
    };
    if (isGuiThread()) {
        open();
    } else {
        post(std::move(open));
    }
    return future;
}

void GuiHost::showAndWait(WindowFactory make) {
    if (isGuiThread()) throw std::logic_error("The GUI thread cannot wait for a window");
    show(std::move(make)).get();
}

Desktop& GuiHost::desktop() {
    if (!isGuiThread() || desktop_ == nullptr) throw std::logic_error("The desktop belongs to the GUI thread");
    return *desktop_;
}

void GuiHost::setKeyHook(KeyHook hook) {
    if (!isGuiThread() || app_ == nullptr) throw std::logic_error("The key hook is set on the GUI thread");
    app_->setKeyHook(std::move(hook));
}

bool GuiHost::isGuiThread() const { return std::this_thread::get_id() == guiThreadId_; }

bool GuiHost::isRunning() const {
    return ended_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Quitting goes through the queue, so tasks posted earlier run first. On the GUI thread the call
// returns at once, because waiting there would block the very loop that has to end. Elsewhere the
// thread is joined once ended_ is ready, or detached when stopLimit passes first. A repeated call
// finds nothing to join.
void GuiHost::stop() {
    post([] {
        if (auto* app = finalcut::FApplication::getApplicationObject()) app->quit();
    });
    if (isGuiThread()) return;
    if (thread_.joinable()) {
        if (ended_.wait_for(stopLimit) == std::future_status::ready) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
}

GuiHost::~GuiHost() {
    if (!isGuiThread()) stop();
    // Still joinable only when the destructor runs on the GUI thread, which cannot join itself; a
    // std::thread destroyed while joinable would end the process.
    if (thread_.joinable()) thread_.detach();
    window_.reset();
}

}  // namespace wrenlow::tui
