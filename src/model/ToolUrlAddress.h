#pragma once

#include <boost/url/url.hpp>

#include <string>
#include <string_view>

namespace wrenlow {

// The address of an operator's web service as it is requested. Operators copy
// addresses from browsers and documentation, where "{city}", a space or "|"
// in a path or query are common; a browser sends them percent-encoded, and so
// does this. What no encoding can mend is refused in words an operator
// understands, without quoting the address (it may hold a key). Stateless.
class ToolUrlAddress {
public:
    // The address parsed after encodeDisallowed. Throws IoError
    // "invalid web service URL: " + what is wrong with it.
    static boost::urls::url parse(std::string_view address);

    // The address with every character that RFC 3986 does not allow in the
    // path, query or fragment percent-encoded over UTF-8 ("%XX"), and a "%"
    // that starts no "%XX" encoded as "%25". Scheme and authority stay as written.
    static std::string encodeDisallowed(std::string_view address);
};

}  // namespace wrenlow
