// The pure pieces of the HTTP layer: target decoding, the Origin rule, the
// password rule and the throttle of failed sign-ins.
#include "web/OriginCheck.h"
#include "web/PasswordCheck.h"
#include "web/RequestTarget.h"
#include "web/SignInThrottle.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

TEST(RequestTarget, DecodesPathAndQueryOnce) {
    // %23 must come out as a # inside the value, and + as a space, so "hi+there%21" reads "hi
    // there!".
    auto target = RequestTarget::parse("/wrenlow/api/bot/x/privmsg/?to=%23c&message=hi+there%21&to=second&flag");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/wrenlow/api/bot/x/privmsg/");
    EXPECT_EQ(*target->param("to"), "#c");  // the first value wins
    EXPECT_EQ(*target->param("message"), "hi there!");
    ASSERT_TRUE(target->has("flag"));  // present without a value
    EXPECT_EQ(*target->param("flag"), "");
    EXPECT_FALSE(target->has("missing"));

    // One pass turns %25 into % and leaves the 25 after it alone, so %2525 ends as %25; a second
    // pass would shrink it to a bare %. The three bytes before it are one UTF-8 character.
    auto escaped = RequestTarget::parse("/wrenlow/api/bot/%E2%9C%93%2525/");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->path, "/wrenlow/api/bot/\xE2\x9C\x93%25/");  // decoded exactly once
}

TEST(RequestTarget, RefusesNulAndBrokenEscapes) {
    // %00 is refused in the path, in the query and behind a host. %zz and %g1 are not hex, %4 is
    // cut short, and the rest fail on their shape: no leading slash, another scheme, an empty host
    // or a user name.
    for (const char* bad : {"/wrenlow/api/bot/a%00b/", "/a?x=%00", "/a%zz", "/a%4", "/a?x=%g1", "*", "", "index.html",
                            "ftp://host/a", "http:/a", "http:///a", "http://user@host/a", "http://host/a%00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(RequestTarget::parse(bad));
    }
}

TEST(RequestTarget, TakesTheAbsoluteForm) {
    auto target = RequestTarget::parse("http://127.0.0.1:6553/wrenlow/api/bots/?apiPassword=a+b");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, "/wrenlow/api/bots/");
    EXPECT_EQ(*target->param("apiPassword"), "a b");
    EXPECT_EQ(target->authority, "127.0.0.1:6553");
    // The scheme is matched in any case, a missing path becomes "/", and the authority keeps the
    // brackets of an IPv6 address.
    auto bare = RequestTarget::parse("HTTPS://[::1]:8443");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "/");
    EXPECT_EQ(bare->authority, "[::1]:8443");
    EXPECT_FALSE(RequestTarget::parse("/index.html")->authority);
}

TEST(OriginCheck, MatchesHostAndPort) {
    // nullopt means the header was not sent, which differs from an empty one: no Origin is
    // allowed, an Origin of "" is refused.
    struct Case {
        std::optional<std::string_view> origin, host;
        bool allowed;
    };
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

TEST(PasswordCheck, ExactNonEmptyMaster) {
    EXPECT_TRUE(PasswordCheck::matches("pw", std::string("pw")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("PW")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("pw ")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::string("p")));
    EXPECT_FALSE(PasswordCheck::matches("pw", std::nullopt));
    EXPECT_FALSE(PasswordCheck::matches("", std::string("")));  // an empty master lets nobody in
    // The explicit length keeps the bytes after the NUL. Built from the bare literals, both
    // strings would stop at "a", and the unequal pair below would compare equal.
    EXPECT_TRUE(PasswordCheck::constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(PasswordCheck::constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

class SignInThrottleTest : public ::testing::Test {
protected:
    using Seconds = std::chrono::seconds;
    // The throttle asks this lambda for the time, so a test moves the clock by changing now and
    // never sleeps.
    SignInThrottleTest() : throttle([this] { return now; }) {}
    // Not a plain query: admit hands out a turn, so calling this twice after a failure gives two
    // different waits. The cast drops fractions, so half a second reads as 0.
    Seconds waitOf(const std::string& address) {
        return std::chrono::duration_cast<Seconds>(throttle.admit(address) - now);
    }

    // Declared before the throttle so that it is initialised first.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    SignInThrottle throttle;
};

TEST_F(SignInThrottleTest, DelayDoublesUpToItsCapAndASuccessClearsIt) {
    // The wait doubles from 1 s; the sixth failure would give 32 s and is held to 30.
    const int expected[] = {1, 2, 4, 8, 16, 30, 30};
    EXPECT_EQ(waitOf("a"), Seconds(0));
    for (int delay : expected) {
        throttle.failed("a");
        EXPECT_EQ(waitOf("a"), Seconds(delay));
        // Without this step the turn just handed out would still lie ahead, and the next wait
        // would be added to it.
        now += Seconds(delay);  // the attempt waited its turn, and failed again
    }
    EXPECT_EQ(waitOf("b"), Seconds(0));  // another address is never held up
    throttle.succeeded("a");
    EXPECT_EQ(waitOf("a"), Seconds(0));
}

TEST_F(SignInThrottleTest, AttemptsAtOnceWaitOneDelayApart) {
    throttle.failed("a");
    throttle.failed("a");  // 2 s
    EXPECT_EQ(waitOf("a"), Seconds(2));
    EXPECT_EQ(waitOf("a"), Seconds(4));  // a second socket gets no earlier turn
    EXPECT_EQ(waitOf("a"), Seconds(6));
    // remaining measures from the throttle's clock to the given time, and a time already past
    // gives zero, not -1 s.
    EXPECT_EQ(throttle.remaining(now + Seconds(6)), Seconds(6));
    now += Seconds(7);
    EXPECT_EQ(throttle.remaining(now - Seconds(1)), Seconds(0));
}

TEST_F(SignInThrottleTest, ForgetsQuietAddressesAndStaysBounded) {
    throttle.failed("a");
    now += SignInThrottle::forgetAfter + Seconds(1);
    // Zero alone could mean that the old wait had merely run out. The 1 s after the next failure
    // shows the count was dropped, since a kept one would give 2 s.
    EXPECT_EQ(waitOf("a"), Seconds(0));
    throttle.failed("a");  // counted from one again
    EXPECT_EQ(waitOf("a"), Seconds(1));

    // Full, the addresses whose waits end first make room.
    now += Seconds(10);
    // This wait ends 1 s from here, and those of the addresses added half a second later end at
    // 1.5 s, so "first" is the one to give way.
    throttle.failed("first");
    now += std::chrono::milliseconds(500);
    for (std::size_t i = 0; i < SignInThrottle::addressLimit; ++i) throttle.failed("x" + std::to_string(i));
    // Compared with now directly, because waitOf would cut the half second still owed to 0 and
    // pass even if "first" had been kept.
    EXPECT_EQ(throttle.admit("first"), now);
    EXPECT_EQ(waitOf("x0"), Seconds(1));
}

}  // namespace
}  // namespace wrenlow
