#pragma once

#include <memory>

namespace wrenlow::tui {

class GuiHost;
class Window;

// A window as other threads may hold it: all they may do is ask it to close,
// for example when the work a button started on a thread of its own has
// succeeded. The handle forgets the window when it goes.
class WindowHandle : public std::enable_shared_from_this<WindowHandle> {
public:
    // GUI thread.
    static std::shared_ptr<WindowHandle> of(Window& window, std::weak_ptr<GuiHost> gui);
    // Any thread: the window closes on the GUI thread, unless it is gone by then.
    void close();

private:
    std::weak_ptr<GuiHost> gui_;
    Window* window_ = nullptr;  // GUI thread only
};

}  // namespace wrenlow::tui
