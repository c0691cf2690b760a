#pragma once

// Boost before FINAL CUT, whose fc.h defines macros (SI) that break it.
#include "json/Value.h"
#include "tui/Window.h"

#include <functional>
#include <memory>

namespace wrenlow {

namespace tui {
class GuiHost;
class TextLabel;
}  // namespace tui

class MasterConfigServices;
class StatusText;

// What the master screen's windows work with: the process's services, the GUI
// and the starter of action threads (each call runs the action on a new
// thread and returns at once).
struct MasterConfigContext {
    std::shared_ptr<MasterConfigServices> services;
    std::weak_ptr<tui::GuiHost> gui;
    std::function<void(std::function<void()> action)> startAction;
};

// "Master Configuration": the pricing status label and the buttons of the
// process-wide settings. Its buttons hand their work to action threads;
// "Close" closes it. GUI thread only.
class MasterConfigWindow final : public tui::Window {
public:
    MasterConfigWindow(finalcut::FWidget* parent, MasterConfigContext context);

private:
    void onTimer(finalcut::FTimerEvent* event) override;

    MasterConfigContext context_;
    std::shared_ptr<StatusText> status_;
    tui::TextLabel* statusLabel_ = nullptr;
};

}  // namespace wrenlow
