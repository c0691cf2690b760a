#pragma once

#include <stdexcept>

namespace wrenlow::tui {

// The console could not be set up (no terminal, no display, no xterm). The
// caller logs it and goes on without a console; nothing has been left behind.
class ConsoleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace wrenlow::tui
