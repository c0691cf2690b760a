#pragma once

#include "shell/ConsoleScreen.h"
#include "shell/MainWindowKeys.h"
#include "shell/MainWindowModel.h"
#include "shell/StandardErrorRedirect.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow {

namespace tui {
class GuiHost;
}
class MainWindow;

struct ConsoleOptions {
    // In an xterm window of its own instead of the launching terminal.
    bool windowMode = false;
    // Window mode: the operator closed the window. Runs on a watcher thread;
    // the default flushes the standard streams and ends the process with 0.
    std::function<void()> onWindowClosed;
};

// The console of the process: the GUI thread with its desktop and the main
// window, the main window's keys (F2, F4, F10, F12, Escape) and the dialogs the
// main window opens itself (delete, OpenAI key, a failed shutdown).
class ConsoleHost final : public ConsoleScreen {
public:
    // Sets up the terminal (or the window) and shows the main window. Throws
    // tui::ConsoleError (or the failure of FINAL CUT's set-up); nothing stays
    // behind then.
    static std::unique_ptr<ConsoleHost> start(MainWindowModel& model, ConsoleOptions options = {});
    ~ConsoleHost() override;

    // Any thread; each returns at once.
    void refreshWebInterfaceButton() override;
    void editOpenAiKey() override;
    // Throws once the GUI has ended, so the console loop ends the process.
    void runPass() override;
    // Also gives standard error back to the terminal.
    void restoreTerminal() noexcept override;

    // The GUI for the other screens: they build their windows on it.
    tui::GuiHost& gui() { return *gui_; }
    std::shared_ptr<tui::GuiHost> guiPtr() const { return gui_; }
    // The GUI of the process's console; null in headless mode or without one.
    static std::shared_ptr<tui::GuiHost> processGui();

private:
    explicit ConsoleHost(MainWindowModel& model);
    void buildMainWindow();
    // GUI thread: the first look at every key.
    bool onKey(finalcut::FKey key);
    MainWindowKeys::ActiveWindow activeWindow() const;
    void closeActiveWindow();
    void deleteSelectedBot();
    void requestShutdown();
    void startThread(std::string name, std::function<void()> body);
    void sendStandardErrorToLog();

    MainWindowModel& model_;
    std::shared_ptr<tui::GuiHost> gui_;
    StandardErrorRedirect standardError_;
    MainWindow* mainWindow_ = nullptr;  // owned by FINAL CUT, GUI thread only
    std::atomic<bool> shuttingDown_{false};
    std::mutex threadsLock_;
    std::vector<std::thread> threads_;
};

}  // namespace wrenlow
