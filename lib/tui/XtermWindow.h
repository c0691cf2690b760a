#pragma once

#include "tui/PngImage.h"
#include "tui/ThreadStarter.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace wrenlow::tui {

struct XtermWindowOptions {
    std::string title = "WRENLOW";
    int columns = 80;
    int rows = 24;
    // Pixels from the top left corner of the desktop.
    int x = 40;
    int y = 40;
    // The program to run; found on PATH.
    std::string program = "xterm";
    // The window's icon, none when empty; xprop (found on PATH) sets it.
    ArgbImage icon;
    // The icon could not be set; the window is open all the same.
    std::function<void(const std::string& why)> iconFailed;
};

// A desktop window of its own for a console program: an xterm that shows a
// pseudo-terminal this process owns (xterm's slave mode), so the process draws
// on it like on any terminal. Closing the window ends xterm, which the window
// reports once through the closed callback on a watcher thread.
class XtermWindow {
public:
    // Opens the window and waits until xterm has taken the terminal. Throws
    // ConsoleError without a display, without xterm, or when xterm gives up.
    static std::unique_ptr<XtermWindow> open(const XtermWindowOptions& options,
                                             std::function<void()> onClosed,
                                             const ThreadStarter& startThread = startPlainThread);
    ~XtermWindow();
    XtermWindow(const XtermWindow&) = delete;
    XtermWindow& operator=(const XtermWindow&) = delete;

    // The terminal side: draw on it and read keys from it.
    int terminalFd() const { return terminal_; }
    // Makes the terminal the process's standard input and output (standard
    // error stays where it was, so reports still reach the launching console).
    void attachStandardStreams();
    // The X window id xterm reported, as "0x" and hex digits.
    const std::string& windowId() const { return windowId_; }
    pid_t pid() const { return pid_; }
    bool isClosed() const { return closed_; }

private:
    XtermWindow() = default;

    pid_t pid_ = -1;
    int terminal_ = -1;
    std::string windowId_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};

}  // namespace wrenlow::tui
