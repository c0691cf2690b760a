#pragma once
// What a whole-program benchmark prints after a figure and its target.

namespace wrenlow::bench {

// " missed" for a figure past its target (the target is an upper bound), else nothing.
inline const char* missedMark(double figure, double target) { return figure <= target ? "" : " missed"; }

}  // namespace wrenlow::bench
