#pragma once

#include "console/MasterConfigWindow.h"

#include <functional>

namespace wrenlow {

class WrenlowMain;

// The console's master configuration screen and the opening of the web
// interface. Static operations only; all state lives in the open windows.
class TerminalMasterConfig {
public:
    // F10 (GUI thread): a new "Terminal master configuration" thread shows a
    // further master window and waits until it is closed; returns at once.
    static void show(WrenlowMain& main);
    // The main window's "Open Web Interface" button; returns at once.
    static void openWebInterface(WrenlowMain& main);
    // Runs the action on a new "Terminal master configuration action" thread.
    static void offInputThread(std::function<void()> action);

    // Action threads: each opens its dialog and waits until it is closed.
    static void editApiSettings(const MasterConfigContext& context);
    static void editApiUrls(const MasterConfigContext& context);
    static void launchWebInterface(const MasterConfigContext& context);

    // The screen's services over the main object and the console's GUI.
    static MasterConfigContext context(WrenlowMain& main);
};

}  // namespace wrenlow
