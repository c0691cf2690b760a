#pragma once

namespace wrenlow {

// The console's screen and main window as start-up and the registry reach it.
// The main object holds one while the console runs and none in headless mode
// (or when making it failed), so every caller checks WrenlowMain::hasConsole.
class ConsoleScreen {
public:
    virtual ~ConsoleScreen() = default;

    // Shows or hides the "Open Web Interface" button after the web settings changed.
    virtual void refreshWebInterfaceButton() = 0;
    // Opens the masked key dialog on a thread of its own and returns at once.
    virtual void editOpenAiKey() = 0;
    // One pass of the console loop: title, redraw, at most one key stroke.
    virtual void runPass() = 0;
    // Puts the terminal back the way the process found it; called right before exit.
    virtual void restoreTerminal() noexcept = 0;
};

}  // namespace wrenlow
