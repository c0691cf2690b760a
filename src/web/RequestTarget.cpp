/*
 * Turns the raw target of a request line into a decoded path, an optional authority and a query
 * lookup. Both accepted forms share one route after parsing, and any failure ends as an empty
 * optional, which HttpSession answers with 400.
 */
#include "web/RequestTarget.h"

#include <boost/url/error.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url_view.hpp>

namespace wrenlow {

namespace {

// "http://host:port/path?query", as a client speaking to a proxy sends it and
// every server must accept: the path and query are those of an origin form.
boost::system::result<boost::urls::url_view> parseAbsoluteForm(std::string_view target) {
    auto parsed = boost::urls::parse_absolute_uri(target);
    if (!parsed) return parsed;
    const auto scheme = parsed->scheme_id();
    if ((scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) || !parsed->has_authority() ||
        parsed->encoded_host().empty() || parsed->has_userinfo())
        return boost::urls::error::not_a_base;
    return parsed;
}

}  // namespace

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
    // An empty target or "*" is not origin form, so it goes to the absolute parser and fails
    // there.
    const bool originForm = target.substr(0, 1) == "/";
    boost::system::result<boost::urls::url_view> parsed =
        originForm ? boost::urls::parse_origin_form(target) : parseAbsoluteForm(target);
    if (!parsed) return std::nullopt;
    RequestTarget result;
    result.path = parsed->path();
    if (!originForm) {
        if (result.path.empty()) result.path = "/";
        result.authority = std::string(parsed->encoded_authority());
    }
    // Checked after decoding, since "%00" becomes a NUL only then.
    if (result.path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& param : parsed->params()) {
        std::string key = param.key;
        std::string value = param.has_value ? std::string(param.value) : std::string();
        if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return std::nullopt;
        result.query.emplace(std::move(key), std::move(value));  // keeps the first of a name
    }
    return result;
}

// Null means absent; "?a" and "?a=" both give an empty string. The pointer refers into query, so
// it must not outlive this object.
const std::string* RequestTarget::param(const std::string& name) const {
    auto found = query.find(name);
    return found == query.end() ? nullptr : &found->second;
}

}  // namespace wrenlow
