/*
 * Converts times through a one-entry cache per thread, which needs no lock.
 */
#include "shell/LocalTime.h"

namespace wrenlow {

std::tm localTimeOf(std::time_t seconds) {
    struct Last {
        std::time_t seconds = 0;
        std::tm local{};
        // Tells an empty cache from a remembered second 0.
        bool valid = false;
    };
    thread_local Last last;
    if (last.valid && last.seconds == seconds) return last.local;
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return std::tm{};
    last = {seconds, local, true};
    return local;
}

}  // namespace wrenlow
