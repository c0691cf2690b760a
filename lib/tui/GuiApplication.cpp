/*
 * Routes the keyboard through its own handlers and lets the GUI loop run the host's tasks. A
 * pressed key goes to the hook first, then to the redraw key, then to the receiving widget as
 * key-down and key-press, and last to the accelerators. A release follows the same receiver rule
 * unless the hook took the press. All of this runs on the GUI thread, so taken_ and keyHook_ need
 * no lock.
 */
#include "tui/GuiApplication.h"

namespace wrenlow::tui {

using finalcut::FKey;

GuiApplication::GuiApplication(int& argc, char** argv, GuiHost& host)
    : finalcut::FApplication(argc, argv), host_(host) {
    auto& keyboard = finalcut::FKeyboard::getInstance();
    keyboard.setPressCommand(finalcut::FKeyboardCommand([this, &keyboard] { keyPressed(keyboard.getKey()); }));
    keyboard.setReleaseCommand(finalcut::FKeyboardCommand([this, &keyboard] { keyReleased(keyboard.getKey()); }));
    // A lone Escape is an ordinary key here: FINAL CUT would close menus and dialogs with it.
    keyboard.setEscPressedCommand(finalcut::FKeyboardCommand([this] { keyPressed(FKey::Escape); }));
}

void GuiApplication::processExternalUserEvent() { host_.runTasks(); }

finalcut::FWidget* GuiApplication::keyReceiver() {
    if (auto* moving = getMoveSizeWidget()) return moving;
    if (auto* focus = getFocusWidget()) return focus;
    if (auto* active = getActiveWindow()) return active;
    return getMainWidget();
}

void GuiApplication::keyPressed(FKey key) {
    // Folded here and in keyReleased, so that a press and its release compare equal in taken_.
    if (key == FKey::Escape_mintty) key = FKey::Escape;
    taken_ = FKey::None;
    if (keyHook_) {
        bool taken = false;
        try {
            taken = keyHook_(key);
        } catch (...) {
            // A hook that throws counts as having taken the key: the failure is reported, the loop
            // goes on and no widget sees the key.
            taken = true;
            if (host_.options_.onTaskFailure) host_.options_.onTaskFailure(std::current_exception());
        }
        if (taken) {
            taken_ = key;
            return;
        }
    }
    if (key == FKey::Ctrl_l) {
        redraw();
        return;
    }
    auto* receiver = keyReceiver();
    if (receiver == nullptr) return;
    const bool down = sendKey(finalcut::Event::KeyDown, key, receiver);
    // The key-down handler may have closed or moved the focus.
    receiver = keyReceiver();
    const bool press = receiver != nullptr && sendKey(finalcut::Event::KeyPress, key, receiver);
    // Accelerators are a fallback: a widget that accepts either event, such as a text field being
    // typed in, keeps the key from pressing a button.
    if (!down && !press) runAccelerator(key);
}

void GuiApplication::keyReleased(FKey key) {
    if (key == FKey::Escape_mintty) key = FKey::Escape;
    // Only the latest press is remembered; pressing another key in between clears or replaces it.
    if (key == taken_) {
        taken_ = FKey::None;
        return;
    }
    if (auto* receiver = keyReceiver()) sendKey(finalcut::Event::KeyUp, key, receiver);
}

bool GuiApplication::sendKey(finalcut::Event type, FKey key, finalcut::FWidget* receiver) {
    finalcut::FKeyEvent event(type, key);
    sendEvent(receiver, &event);
    return event.isAccepted();
}

// Buttons and labels can name a key that presses them from anywhere in their
// window; the active window's keys come before the application-wide ones.
bool GuiApplication::runAccelerator(FKey key) {
    for (finalcut::FWidget* owner : {getActiveWindow(), static_cast<finalcut::FWidget*>(this)}) {
        if (owner == nullptr) continue;
        for (const auto& accelerator : owner->getAcceleratorList()) {
            if (accelerator.key != key || accelerator.object == nullptr) continue;
            finalcut::FAccelEvent event(finalcut::Event::Accelerator, getFocusWidget());
            sendEvent(accelerator.object, &event);
            // Returning at once means the first match wins, and the list is not walked further
            // after a handler that may have changed it.
            return true;
        }
    }
    return false;
}

}  // namespace wrenlow::tui
