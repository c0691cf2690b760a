#include "web/OriginCheck.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace wrenlow {

namespace {

struct HostPort {
    std::string host;
    std::string port;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<HostPort> originOf(std::string_view origin) {
    auto parsed = boost::urls::parse_absolute_uri(origin);
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
    const std::string scheme = lower(std::string(parsed->scheme()));
    std::string port(parsed->port());
    if (port.empty()) {
        if (scheme == "http" || scheme == "ws") port = "80";
        else if (scheme == "https" || scheme == "wss") port = "443";
        else return std::nullopt;
    }
    return HostPort{lower(std::string(parsed->encoded_host())), port};
}

std::optional<HostPort> hostOf(std::string_view host) {
    // "example.org:6553", "[::1]:6553" or a bare name.
    auto parsed = boost::urls::parse_authority(host);
    if (!parsed || parsed->encoded_host().empty() || parsed->has_userinfo()) return std::nullopt;
    std::string port(parsed->port());
    if (port.empty()) port = "80";
    return HostPort{lower(std::string(parsed->encoded_host())), port};
}

}  // namespace

bool OriginCheck::allows(std::optional<std::string_view> origin, std::optional<std::string_view> host) {
    if (!origin) return true;
    if (!host) return false;
    const std::optional<HostPort> from = originOf(*origin);
    const std::optional<HostPort> to = hostOf(*host);
    return from && to && from->host == to->host && from->port == to->port;
}

}  // namespace wrenlow
