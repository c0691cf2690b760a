#pragma once

#include "tui/FinalCut.h"
#include "tui/GuiHost.h"

namespace wrenlow::tui {

// The FINAL CUT application of the GUI thread. It runs the host's posted tasks
// from the event loop, and it owns key dispatch: FINAL CUT's own handling of a
// key press (lone Escape, F10 and accelerator processing) is replaced, so the
// key hook sees every key first and only the keys it leaves reach the focused
// widget of the active window.
class GuiApplication final : public finalcut::FApplication {
public:
    GuiApplication(int& argc, char** argv, GuiHost& host);

    void setKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }

    // The widget that receives keys: the one being moved or resized, else the
    // focused widget, else the active window.
    static finalcut::FWidget* keyReceiver();

protected:
    void processExternalUserEvent() override;

private:
    void keyPressed(finalcut::FKey key);
    void keyReleased(finalcut::FKey key);
    bool sendKey(finalcut::Event type, finalcut::FKey key, finalcut::FWidget* receiver);
    bool runAccelerator(finalcut::FKey key);

    GuiHost& host_;
    KeyHook keyHook_;
    // A key the hook took, so its release does not reach the widgets either.
    finalcut::FKey taken_ = finalcut::FKey::None;
};

}  // namespace wrenlow::tui
