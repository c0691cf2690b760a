#pragma once

#include <functional>

namespace wrenlow {

// SIGTERM, SIGINT and SIGHUP, the ways a service manager, a terminal or an
// operator ask the process to end. They are taken by one thread that waits
// for them, never by a handler: the shutdown saves files, sends QUIT and
// takes locks, none of which a signal handler may do. The console library
// installs handlers of its own for some of them; blocked signals never reach
// those.
class ShutdownSignals {
public:
    // Blocks the three signals in the calling thread and so in every thread it
    // starts from then on. Called first thing in main, before any thread.
    // A blocked signal stays blocked across exec: programs the process starts
    // are given an empty mask.
    static void block();

    // Starts the thread that waits for them. The first signal runs shutdown on
    // a thread of its own; when shutdown returns (the process goes on, as after
    // a failed save) a later signal runs it again. A signal arriving while it
    // runs calls endAtOnce with the signal's number.
    static void listen(std::function<void()> shutdown, std::function<void(int)> endAtOnce);
};

}  // namespace wrenlow
