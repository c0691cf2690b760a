#include "tui/Window.h"

#include "tui/Text.h"

#include <algorithm>
#include <set>

namespace wrenlow::tui {

namespace {

// The windows that exist, so that a closing window never hands the keys to
// one that is gone already.
std::set<Window*, std::less<>>& livingWindows() {
    static std::set<Window*, std::less<>> windows;
    return windows;
}

bool isLiving(const Window* window) { return window != nullptr && livingWindows().contains(window); }

// The visible window drawn on top of all others but the one given. FINAL CUT
// keeps its windows in drawing order, the top one last.
Window* topWindowBesides(const Window* excluded) {
    auto* list = finalcut::FWindow::getWindowList();
    if (list == nullptr) return nullptr;
    for (auto at = list->rbegin(); at != list->rend(); ++at) {
        auto* window = dynamic_cast<Window*>(*at);
        if (window != nullptr && window != excluded && window->isShown() && !window->isWindowHidden()) return window;
    }
    return nullptr;
}

}  // namespace

Window::Window(finalcut::FWidget* parent, const std::string& title)
    : finalcut::FDialog(toFString(title), parent), title_(sanitize(title)) {
    livingWindows().insert(this);
    setResizeable(false);
    setMinimizable(false);
    setShadow(false);
    // The frame's top line takes the place of FINAL CUT's title bar.
    setTopPadding(1, false);
    setLeftPadding(1, false);
    setBottomPadding(1, false);
    setRightPadding(1, false);
}

Window::~Window() {
    livingWindows().erase(this);
    // FINAL CUT activates a window of its own choosing once this one is gone,
    // unless it is told which: the one that took over when this one closed.
    // A window opened since then keeps the keys.
    auto* active = getActiveWindow();
    if (!finalcut::FApplication::isQuit() && (active == nullptr || active == this || active == successor_))
        handFocusOn();
    auto listeners = std::move(goneListeners_);
    for (auto& listener : listeners) {
        try {
            listener();
        } catch (...) {
            // A listener only resolves waiters; nothing may escape a destructor.
        }
    }
}

void Window::onGone(std::function<void()> listener) { goneListeners_.push_back(std::move(listener)); }

void Window::closeOwnedBy(const void* owner) {
    if (owner == nullptr) return;
    std::vector<Window*> owned;
    for (Window* window : livingWindows())
        if (window->owner_ == owner) owned.push_back(window);
    // Closing one may delete others (a dialog waiting on its window ends).
    for (Window* window : owned)
        if (isLiving(window)) window->close();
}

void Window::setFrameless() {
    framed_ = false;
    innerFrame_ = false;
    setTopPadding(0, false);
    setLeftPadding(0, false);
    setBottomPadding(0, false);
    setRightPadding(0, false);
}

void Window::setInnerFrame(const std::string& title) {
    innerFrame_ = true;
    innerTitle_ = sanitize(title);
    setTopPadding(2, false);
    setLeftPadding(2, false);
    setBottomPadding(2, false);
    setRightPadding(2, false);
}

void Window::setClientSize(const finalcut::FSize& size) {
    const auto width = size.getWidth() + static_cast<std::size_t>(getLeftPadding() + getRightPadding());
    const auto height = size.getHeight() + static_cast<std::size_t>(getTopPadding() + getBottomPadding());
    setSize(finalcut::FSize{width, height}, false);
    centre();
    // A window that changes its size on screen leaves its old frame behind
    // unless everything under it is drawn anew.
    if (isShown()) {
        if (auto* root = getRootWidget()) root->redraw();
    }
}

void Window::centre() {
    const auto desktopWidth = static_cast<int>(getDesktopWidth());
    const auto desktopHeight = static_cast<int>(getDesktopHeight());
    const int x = std::max(1, 1 + (desktopWidth - static_cast<int>(getWidth())) / 2);
    const int y = std::max(1, 1 + (desktopHeight - static_cast<int>(getHeight())) / 2);
    setPos(finalcut::FPoint{x, y}, false);
}

void Window::adjustSize() {
    finalcut::FDialog::adjustSize();
    if (framed_) centre();
}

void Window::open(finalcut::FWidget* focus) {
    show();
    raiseWindow();
    activateDialog();
    if (focus == nullptr) focus = initialFocus_;
    if (focus != nullptr) {
        focus->setFocus();
    } else {
        focusFirstChild();
    }
    if (auto* root = getRootWidget()) root->redraw();
}

void Window::bringToFront() {
    if (!isShown()) return;
    raiseWindow();
    activateDialog();
    // Keys go to the process-wide focus widget, which a closing window may
    // have left elsewhere: give it back to this window's own.
    if (auto* focus = getWindowFocusWidget(); focus != nullptr && focus->isShown() && focus->isEnabled()) {
        focus->setFocus();
    } else {
        focusFirstChild();
    }
    if (auto* root = getRootWidget()) root->redraw();
}

void Window::hide() {
    if (isShown() && !finalcut::FApplication::isQuit()) {
        // Only the window the operator was using hands its keys on; closing a
        // window behind it leaves the active one as it is.
        successor_ = getActiveWindow() == this ? topWindowBesides(this) : nullptr;
    }
    finalcut::FDialog::hide();
    if (isLiving(successor_) && !finalcut::FApplication::isQuit()) handFocusOn();
}

void Window::handFocusOn() {
    if (!isLiving(successor_) || !successor_->isShown()) return;
    setPreviousWindow(successor_);
    successor_->bringToFront();
}

void Window::draw() {
    setColor();
    clearArea();
    if (!framed_) return;
    drawFrame(0, title_, isWindowActive());
    if (innerFrame_) drawFrame(1, innerTitle_, false);
}

void Window::drawFrame(int inset, const std::string& title, bool highlighted) {
    const auto width = static_cast<int>(getWidth()) - 2 * inset;
    const auto height = static_cast<int>(getHeight()) - 2 * inset;
    if (width < 2 || height < 2) return;
    setColor();
    finalcut::drawListBorder(this, finalcut::FRect{finalcut::FPoint{1 + inset, 1 + inset},
                                                   finalcut::FSize{static_cast<std::size_t>(width),
                                                                   static_cast<std::size_t>(height)}});
    if (title.empty() || width < 5) return;
    const auto& theme = getColorTheme();
    if (highlighted) setColor(theme->titlebar_active_fg, theme->titlebar_active_bg);
    const auto shown = cutToWidth(title, static_cast<std::size_t>(width - 4));
    print() << finalcut::FPoint{2 + inset, 1 + inset} << toFString(" " + shown + " ");
    setColor();
}

bool Window::event(finalcut::FEvent* event) {
    const bool handled = finalcut::FDialog::event(event);
    switch (event->getType()) {
        case finalcut::Event::WindowActive:
        case finalcut::Event::WindowInactive:
        case finalcut::Event::WindowRaised:
        case finalcut::Event::WindowLowered:
            if (isShown()) redraw();
            break;
        default: break;
    }
    return handled;
}

void Window::onMouseDown(finalcut::FMouseEvent* event) {
    if (framed_ && event->getY() == 1) {
        bringToFront();
        return;
    }
    finalcut::FDialog::onMouseDown(event);
}

void Window::onMouseDoubleClick(finalcut::FMouseEvent* event) {
    if (framed_ && event->getY() == 1) return;
    finalcut::FDialog::onMouseDoubleClick(event);
}

void Window::onKeyPress(finalcut::FKeyEvent* event) {
    const auto key = event->key();
    // FINAL CUT's keys for the menu of the title bar that is not drawn
    // (Shift+F10 arrives as F22).
    if (key == finalcut::FKey::F22 || key == finalcut::FKey::Ctrl_caret) {
        event->accept();
        return;
    }
    if (key == finalcut::FKey::Down || key == finalcut::FKey::Right) {
        if (focusNextChild()) {
            event->accept();
            return;
        }
    } else if (key == finalcut::FKey::Up || key == finalcut::FKey::Left) {
        if (focusPrevChild()) {
            event->accept();
            return;
        }
    }
    finalcut::FDialog::onKeyPress(event);
}

}  // namespace wrenlow::tui
