/*
 * Lets any thread ask for a window's closing by posting the work to the GUI thread, where the
 * window pointer is read and cleared.
 */
#include "tui/WindowHandle.h"

#include "tui/GuiHost.h"
#include "tui/Window.h"

namespace wrenlow::tui {

std::shared_ptr<WindowHandle> WindowHandle::of(Window& window, std::weak_ptr<GuiHost> gui) {
    auto handle = std::make_shared<WindowHandle>();
    handle->gui_ = std::move(gui);
    handle->window_ = &window;
    window.onGone([weak = std::weak_ptr<WindowHandle>(handle)] {
        if (auto alive = weak.lock()) alive->window_ = nullptr;
    });
    return handle;
}

void WindowHandle::close() {
    auto gui = gui_.lock();
    if (!gui) return;
    gui->post([self = shared_from_this()] {
        if (self->window_ == nullptr) return;
        auto* closing = self->window_;
        // Cleared before close(), so a second posted request finds null and does nothing.
        self->window_ = nullptr;
        closing->close();
    });
}

}  // namespace wrenlow::tui
