/*
 * Turns an address typed by a person into a parsed http or https URL, or throws an IoError that
 * says what is wrong. parse percent-encodes what follows the authority, splits the result, checks
 * the authority character by character and then hands the text to Boost.URL; the scheme is
 * compared last. Splitting yields string_views, so the text they point into must outlive them.
 * Nothing is kept between calls.
 */
#include "model/ToolUrlAddress.h"

#include "shell/Errors.h"

#include <boost/url/parse.hpp>

#include <cctype>
#include <optional>

namespace wrenlow {

namespace {

namespace urls = boost::urls;

const std::string refusal = "invalid web service URL: ";
const std::string schemeProblem = "the address must begin with http:// or https://";

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isUnreserved(char c) {
    // The cast matters: isalnum is undefined for a negative char, and bytes of UTF-8 text are
    // negative where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// What RFC 3986 allows in a path, query or fragment besides "%XX" and the one "#".
bool isAllowedAfterAuthority(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

void appendEncoded(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0x0f];
}

// Where the authority ends: at the first "/", "?" or "#" after "scheme://".
struct AddressParts {
    std::string_view head;  // "scheme://authority"
    std::string_view authority;
    std::string_view rest;  // path, query and fragment
};

AddressParts split(std::string_view address) {
    std::size_t schemeEnd = address.find("://");
    // Without "://" the head stays empty, which is how parse recognises a missing scheme;
    // encodeDisallowed then treats the entire text as path.
    if (schemeEnd == std::string_view::npos) return {{}, {}, address};
    std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
    return {address.substr(0, authorityEnd), address.substr(authorityStart, authorityEnd - authorityStart),
            address.substr(authorityEnd)};
}

const std::string portProblem = "the port after the host must be a number from 0 to 65535";

bool isPort(std::string_view port) {
    // The length limit comes first so that stoul cannot overflow; it also refuses longer
    // zero-padded numbers such as "000080". An empty port passes, so "host:" is accepted.
    if (port.size() > 5) return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return port.empty() || std::stoul(std::string(port)) <= 65535;
}

bool isRegNameCharacter(char c) { return isUnreserved(c) || isSubDelimiter(c) || c == '%'; }

// What is wrong with "userinfo@host:port", in words; nothing when it is sound.
// Checked here rather than left to the parser, which takes "host:80a/" for
// port 80 and the path "a/".
std::optional<std::string> authorityProblem(std::string_view authority) {
    // The last "@" ends the user part. An earlier one, as in "a@b@host", lies inside that part and
    // is refused by the loop.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        for (char c : authority.substr(0, at))
            if (!isRegNameCharacter(c) && c != ':')
                return "the user name or password before the host contains a character that is not allowed";
    }
    std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view host = hostAndPort;
    std::string_view port;
    bool literal = hostAndPort.starts_with('[');
    if (literal) {
        std::size_t close = hostAndPort.find(']');
        if (close == std::string_view::npos) return "the IPv6 address of the host lacks its closing \"]\"";
        // For "[::1]:8080" close is 4, so the host is "::1" and the port "8080".
        host = hostAndPort.substr(1, close - 1);
        std::string_view after = hostAndPort.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return "the host is followed by something other than a port";
        if (!after.empty()) port = after.substr(1);
    } else if (std::size_t colon = hostAndPort.rfind(':'); colon != std::string_view::npos) {
        // An IPv6 address without brackets is cut at its last colon, and the colons left in the
        // host make the loop below refuse it: "2001:db8::1" gives the host "2001:db8:".
        host = hostAndPort.substr(0, colon);
        port = hostAndPort.substr(colon + 1);
    }
    if (host.empty()) return "the address names no host";
    if (!isPort(port)) return portProblem;
    if (host.find(' ') != std::string_view::npos) return "the host name contains a space";
    for (char c : host) {
        bool allowed = literal ? isHexDigit(c) || c == ':' || c == '.' : isRegNameCharacter(c);
        if (!allowed) return "the host name contains a character that is not allowed in a host name";
    }
    return std::nullopt;
}

}  // namespace

std::string ToolUrlAddress::encodeDisallowed(std::string_view address) {
    const AddressParts parts = split(address);
    std::string encoded(parts.head);
    bool inFragment = false;
    const std::string_view rest = parts.rest;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // A "%" is kept only before two hex digits; otherwise it reaches the last branch, so "%4"
        // at the end becomes "%254". Encoded text passes unchanged, and encoding twice gives the
        // same result as once.
        if (c == '%' && i + 2 < rest.size() && isHexDigit(rest[i + 1]) && isHexDigit(rest[i + 2])) {
            encoded += c;
        } else if (c == '#' && !inFragment) {
            // A later "#" is encoded: "/a#b#c" becomes "/a#b%23c".
            inFragment = true;
            encoded += c;
        } else if (isAllowedAfterAuthority(c)) {
            encoded += c;
        } else {
            appendEncoded(encoded, static_cast<unsigned char>(c));
        }
    }
    return encoded;
}

urls::url ToolUrlAddress::parse(std::string_view address) {
    const std::string encoded = encodeDisallowed(address);
    const AddressParts parts = split(encoded);
    if (parts.head.empty()) throw IoError(refusal + schemeProblem);
    if (std::optional<std::string> problem = authorityProblem(parts.authority)) throw IoError(refusal + *problem);
    auto parsed = urls::parse_uri(encoded);
    if (!parsed) throw IoError(refusal + "the address is not a valid URL");
    // The parse result only refers to the characters of encoded, a local string, so an owning url
    // is built before returning.
    urls::url url(*parsed);
    if (url.scheme_id() != urls::scheme::http && url.scheme_id() != urls::scheme::https)
        throw IoError(refusal + schemeProblem);
    return url;
}

}  // namespace wrenlow
