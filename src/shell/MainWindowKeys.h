#pragma once

namespace finalcut {
enum class FKey : unsigned int;
}

namespace wrenlow {

// The main window's keys: the plain F2, F4, F10, F12 and Escape are its own
// whatever window is active; every other key (modified function keys
// included) goes on to the active window.
namespace MainWindowKeys {

enum class ActiveWindow {
    Main,       // the main window itself, or nothing
    Closable,   // a window that Escape closes (a bot's status window)
    Other,      // dialogs and every other screen
};

enum class Action {
    PassOn,        // to the focused widget of the active window
    Shutdown,      // F12
    LaunchBot,     // F2
    MasterConfig,  // F10
    DeleteBot,     // F4
    CloseActive,   // Escape on a closable window
    Drop,          // Escape anywhere else
};

Action route(finalcut::FKey key, ActiveWindow active);

}  // namespace MainWindowKeys

}  // namespace wrenlow
