#include "model/WebServiceCall.h"

#include "http/HttpClient.h"
#include "shell/Errors.h"
#include "support/FakeHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string secret = "s3cr3t-key";

// A weather service that echoes nothing but answers with a fixed JSON body.
class WebServiceCallTest : public ::testing::Test {
protected:
    FakeHttpServer server{[](const FakeRequest&) { return FakeResponse::json(R"({"temp":21})"); }};
    std::vector<std::string> entries;
    WebServiceCall::LogSink log = [this](const std::string& entry) { entries.push_back(entry); };
    WebServiceCall::Limits quick{2000ms, 500ms, 5000ms};

    json::Value entry(const std::string& target, const std::string& params, const std::string& method = "") {
        json::Value result{{"url", server.url(target)}, {"purpose", "Weather"}, {"params", json::Value::parse(params)}};
        if (!method.empty()) result.put("method", method);
        return result;
    }

    std::string call(const json::Value& entry, const std::string& arguments = "{}") {
        return WebServiceCall::execute(entry, json::Value::parse(arguments), log, quick);
    }

    // The failure text of a call that must fail.
    std::string failureOf(const json::Value& entry, const std::string& arguments = "{}") {
        try {
            call(entry, arguments);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        ADD_FAILURE() << "the call succeeded";
        return {};
    }
};

TEST(WebServiceFormEncoding, KeepsOnlyFormSafeCharacters) {
    struct Case {
        std::string text, encoded;
    };
    for (const Case& c : {Case{"a b", "a+b"}, Case{"&=?/#", "%26%3D%3F%2F%23"}, Case{"+%", "%2B%25"},
                          Case{"\xc3\xbc", "%C3%BC"}, Case{"AZaz09.-*_", "AZaz09.-*_"},
                          Case{"~!'()", "%7E%21%27%28%29"}, Case{"", ""}}) {
        EXPECT_EQ(WebServiceCall::formEncode(c.text), c.encoded) << c.text;
    }
}

TEST(WebServiceResponseText, CutsAfter8000CharactersWithoutSplittingOne) {
    EXPECT_EQ(WebServiceCall::responseText(std::string(8000, 'x')), std::string(8000, 'x'));
    EXPECT_EQ(WebServiceCall::responseText(std::string(9000, 'x')), std::string(8000, 'x') + "...(truncated)");
    // Characters, not bytes: 8000 two-byte letters fit, one more does not.
    std::string letters;
    for (int i = 0; i < 8000; ++i) letters += "\xc3\xa9";
    EXPECT_EQ(WebServiceCall::responseText(letters), letters);
    EXPECT_EQ(WebServiceCall::responseText(letters + "x"), letters + "...(truncated)");
    // A character outside the BMP counts two and is never split.
    std::string emoji = std::string(7999, 'x') + "\xf0\x9f\x98\x80";
    EXPECT_EQ(WebServiceCall::responseText(emoji), std::string(7999, 'x') + "...(truncated)");
    EXPECT_EQ(WebServiceCall::responseText("bad \xff byte"), "bad \xef\xbf\xbd byte");
}

TEST_F(WebServiceCallTest, GetAppendsTheEncodedValuesAndLogsFixedValuesHidden) {
    json::Value weather = entry("/w?key=abc",
                                R"({"q": "Place", "units": {"mode": "exactly", "value": "metric )" + secret + R"("}})",
                                "GET");

    std::string result = call(weather, R"({"q": "a b&c=\u00fc", "ignored": "x"})");

    EXPECT_EQ(result, "HTTP 200 OK\n{\"temp\":21}");
    ASSERT_EQ(server.requestCount(), 1u);
    FakeRequest seen = server.requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/w?key=abc&q=a+b%26c%3D%C3%BC&units=metric+" + secret);
    EXPECT_EQ(seen.header("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(seen.header("User-Agent"), "wrenlow");
    EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen.body, "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], "\"Weather\" GET " + server.url("/w?key=abc&q=a+b%26c%3D%C3%BC&units=***") +
                              "\n    -> HTTP 200 OK (application/json)\n    {\"temp\":21}");
}

// Addresses copied from documentation hold what a browser would encode.
TEST_F(WebServiceCallTest, CharactersAnAddressMayNotHoldAreEncodedAsBrowsersDo) {
    const std::pair<std::string, std::string> cases[] = {
        {"/weather/{city} now?q=a b|c^d", "/weather/%7Bcity%7D%20now?q=a%20b%7Cc%5Ed"},
        {"/t?x=%zz&y=%41&z=50%", "/t?x=%25zz&y=%41&z=50%25"},
        {"/\xc3\xbc/[1]?q=\"<>\"\\`", "/%C3%BC/%5B1%5D?q=%22%3C%3E%22%5C%60"},
        {"/keep/-._~!$&'()*+,;=:@/?a=/?", "/keep/-._~!$&'()*+,;=:@/?a=/?"},
        {"/f#one#two", "/f"},
    };
    for (const auto& [written, requested] : cases) {
        SCOPED_TRACE(written);
        call(entry(written, "{}", "GET"));
        EXPECT_EQ(server.requests().back().target, requested);
    }
    // Values are added to the encoded query.
    call(entry("/s?filter={a}", R"({"q": "Q"})", "GET"), R"({"q": "x y"})");
    EXPECT_EQ(server.requests().back().target, "/s?filter=%7Ba%7D&q=x+y");
    EXPECT_THAT(entries.back(), StartsWith("\"Weather\" GET " + server.url("/s?filter=%7Ba%7D&q=x+y")));
}

TEST_F(WebServiceCallTest, AnAddressNoEncodingMendsIsRefusedInPlainWordsWithoutQuotingIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://exa mple.com/?k=" + secret, "the host name contains a space"},
        {"http:///path?k=" + secret, "the address names no host"},
        {"http://example.com:80a/?k=" + secret, "the port after the host must be a number from 0 to 65535"},
        {"http://example.com:65536/?k=" + secret, "the port after the host must be a number from 0 to 65535"},
        {"http://[::1/?k=" + secret, "the IPv6 address of the host lacks its closing \"]\""},
        {"http://ex<ample>.com/?k=" + secret, "the host name contains a character that is not allowed in a host name"},
    };
    for (const auto& [address, problem] : cases) {
        SCOPED_TRACE(address);
        json::Value bad{{"url", address}, {"purpose", "Bad"}, {"params", json::Value::object()}};
        EXPECT_EQ(failureOf(bad), "invalid web service URL: " + problem);
        EXPECT_THAT(entries.back(), HasSubstr("\n    -> FAILED: invalid web service URL: " + problem));
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(WebServiceCallTest, GetWithoutValuesAndOtherValuesAsTheirJsonText) {
    call(entry("/plain?x=1", "{}"));
    call(entry("/n", R"({"n": "count", "b": "flag", "missing": "m", "o": "obj", "z": "null"})", "GET"),
         R"({"n": 5, "b": true, "o": {"a": [1]}, "z": null})");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[0].target, "/plain?x=1");
    EXPECT_EQ(server.requests()[1].target, "/n?n=5&b=true&missing=&o=%7B%22a%22%3A%5B1%5D%7D&z=");
}

TEST_F(WebServiceCallTest, PostSendsEveryValueAsOneJsonObject) {
    json::Value lookup = entry("/p?v=2", R"({"city": "City", "key": {"mode": "exactly", "value": ")" + secret +
                                             R"("}, "lang": "Language"})");

    std::string result = call(lookup, R"({"city": "Z\u00fcrich \"old town\""})");

    EXPECT_EQ(result, "HTTP 200 OK\n{\"temp\":21}");
    FakeRequest seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/p?v=2");
    EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json::Value::parse(seen.body),
              json::Value::parse(R"({"city": "Z\u00fcrich \"old town\"", "key": ")" + secret + R"(", "lang": ""})"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_THAT(entries[0], StartsWith("\"Weather\" POST " + server.url("/p?v=2") + " body={\"city\":"));
    EXPECT_THAT(entries[0], HasSubstr("\"key\":\"***\""));
    EXPECT_THAT(entries[0], Not(HasSubstr(secret)));
}

TEST_F(WebServiceCallTest, ErrorStatusesAreResultsWithTheirBodies) {
    server.setHandler([](const FakeRequest& request) {
        if (request.path() == "/missing") return FakeResponse::text("", 404);
        FakeResponse response = FakeResponse::text("line one\nline two", 503);
        response.reason = "Busy Now";
        response.headers.clear();
        return response;
    });
    EXPECT_EQ(call(entry("/missing", "{}")), "HTTP 404 Not Found\n");
    EXPECT_EQ(call(entry("/busy", "{}")), "HTTP 503 Busy Now\nline one\nline two");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], "\"Weather\" GET " + server.url("/busy") +
                              "\n    -> HTTP 503 Busy Now (null)\n    line one\n    line two");
}

TEST_F(WebServiceCallTest, LargeRepliesAreCutAndNeverReadWhole) {
    server.setHandler([](const FakeRequest&) { return FakeResponse::text(std::string(2'000'000, 'y')); });
    std::string result = call(entry("/big", "{}"));
    EXPECT_EQ(result, "HTTP 200 OK\n" + std::string(8000, 'y') + "...(truncated)");
    EXPECT_THAT(entries.at(0), HasSubstr("(text/plain; charset=utf-8)\n    yyyy"));
}

TEST_F(WebServiceCallTest, ReadsFollowRedirectsButPostsDoNot) {
    server.setHandler([this](const FakeRequest& request) {
        if (request.path() == "/new") return FakeResponse::text("moved here");
        FakeResponse response = FakeResponse::text("", request.method == "GET" ? 302 : 307);
        response.headers.emplace_back("Location", server.url("/new"));
        return response;
    });
    EXPECT_EQ(call(entry("/old", "{}")), "HTTP 200 OK\nmoved here");
    server.clearRequests();
    EXPECT_EQ(call(entry("/old", R"({"key": {"mode": "exactly", "value": "k"}})", "POST")),
              "HTTP 307 Temporary Redirect\n");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(WebServiceCallTest, FailuresAreLoggedAndRaisedWithoutTheFixedValues) {
    const std::string fixed = R"({"key": {"mode": "exactly", "value": ")" + secret + R"("}})";

    server.setHandler([](const FakeRequest&) {
        FakeResponse response;
        response.stall = true;
        return response;
    });
    std::string timedOut = failureOf(entry("/slow", fixed, "GET"));
    EXPECT_THAT(timedOut, HasSubstr("Read timed out"));

    unsigned short closedPort;
    {
        FakeHttpServer closed;
        closedPort = closed.port();
    }
    json::Value refused{{"url", "http://127.0.0.1:" + std::to_string(closedPort) + "/x"}, {"purpose", "Gone"},
                        {"params", json::Value::parse(fixed)}};
    std::string notConnected = failureOf(refused);
    EXPECT_THAT(notConnected, HasSubstr("Unable to connect"));

    json::Value invalid{
        {"url", "http://exa mple.com/?k=" + secret}, {"purpose", "Bad"}, {"params", json::Value::object()}};
    EXPECT_THROW(call(invalid), IoError);

    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "\"Weather\" GET " + server.url("/slow?key=***") + "\n    -> FAILED: " + timedOut);
    EXPECT_EQ(entries[1], "\"Gone\" POST http://127.0.0.1:" + std::to_string(closedPort) +
                              "/x body={\"key\":\"***\"}\n    -> FAILED: " + notConnected);
    EXPECT_THAT(entries[2], StartsWith("\"Bad\" GET "));
    EXPECT_THAT(entries[2], HasSubstr("\n    -> FAILED: invalid web service URL"));
    for (const std::string& text : entries) EXPECT_THAT(text, Not(HasSubstr(secret)));
    EXPECT_THAT(timedOut + notConnected, Not(HasSubstr(secret)));
}

TEST_F(WebServiceCallTest, AServiceThatKeepsTricklingIsCutOffByTheTotalLimit) {
    server.setHandler([](const FakeRequest&) {
        FakeResponse response = FakeResponse::text(std::string(100, 'z'));
        response.trickleBytes = 1;
        response.trickleInterval = 100ms;
        return response;
    });
    quick.totalTimeout = 1000ms;
    EXPECT_THAT(failureOf(entry("/drip", "{}")), HasSubstr("timed out"));
    EXPECT_THAT(entries.at(0), HasSubstr("-> FAILED: "));
}

TEST_F(WebServiceCallTest, APasswordInTheAddressIsHiddenInTheLog) {
    json::Value guarded{{"url", "http://user:" + secret + "@127.0.0.1:" + std::to_string(server.port()) + "/a"},
                        {"purpose", "Guarded"},
                        {"params", json::Value::object()}};
    EXPECT_EQ(call(guarded), "HTTP 200 OK\n{\"temp\":21}");
    EXPECT_THAT(server.requests().at(0).header("Authorization"), ::testing::Optional(StartsWith("Basic ")));
    EXPECT_THAT(entries.at(0), StartsWith("\"Guarded\" GET http://user:***@127.0.0.1:"));
    EXPECT_THAT(entries.at(0), Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace wrenlow::test
