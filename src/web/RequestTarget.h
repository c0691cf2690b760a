#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

// A request target ("/wrenlow/api/bot/x/privmsg/?to=%23c&message=hi") decoded
// once, here, so no handler ever sees or decodes an escape again. Query
// parameters keep the first value of each name; "+" stands for a space, as
// browsers send form values.
struct RequestTarget {
    std::string path;                          // decoded
    std::map<std::string, std::string> query;  // decoded, first value per name
    // The "host:port" of an absolute form ("http://host:port/path"), which
    // stands for the Host header; none for the usual origin form.
    std::optional<std::string> authority;

    // Nothing for a target that is neither an origin form ("/path?query") nor
    // an absolute http(s) form, holds an invalid escape, or decodes to a NUL
    // anywhere: such requests get 400.
    static std::optional<RequestTarget> parse(std::string_view target);

    bool has(const std::string& name) const { return query.count(name) != 0; }
    const std::string* param(const std::string& name) const;
};

}  // namespace wrenlow
