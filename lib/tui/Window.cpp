#include "tui/Window.h"

#include <algorithm>

namespace wrenlow::tui {

Window::Window(finalcut::FWidget* parent, const std::string& title)
    : finalcut::FDialog(toFString(title), parent) {
    setResizeable(false);
    setMinimizable(false);
    setShadow(false);
}

Window::~Window() {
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

void Window::open(finalcut::FWidget* focus) {
    show();
    activateDialog();
    if (focus == nullptr) focus = initialFocus_;
    if (focus != nullptr) {
        focus->setFocus();
    } else {
        focusFirstChild();
    }
    redraw();
}

void Window::onKeyPress(finalcut::FKeyEvent* event) {
    const auto key = event->key();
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
