/*
 * Turns a key into an action without touching any window; only Escape depends on which window is
 * active, closing a closable one and being dropped otherwise.
 */
#include "shell/MainWindowKeys.h"

#include "tui/FinalCut.h"

namespace wrenlow::MainWindowKeys {

using finalcut::FKey;

Action route(FKey key, ActiveWindow active) {
    switch (key) {
        case FKey::F12: return Action::Shutdown;
        case FKey::F2: return Action::LaunchBot;
        case FKey::F10: return Action::MasterConfig;
        case FKey::F4: return Action::DeleteBot;
        case FKey::Escape:
        case FKey::Escape_mintty: return active == ActiveWindow::Closable ? Action::CloseActive : Action::Drop;
        default: return Action::PassOn;
    }
}

}  // namespace wrenlow::MainWindowKeys
