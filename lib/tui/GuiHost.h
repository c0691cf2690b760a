#pragma once

#include "tui/Completion.h"
#include "tui/ThreadStarter.h"
#include "tui/XtermWindow.h"

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace finalcut {
class FWidget;
enum class FKey : unsigned int;
}  // namespace finalcut

namespace wrenlow::tui {

class Desktop;
class GuiApplication;
class Window;

struct GuiOptions {
    // FINAL CUT sees only this as its command line (it would parse "-h" itself).
    std::string programName = "wrenlow";
    // Host the console in a desktop window of its own instead of the terminal
    // that launched the process.
    bool windowMode = false;
    XtermWindowOptions window;
    // Window mode: the operator closed the window. Runs on a watcher thread;
    // when not set, the GUI loop ends.
    std::function<void()> onWindowClosed;
    // A posted task failed on the GUI thread; the loop goes on. Default:
    // standard error.
    std::function<void(std::exception_ptr)> onTaskFailure;
    ThreadStarter startThread = startPlainThread;
    // The longest time the loop sleeps before it looks at posted tasks.
    std::chrono::milliseconds taskLatency{20};
};

// The first look at every key: true when the key was taken and no widget may see it.
using KeyHook = std::function<bool(finalcut::FKey key)>;

// Builds a window on the GUI thread; the window is a child of the given
// parent (the desktop), owned by FINAL CUT, and deleted once it is closed.
using WindowFactory = std::function<Window*(finalcut::FWidget& parent)>;

// The console's one GUI thread. FINAL CUT is single-threaded, so every widget
// is made, changed and drawn on this thread; other threads hand it work with
// post or call, and wait for windows with showAndWait. The GUI thread itself
// never waits: code running on it uses show and reacts to the window closing.
class GuiHost : public std::enable_shared_from_this<GuiHost> {
public:
    // Sets up the console (in window mode its xterm first) and starts the GUI
    // thread. Throws ConsoleError when there is no terminal to draw on.
    static std::shared_ptr<GuiHost> start(GuiOptions options);
    ~GuiHost();
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    // Any thread. Runs the task on the GUI thread, tasks in posting order.
    // Returns false and drops the task once the GUI has ended.
    bool post(std::function<void()> task);

    // Any thread. Runs fn on the GUI thread and hands back its result or its
    // exception. On the GUI thread it runs at once. The future reports
    // std::future_error (broken promise) when the GUI ended before it ran.
    template <typename Fn>
    auto call(Fn fn) -> std::future<std::invoke_result_t<Fn>> {
        using Result = std::invoke_result_t<Fn>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        auto future = task->get_future();
        if (isGuiThread()) {
            (*task)();
        } else {
            post([task] { (*task)(); });
        }
        return future;
    }

    // Any thread. Makes the window with the factory on the GUI thread, opens
    // it in front of the others and resolves when the window is gone (closed,
    // or deleted with the GUI). A throwing factory's failure comes back
    // through the future.
    std::future<void> show(WindowFactory make);

    // Threads other than the GUI thread: show and wait until the window is gone.
    // std::logic_error on the GUI thread, which must never wait.
    void showAndWait(WindowFactory make);

    // GUI thread only.
    Desktop& desktop();
    void setKeyHook(KeyHook hook);

    bool isGuiThread() const;
    bool isRunning() const;
    std::shared_future<void> ended() const { return ended_; }
    const XtermWindow* window() const { return window_.get(); }

    // Ends the GUI loop and puts the terminal back (deleting every window, so
    // everyone waiting on one is released). From another thread it waits a few
    // seconds for that; on the GUI thread it only asks.
    void stop();

private:
    struct Tasks;
    explicit GuiHost(GuiOptions options);
    void runGuiThread(std::promise<void>& ready);
    void runTasks();
    static void checkTerminal();

    friend class GuiApplication;

    GuiOptions options_;
    std::shared_ptr<Tasks> tasks_;
    std::unique_ptr<XtermWindow> window_;
    GuiApplication* app_ = nullptr;
    Desktop* desktop_ = nullptr;
    std::thread thread_;
    std::thread::id guiThreadId_;
    std::promise<void> endedPromise_;
    std::shared_future<void> ended_;
};

}  // namespace wrenlow::tui
