/*
 * Turns a raw request target into a decoded path and query map, or nothing when it is malformed.
 */
#include "web/RequestTarget.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace wrenlow {

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
    boost::system::result<boost::urls::url_view> parsed = boost::urls::parse_origin_form(target);
    if (!parsed) return std::nullopt;
    RequestTarget result;
    result.path = parsed->path();
    // Checked after decoding, since "%00" becomes a NUL only then.
    if (result.path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& param : parsed->params()) {
        std::string key = param.key;
        // "?a" and "?a=" both store an empty value, so has("a") is true.
        std::string value = param.has_value ? std::string(param.value) : std::string();
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return std::nullopt;
        result.query.emplace(std::move(key), std::move(value));  // keeps the first of a name
    }
    return result;
}

// Null means absent; otherwise the pointer refers into query and lives no longer than its entry.
const std::string* RequestTarget::param(const std::string& name) const {
    auto found = query.find(name);
    return found == query.end() ? nullptr : &found->second;
}

}  // namespace wrenlow
