#pragma once

namespace wrenlow {

// Connects a process started without standard output to the console of the
// process that launched it. Only Windows has such processes; elsewhere the
// standard streams always lead somewhere already, so this does nothing.
class WindowsConsole {
public:
    // Never fails and reports nothing.
    static void attachParentConsole() noexcept;
};

}  // namespace wrenlow
