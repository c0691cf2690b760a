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
//
// It is drawn as a single-line frame with its title in the top line (FINAL
// CUT's title bar with its menu button is never drawn), optionally with a
// second titled frame just inside it, or with no frame at all. When it closes,
// the window under it becomes the active one, drawn on top with the keys.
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

    // No frame and no title; the window places itself (a full-screen view).
    void setFrameless();
    // A single-line frame with this title just inside the window's own frame,
    // around the whole content. Call before setClientSize.
    void setInnerFrame(const std::string& title);

    // Sizes the window so that its client area has this size, and centres it.
    void setClientSize(const finalcut::FSize& size);
    // In the middle of the screen, whole where the screen is large enough.
    // Done again whenever the terminal changes its size.
    void centre();
    // Shows the window in front of the others with the focus on its first
    // focusable widget (or on the widget given).
    void open(finalcut::FWidget* focus = nullptr);
    // Makes an open window the active one, in front of the others, with the
    // focus where it last was.
    void bringToFront();
    // The widget that open() focuses when it is given none.
    void setInitialFocus(finalcut::FWidget* widget) { initialFocus_ = widget; }

    // Windows that show something which may go away while they are open carry
    // its key, so that all of them close with it.
    void setOwner(const void* owner) { owner_ = owner; }
    const void* owner() const { return owner_; }
    // Closes every window that carries this key.
    static void closeOwnedBy(const void* owner);

    // The focus moves with Tab and the arrow keys between widgets; the arrows
    // are left to a widget that uses them itself (lists, text boxes).
    void onKeyPress(finalcut::FKeyEvent* event) override;

    void hide() override;

protected:
    void draw() override;
    void adjustSize() override;
    // FINAL CUT draws its title bar when a window is activated, raised or
    // lowered; the whole window is drawn anew after it.
    bool event(finalcut::FEvent* event) override;
    // The top line is a frame, not a title bar: no menu, no moving.
    void onMouseDown(finalcut::FMouseEvent* event) override;
    void onMouseDoubleClick(finalcut::FMouseEvent* event) override;

private:
    void drawFrame(int inset, const std::string& title, bool highlighted);
    void handFocusOn();

    std::string title_;
    std::string innerTitle_;
    bool framed_ = true;
    bool innerFrame_ = false;
    std::vector<std::function<void()>> goneListeners_;
    bool escapeCloses_ = false;
    finalcut::FWidget* initialFocus_ = nullptr;
    const void* owner_ = nullptr;
    // While it closes: the window that takes over from it.
    Window* successor_ = nullptr;
};

}  // namespace wrenlow::tui
