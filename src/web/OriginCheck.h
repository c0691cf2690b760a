#pragma once

#include <optional>
#include <string_view>

namespace wrenlow {

// Guards the event WebSocket against pages of other sites: a browser always
// sends "Origin" with an upgrade, and only our own pages name the address the
// request was sent to. Scripts and tools send no "Origin" and pass.
class OriginCheck {
public:
    // True without an Origin header, or when the Origin's host and port (the
    // scheme's default when absent) equal those of the Host header (port 80 when
    // absent: the server speaks plain HTTP). Host names compare without regard
    // to case. A malformed or "null" Origin, or a missing Host, fails.
    static bool allows(std::optional<std::string_view> origin, std::optional<std::string_view> host);
};

}  // namespace wrenlow
