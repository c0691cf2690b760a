#pragma once

#include <ctime>

namespace wrenlow {

// The local calendar time of a moment, as localtime_r gives it, remembered
// per thread for the last second asked: every log line and history record
// needs it, many within one second, and each conversion consults the time
// zone rules. A zero tm when the conversion fails.
std::tm localTimeOf(std::time_t seconds);

}  // namespace wrenlow
