#pragma once

#include <sys/types.h>

#include <string>

namespace wrenlow::test {

// An Xvfb display of its own for a window-mode test, stopped when destroyed.
// name() is empty when no display could be started.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":" and the display number, for DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
};

}  // namespace wrenlow::test
