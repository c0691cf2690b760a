#pragma once

#include "tui/FinalCut.h"

#include <functional>
#include <string>
#include <vector>

namespace wrenlow::tui {

// A window of the console: a FINAL CUT dialog window that tells its listeners
// when it is gone, knows whether the Escape key may close it, and sizes and
// centres itself around its content. Made with new on the GUI thread with the
// desktop as parent; FINAL CUT deletes it after close(). GUI thread only.
class Window : public finalcut::FDialog {
public:
    Window(finalcut::FWidget* parent, const std::string& title);
    ~Window() override;

    // Called once when the window is deleted (after closing, or with the GUI).
    void onGone(std::function<void()> listener);

    // Escape closes only windows that ask for it (a bot's status window); the
    // main window decides, since it sees Escape before any window does.
    void setEscapeCloses(bool closes) { escapeCloses_ = closes; }
    bool escapeCloses() const { return escapeCloses_; }

    // Sizes the window so that its client area has this size, and centres it.
    void setClientSize(const finalcut::FSize& size);
    void centre();
    // Shows the window in front of the others with the focus on its first
    // focusable widget (or on the widget given).
    void open(finalcut::FWidget* focus = nullptr);
    // The widget that open() focuses when it is given none.
    void setInitialFocus(finalcut::FWidget* widget) { initialFocus_ = widget; }

    // The focus moves with Tab and the arrow keys between widgets; the arrows
    // are left to a widget that uses them itself (lists, text boxes).
    void onKeyPress(finalcut::FKeyEvent* event) override;

private:
    std::vector<std::function<void()>> goneListeners_;
    bool escapeCloses_ = false;
    finalcut::FWidget* initialFocus_ = nullptr;
};

}  // namespace wrenlow::tui
