#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

// The one password rule of the web interface, for the HTTP API and the event
// WebSocket alike: the master setting "apiPassword" must be set, and the
// candidate must equal it exactly. The comparison takes the same time wherever
// the texts differ, so response times tell an attacker nothing about a guess.
class PasswordCheck {
public:
    // The stored master password against a candidate; false without a candidate
    // and whenever the master password is empty.
    static bool matches(std::string_view master, const std::optional<std::string>& candidate);

    // The master setting "apiPassword" of the running process ("" when absent).
    static std::string masterPassword();

    // Equal texts, compared in time independent of where they differ.
    static bool constantTimeEquals(std::string_view a, std::string_view b);
};

}  // namespace wrenlow
