// The pure pieces of the HTTP layer: target decoding, the Origin rule and the
// password rule.
#include "web/OriginCheck.h"
#include "web/PasswordCheck.h"
#include "web/RequestTarget.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

// In the query "+" becomes a space and "%23" becomes "#", and the path keeps its trailing slash. A
// flag without a value reads as "", so has() is what tells it from a missing one.
TEST(RequestTarget, DecodesPathAndQueryOnce) {
    auto target = RequestTarget::parse("/wrenlow/api/bot/x/privmsg/?to=%23c&message=hi+there%21&to=second&flag");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/wrenlow/api/bot/x/privmsg/");
    EXPECT_EQ(*target->param("to"), "#c");  // the first value wins
    EXPECT_EQ(*target->param("message"), "hi there!");
    ASSERT_TRUE(target->has("flag"));  // present without a value
    EXPECT_EQ(*target->param("flag"), "");
    EXPECT_FALSE(target->has("missing"));

    // "%2525" must end as "%25"; a second pass would leave a bare "%". The three escapes before it
    // are the UTF-8 bytes of one character and come out as those bytes.
    auto escaped = RequestTarget::parse("/wrenlow/api/bot/%E2%9C%93%2525/");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->path, "/wrenlow/api/bot/\xE2\x9C\x93%25/");  // decoded exactly once
}

// Parsing yields no target for an escaped NUL in path or query, for "%" without two hex digits
// after it, and for targets that do not begin with a slash, including the empty one.
TEST(RequestTarget, RefusesNulAndBrokenEscapes) {
    for (const char* bad : {"/wrenlow/api/bot/a%00b/", "/a?x=%00", "/a%zz", "/a%4", "/a?x=%g1", "http://host/a", "*", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RequestTarget::parse(bad));
    }
}

TEST(OriginCheck, MatchesHostAndPort) {
    struct Case {
        // The optionals tell a header that was not sent from one sent empty: no Origin is allowed,
        // an Origin of "" is refused.
        std::optional<std::string_view> origin, host;
        bool allowed;
    };
    // Ports compare as numbers, so 06553 equals 6553. 65536 is out of range and refused even where
    // both sides spell it alike, and a colon with no digits is refused rather than read as the
    // default port.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},  // scripts send no Origin
        {std::nullopt, "127.0.0.1:6553", true},
        {"http://127.0.0.1:6553", "127.0.0.1:6553", true},
        {"http://LocalHost:6553", "localhost:6553", true},
        {"http://example.org", "example.org", true},
        {"https://example.org", "example.org:443", true},
        {"http://[::1]:6553", "[::1]:6553", true},
        {"http://evil.example:6553", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6554", "127.0.0.1:6553", false},
        {"http://127.0.0.1", "127.0.0.1:6553", false},
        {"null", "127.0.0.1:6553", false},
        {"", "127.0.0.1:6553", false},
        {"file:///etc", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553", std::nullopt, false},
        {"http://127.0.0.1:6553", "user@127.0.0.1:6553", false},
        // Read strictly: scheme, host, an optional port of digits, nothing more.
        {"http://127.0.0.1:6553.evil.example", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553a", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553/", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553?x", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553#x", "127.0.0.1:6553", false},
        {"http://user@127.0.0.1:6553", "127.0.0.1:6553", false},
        {"http://127.0.0.1:", "127.0.0.1:80", false},
        {"http://127.0.0.1:+6553", "127.0.0.1:6553", false},
        {"http://127.0.0.1:070000", "127.0.0.1:6553", false},
        {"http://127.0.0.1:65536", "127.0.0.1:65536", false},
        {"http://127.0.0.1 :6553", "127.0.0.1:6553", false},
        {"http://:6553", ":6553", false},
        {"http://[::1]x:6553", "[::1]:6553", false},
        {"http://[::1]", "[::1]", true},
        {"HTTP://127.0.0.1:06553", "127.0.0.1:6553", true},  // the same number
        {"ws://127.0.0.1:6553", "127.0.0.1:6553", true},
        {"ftp://127.0.0.1:6553", "127.0.0.1:6553", false},
        {"http://127.0.0.1:6553", "127.0.0.1:6553.evil.example", false},
        {"http://127.0.0.1:6553", "127.0.0.1:6553/", false},
        {"http://127.0.0.1:6553", "127.0.0.1:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin.value_or("(none)")) + " / " + std::string(c.host.value_or("(none)")));
        EXPECT_EQ(OriginCheck::allows(c.origin, c.host), c.allowed);
    }
}

// The configured master comes first and the password given second. A missing password, a prefix,
// another case and a trailing space all fail.
TEST(PasswordCheck, ExactNonEmptyMaster) {
    EXPECT_TRUE(PasswordCheck::matches("pw", std::string("pw")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("PW")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("pw ")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("p")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::nullopt));
    EXPECT_FALSE(PasswordCheck::matches("", std::string("")));  // an empty master lets nobody in
    // The explicit length 3 keeps the NUL inside the strings; built from the bare literal they
    // would both be just "a". The second pair differs after the NUL, so a comparison that stopped
    // there would call them equal.
    EXPECT_TRUE(PasswordCheck::constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(PasswordCheck::constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace wrenlow
