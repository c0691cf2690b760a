#include "web/OriginCheck.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace wrenlow {

namespace {

struct HostPort {
    std::string host;
    unsigned port;
};

constexpr unsigned maxPort = 65535;

std::string lower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A DNS name or an IPv4 address: letters, digits, "-" and ".".
bool isNameHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return isAlphanumeric(c) || c == '-' || c == '.';
    });
}

// "[::1]", "[fe80::1]", "[::ffff:127.0.0.1]".
bool isBracketedAddress(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    const std::string_view inside = host.substr(1, host.size() - 2);
    return inside.find(':') != std::string_view::npos && std::all_of(inside.begin(), inside.end(), [](char c) {
        return isHexDigit(c) || c == ':' || c == '.';
    });
}

// One to five digits and no more than 65535.
std::optional<unsigned> portOf(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    const unsigned port = static_cast<unsigned>(std::stoul(std::string(digits)));
    if (port > maxPort) return std::nullopt;
    return port;
}

// host [":" port] and nothing else: no user, path, query or fragment, and a
// port of digits only, so "127.0.0.1:6553.evil.example" is no address at all.
std::optional<HostPort> authorityOf(std::string_view authority, unsigned defaultPort) {
    std::string_view host = authority;
    std::optional<unsigned> port = defaultPort;
    const std::size_t bracketEnd = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracketEnd == std::string_view::npos || colon > bracketEnd)) {
        host = authority.substr(0, colon);
        port = portOf(authority.substr(colon + 1));
    }
    if (!port || !(isNameHost(host) || isBracketedAddress(host))) return std::nullopt;
    return HostPort{lower(host), *port};
}

// scheme "://" host [":" port], the form a browser serialises a page's origin in.
std::optional<HostPort> originOf(std::string_view origin) {
    const std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(origin.substr(0, separator));
    unsigned defaultPort = 0;
    if (scheme == "http" || scheme == "ws") defaultPort = 80;
    else if (scheme == "https" || scheme == "wss") defaultPort = 443;
    else return std::nullopt;
    return authorityOf(origin.substr(separator + 3), defaultPort);
}

}  // namespace

bool OriginCheck::allows(std::optional<std::string_view> origin, std::optional<std::string_view> host) {
    if (!origin) return true;
    if (!host) return false;
    const std::optional<HostPort> from = originOf(*origin);
    // The server speaks plain HTTP: a Host without a port means port 80.
    const std::optional<HostPort> to = authorityOf(*host, 80);
    return from && to && from->host == to->host && from->port == to->port;
}

}  // namespace wrenlow
