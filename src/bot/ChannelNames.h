#pragma once

#include <string_view>

namespace wrenlow {

// True when the whole text reads as a channel name, [#&+!][^\s,\x00\x07:]+:
// the test behind channel history records and the channel view.
inline bool isChannelTarget(std::string_view target) {
    static constexpr char refused[] = " \t\n\v\f\r,\0\x07:";
    if (target.size() < 2 || std::string_view("#&+!").find(target.front()) == std::string_view::npos) return false;
    return target.substr(1).find_first_of(std::string_view(refused, sizeof refused - 1)) == std::string_view::npos;
}

}  // namespace wrenlow
