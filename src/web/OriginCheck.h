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
    // to case. Both are read strictly: an Origin is exactly scheme "://" host
    // [":" port] (http, https, ws or wss), a Host exactly host [":" port], the
    // host a name, an IPv4 address or a bracketed IPv6 address, the port 1 to 5
    // digits up to 65535. Anything else (a path, a user, a port with more than
    // digits in it, "null"), or a missing Host, fails.
    static bool allows(std::optional<std::string_view> origin, std::optional<std::string_view> host);
};

}  // namespace wrenlow
