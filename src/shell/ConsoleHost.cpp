#include "shell/ConsoleHost.h"

#include "shell/Errors.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowText.h"
#include "shell/NamedThread.h"
#include "shell/PrivateFolders.h"
#include "shell/ProcessLogs.h"
#include "shell/Resources.h"
#include "shell/WrenlowMain.h"
#include "tui/Desktop.h"
#include "tui/GuiHost.h"
#include "tui/MessageDialog.h"
#include "tui/PngImage.h"
#include "tui/TextInputDialog.h"
#include "tui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace wrenlow {

namespace {

// The text box of the main window's two input dialogs.
constexpr std::size_t inputColumns = 60;
// In the logs folder: what is written to standard error while the console
// owns the terminal.
constexpr const char* standardErrorFile = "stderr.log";
constexpr std::string_view windowIconResource = "/wrenlow/icon-32.png";

// The desktop window's icon: the brand image the web pages show. A failure
// is logged; the window then keeps xterm's own.
tui::ArgbImage windowIcon(MainWindowModel& model) {
    try {
        const auto png = resources::find(windowIconResource);
        if (!png) throw IoError("No stored resource " + std::string(windowIconResource));
        return tui::decodePng(*png);
    } catch (...) {
        model.log(std::current_exception());
        return {};
    }
}

}  // namespace

ConsoleHost::ConsoleHost(MainWindowModel& model) : model_(model) {}

std::unique_ptr<ConsoleHost> ConsoleHost::start(MainWindowModel& model, ConsoleOptions options) {
    std::unique_ptr<ConsoleHost> host(new ConsoleHost(model));
    tui::GuiOptions gui;
    gui.programName = "wrenlow";
    gui.windowMode = options.windowMode;
    if (options.windowMode) {
        gui.window.icon = windowIcon(model);
        gui.window.iconFailed = [&model](const std::string& why) {
            model.log(std::make_exception_ptr(IoError("Unable to set the console window's icon: " + why)));
        };
    }
    gui.onWindowClosed = options.onWindowClosed ? options.onWindowClosed : [] {
        // Closing the window ends the process at once: no save, no goodbyes.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    };
    gui.onTaskFailure = [&model](std::exception_ptr failure) { model.log(failure); };
    gui.startThread = [](std::string name, std::function<void()> body) {
        return startNamedThread(std::move(name), std::move(body));
    };
    host->gui_ = tui::GuiHost::start(std::move(gui));
    host->gui_->call([self = host.get()] { self->buildMainWindow(); }).get();
    // A window of its own leaves the launching terminal's standard error alone.
    if (!options.windowMode) host->sendStandardErrorToLog();
    return host;
}

std::shared_ptr<tui::GuiHost> ConsoleHost::processGui() {
    const std::shared_ptr<WrenlowMain> mainObject = WrenlowMain::instancePtr();
    if (!mainObject) return nullptr;
    // A null screen and a screen of another class both end as null here.
    auto* console = dynamic_cast<ConsoleHost*>(mainObject->gui());
    return console != nullptr ? console->guiPtr() : nullptr;
}

ConsoleHost::~ConsoleHost() {
    // Must precede the joins: a thread still waiting in a dialog would hold them up.
    restoreTerminal();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsLock_);
        // Takes the list out under the lock, so the lock is not held during the joins, which can
        // take a while.
        threads.swap(threads_);
    }
    // With the GUI gone every dialog has resolved, so these end soon.
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

void ConsoleHost::buildMainWindow() {
    auto& desktop = gui_->desktop();
    mainWindow_ = new MainWindow(&desktop, desktop, model_);
    mainWindow_->open();
    mainWindow_->refreshWebInterfaceButton();
    // Set last, so that no key reaches onKey() before mainWindow_ is set.
    gui_->setKeyHook([this](finalcut::FKey key) { return onKey(key); });
}

void ConsoleHost::refreshWebInterfaceButton() {
    gui_->post([this] {
        if (mainWindow_ != nullptr) mainWindow_->refreshWebInterfaceButton();
    });
}

// A thread stays in threads_ after its body has ended, until the destructor joins it. An exception
// that escapes the body goes to the model's log.
void ConsoleHost::startThread(std::string name, std::function<void()> body) {
    std::lock_guard lock(threadsLock_);
    threads_.push_back(startNamedThread(std::move(name), std::move(body),
                                        [this](std::exception_ptr failure) { model_.log(failure); }));
}

// Returns true for a key that is used up here and false for one that goes on to the widgets. Drop
// does nothing and still returns true, so that key vanishes.
bool ConsoleHost::onKey(finalcut::FKey key) {
    using MainWindowKeys::Action;
    switch (MainWindowKeys::route(key, activeWindow())) {
        case Action::PassOn: return false;
        case Action::Shutdown: requestShutdown(); break;
        case Action::LaunchBot: model_.launchBotEditor(); break;
        case Action::MasterConfig: model_.showMasterConfig(); break;
        case Action::DeleteBot: deleteSelectedBot(); break;
        case Action::CloseActive: closeActiveWindow(); break;
        case Action::Drop: break;
    }
    return true;
}

MainWindowKeys::ActiveWindow ConsoleHost::activeWindow() const {
    auto* active = finalcut::FWidget::getActiveWindow();
    // No active window and the desktop itself count as the main window, so its keys also work
    // while nothing else has the focus.
    if (active == nullptr || active == mainWindow_ || active == &gui_->desktop())
        return MainWindowKeys::ActiveWindow::Main;
    auto* window = dynamic_cast<tui::Window*>(active);
    if (window != nullptr && window->escapeCloses()) return MainWindowKeys::ActiveWindow::Closable;
    return MainWindowKeys::ActiveWindow::Other;
}

void ConsoleHost::closeActiveWindow() {
    if (auto* window = dynamic_cast<tui::Window*>(finalcut::FWidget::getActiveWindow())) window->close();
}

// F4: the delete dialog for the selected bot. Without a selected running bot
// (an empty list, or a row whose bot is already gone) there is nothing to ask.
void ConsoleHost::deleteSelectedBot() {
    const auto botId = mainWindow_ != nullptr ? mainWindow_->selectedBotId() : std::nullopt;
    if (!botId) return;
    // The id is copied into the closure: the bot the dialog names is the one removed, even if the
    // selection moves on meanwhile.
    startThread("Delete bot dialog", [this, id = *botId] {
        tui::TextInputOptions dialog;
        dialog.title = MainWindowText::deleteDialogTitle(id);
        dialog.columns = inputColumns;
        const auto typed = tui::TextInputDialog::showAndWait(*gui_, dialog);
        if (MainWindowText::confirmsDeletion(typed, id)) model_.removeBot(id);
    });
}

void ConsoleHost::editOpenAiKey() {
    startThread("OpenAI key dialog", [this] {
        tui::TextInputOptions dialog;
        dialog.title = "Edit OpenAI Key";
        dialog.description = "Enter a replacement key. Cancel keeps the saved key.";
        dialog.columns = inputColumns;
        dialog.masked = true;
        const auto key = tui::TextInputDialog::showAndWait(*gui_, dialog);
        // No value means the dialog was cancelled; the model is not touched then.
        if (!key) return;
        try {
            model_.updateOpenAiKey(*key);
        } catch (const std::invalid_argument& refused) {
            model_.log(std::current_exception());
            tui::MessageDialog::showAndWait(*gui_, "OpenAI Key", "Unable to save: " + exceptionMessage(refused));
        } catch (const IoError& failed) {
            model_.log(std::current_exception());
            tui::MessageDialog::showAndWait(*gui_, "OpenAI Key", "Unable to save: " + exceptionMessage(failed));
        }
    });
}

// F12. When the settings cannot be saved the process keeps running with
// everything in memory, and the operator learns why.
void ConsoleHost::requestShutdown() {
    // exchange() tests and sets in one step, so a second F12 during a shutdown starts no second
    // thread.
    if (shuttingDown_.exchange(true)) return;
    startThread("Console shutdown", [this] {
        try {
            model_.shutdown();
        } catch (const std::exception& failure) {
            // Cleared before the dialog opens, so F12 can try again while the message is still
            // showing.
            shuttingDown_ = false;
            tui::MessageDialog::showAndWait(*gui_, "Shutdown", MainWindowText::failureText(failure));
        }
    });
}

void ConsoleHost::runPass() {
    // The GUI works on its own thread, so a pass draws nothing and reads no key.
    if (!gui_->isRunning()) throw std::runtime_error("The console has ended");
}

void ConsoleHost::restoreTerminal() noexcept {
    try {
        if (gui_) gui_->stop();
    } catch (...) {
        // Ending the process matters more than a terminal left raw.
    }
    standardError_.restore();
}

// Without a logs folder (or when its file cannot be opened) standard error
// stays on the terminal: a report on the screen beats a lost one.
void ConsoleHost::sendStandardErrorToLog() {
    const auto folder = ProcessLogs::logsFolder();
    if (folder.empty()) return;
    std::error_code error;
    if (!createPrivateFolders(folder, error)) return;
    standardError_.redirect(folder / standardErrorFile);
}

}  // namespace wrenlow
