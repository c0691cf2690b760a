/*
 * Runs the HTTP client against a local server that answers through a handler given by the test and
 * records what it received, so both ends of an exchange can be checked. A test builds a request
 * from the server's address, sends it, and then looks at the response or, through a helper, at the
 * text of the failure. Error statuses come back as ordinary responses, while timeouts, exceeded
 * caps, refused input and cancellation are raised as HttpError. The last test does the same
 * through a session, counting accepted connections to see when one is reused.
 */
#include "http/HttpClient.h"
#include "support/FakeHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using wrenlow::http::HttpClient;
using wrenlow::http::HttpError;
using wrenlow::http::Request;
using wrenlow::test::FakeHttpServer;
using wrenlow::test::FakeRequest;
using wrenlow::test::FakeResponse;

namespace {

// Returns the error text for matching. A request that succeeds is recorded as a test failure and
// yields an empty string, so the caller's match fails as well; exceptions other than HttpError
// pass through to the test.
std::string failureOf(const Request& request) {
    try {
        HttpClient::send(request);
    } catch (const HttpError& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "request succeeded";
    return {};
}

// Has the signature of a server handler, so it can be handed to a server directly or called from
// another handler for a single path.
FakeResponse stallEveryRequest(const FakeRequest&) {
    FakeResponse response;
    response.stall = true;
    return response;
}

}  // namespace

TEST(HttpClient, GetReturnsStatusReasonBodyAndHeadersAndSendsRequestHeaders) {
    FakeHttpServer server([](const FakeRequest&) {
        auto response = FakeResponse::json(R"({"ok":true})");
        // An unusual phrase proves that the reason is read from the status line and not looked up
        // from the number 200.
        response.reason = "Fine Thanks";
        response.headers.emplace_back("X-Request-Id", "abc");
        return response;
    });
    auto response = HttpClient::get(server.url("/v1/models?limit=2"), {{"Authorization", "Bearer k"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "Fine Thanks");
    EXPECT_EQ(response.body, R"({"ok":true})");
    // The server sent X-Request-Id; the lookup must ignore letter case.
    EXPECT_EQ(response.header("x-request-id"), "abc");
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("Missing"), std::nullopt);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1/models?limit=2");
    EXPECT_EQ(seen[0].path(), "/v1/models");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer k");
    EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
}

TEST(HttpClient, SendsBodiesWithEveryMethodButGet) {
    // Echoes method and body, so one string shows both as they arrived.
    FakeHttpServer server([](const FakeRequest& request) { return FakeResponse::text(request.method + ":" + request.body); });
    EXPECT_EQ(HttpClient::post(server.url("/p"), "{\"a\":1}", {{"Content-Type", "application/json"}}).body,
              "POST:{\"a\":1}");
    Request put;
    put.method = "PUT";
    put.url = server.url("/p");
    put.body = "x";
    EXPECT_EQ(HttpClient::send(put).body, "PUT:x");
    // With no body set the request must still go out as a POST, not turn into a GET.
    Request emptyPost;
    emptyPost.method = "POST";
    emptyPost.url = server.url("/p");
    EXPECT_EQ(HttpClient::send(emptyPost).body, "POST:");
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
}

TEST(HttpClient, ErrorStatusesAreResponsesWithTheirBodies) {
    for (unsigned status : {400u, 401u, 429u, 500u, 503u}) {
        FakeHttpServer server([status](const FakeRequest&) {
            return FakeResponse::json(R"({"error":{"message":"no"}})", status);
        });
        auto response = HttpClient::get(server.url());
        EXPECT_EQ(response.status, static_cast<long>(status));
        EXPECT_EQ(response.body, R"({"error":{"message":"no"}})");
        EXPECT_FALSE(response.reason.empty());
    }
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
    FakeHttpServer server([](const FakeRequest& request) {
        if (request.path() == "/old") {
            FakeResponse moved = FakeResponse::text("moved", 302);
            moved.headers.emplace_back("Location", "/new");
            return moved;
        }
        return FakeResponse::text("arrived");
    });
    Request request;
    request.url = server.url("/old");
    // Redirects are not followed by default: the 302 comes back with its Location and its own
    // body.
    auto stayed = HttpClient::send(request);
    EXPECT_EQ(stayed.status, 302);
    EXPECT_EQ(stayed.header("Location"), "/new");
    EXPECT_EQ(stayed.body, "moved");

    request.followRedirects = true;
    auto followed = HttpClient::send(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.header("Location"), std::nullopt);   // only the final response's headers
}

TEST(HttpClient, RedirectsIntoOtherSchemesAndEndlessRedirectsFail) {
    FakeHttpServer server([](const FakeRequest& request) {
        // Only /file points to another scheme; every other path leads to /loop, which therefore
        // redirects to itself.
        FakeResponse moved = FakeResponse::text("", 302);
        moved.headers.emplace_back("Location", request.path() == "/file" ? "file:///etc/passwd" : "/loop");
        return moved;
    });
    Request request;
    request.followRedirects = true;
    request.url = server.url("/file");
    EXPECT_THAT(failureOf(request), HasSubstr(server.url("/file")));
    request.url = server.url("/loop");
    // Without a limit the loop would never end; the small number keeps the test short.
    request.maxRedirects = 3;
    EXPECT_THAT(failureOf(request), HasSubstr("Too many redirects"));
}

TEST(HttpClient, BodyCapAllowsExactlyTheCapAndFailsBeyondIt) {
    FakeHttpServer server([](const FakeRequest&) { return FakeResponse::text(std::string(1000, 'x')); });
    Request request;
    request.url = server.url();
    // The cap is inclusive: a body of 1000 bytes passes at 1000 and fails at 999.
    request.maxBodyBytes = 1000;
    EXPECT_EQ(HttpClient::send(request).body.size(), 1000u);
    request.maxBodyBytes = 999;
    EXPECT_THAT(failureOf(request), HasSubstr("Response body exceeds 999 bytes"));
    // failureOf keeps only the text, so the request is sent again to check the exception's own
    // type and that it still carries the status of the refused response.
    try {
        HttpClient::send(request);
        ADD_FAILURE() << "the capped body was accepted";
    } catch (const wrenlow::http::BodyTooLargeError& failure) {
        EXPECT_EQ(failure.status(), 200);
    }
}

TEST(HttpClient, TruncatingAtTheCapKeepsTheFirstBytesAndStopsReading) {
    FakeHttpServer server(
        [](const FakeRequest&) { return FakeResponse::text(std::string(600, 'a') + std::string(400, 'b'), 404); });
    Request request;
    request.url = server.url();
    // The cap falls exactly where the letters change, so a single byte too many would show up as a
    // 'b'.
    request.maxBodyBytes = 600;
    request.truncateAtCap = true;
    auto cut = HttpClient::send(request);
    EXPECT_EQ(cut.status, 404);
    EXPECT_EQ(cut.body, std::string(600, 'a'));
    EXPECT_TRUE(cut.truncated);
    // A body that just fills the cap is complete and must not be marked as truncated.
    request.maxBodyBytes = 1000;
    auto whole = HttpClient::send(request);
    EXPECT_EQ(whole.body.size(), 1000u);
    EXPECT_FALSE(whole.truncated);
}

TEST(HttpClient, ReadTimeoutFailsAStalledAnswerWithoutShowingHeaders) {
    FakeHttpServer server(stallEveryRequest);
    Request request;
    // Puts one secret in the query and one in a header. The message may name the address up to its
    // path, but must contain neither.
    request.url = server.url("/v1/responses?key=secret-query");
    request.headers = {{"Authorization", "Bearer sk-secret-key"}};
    request.readTimeout = 300ms;
    std::string message = failureOf(request);
    EXPECT_THAT(message, HasSubstr("Read timed out after 300 ms"));
    EXPECT_THAT(message, HasSubstr(server.url("/v1/responses")));
    EXPECT_THAT(message, Not(HasSubstr("sk-secret-key")));
    EXPECT_THAT(message, Not(HasSubstr("secret-query")));
}

TEST(HttpClient, SlowButSteadyBytesKeepTheReadLimitButNotTheTotalLimit) {
    FakeHttpServer server([](const FakeRequest&) {
        FakeResponse response = FakeResponse::text(std::string(8, 'x'));
        // Eight bytes, one every 250 ms, take close to two seconds. That is longer than the 1500
        // ms read timeout, which must therefore measure the silence between bytes and not the
        // whole transfer.
        response.trickleBytes = 1;
        response.trickleInterval = 250ms;
        return response;
    });
    Request request;
    request.url = server.url();
    request.readTimeout = 1500ms;
    EXPECT_EQ(HttpClient::send(request).body, std::string(8, 'x'));

    // The total limit runs on however steadily bytes arrive, so 600 ms ends the same transfer
    // early.
    request.totalTimeout = 600ms;
    EXPECT_THAT(failureOf(request), HasSubstr("timed out"));
}

// onSent runs once the request has left, before the response is taken in,
// and also when the request never left, before the failure is raised.
TEST(HttpClient, OnSentRunsOnceWhenTheRequestHasLeftOrFailed) {
    FakeHttpServer server([](const FakeRequest&) { return FakeResponse::text("reply"); });
    Request request;
    request.method = "POST";
    request.url = server.url();
    request.body = std::string(100000, 'b');
    int calls = 0;
    request.onSent = [&] { ++calls; };
    EXPECT_EQ(HttpClient::send(request).body, "reply");
    EXPECT_EQ(calls, 1);

    // An exception from the callback must make send throw too; it may not be swallowed.
    request.onSent = [] { throw std::runtime_error("log failed"); };
    EXPECT_THROW(HttpClient::send(request), std::runtime_error);

    // Starting a server and destroying it at once yields a port on which nothing listens any more,
    // so the connection fails and the request never leaves.
    unsigned short port;
    {
        FakeHttpServer closed;
        port = closed.port();
    }
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    calls = 0;
    request.onSent = [&] { ++calls; };
    EXPECT_THROW(HttpClient::send(request), HttpError);
    EXPECT_EQ(calls, 1);
}

TEST(HttpClient, ConnectFailureIsAnError) {
    // The port of a server that is already gone, so that nothing accepts the connection.
    unsigned short port;
    {
        FakeHttpServer closed;
        port = closed.port();
    }
    Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    request.connectTimeout = 2s;
    EXPECT_THAT(failureOf(request), HasSubstr("Unable to connect to http://127.0.0.1:" + std::to_string(port)));
}

TEST(HttpClient, IgnoresProxySettingsFromTheEnvironment) {
    // The variables set below name a proxy on port 9 that the test never starts; a client that
    // obeyed them could not fetch "direct". They hold for the whole process, so they are removed
    // again before other tests run.
    FakeHttpServer server([](const FakeRequest&) { return FakeResponse::text("direct"); });
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    EXPECT_EQ(HttpClient::get(server.url()).body, "direct");
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
}

TEST(HttpClient, RefusesHeaderInjectionAndOtherSchemes) {
    Request request;
    // No server is needed: the expected message is about the header and not about connecting, so
    // the line break must be caught before any connection is tried.
    request.url = "http://127.0.0.1:9/";
    request.headers = {{"X-A", "ok\r\nX-Injected: 1"}};
    EXPECT_THAT(failureOf(request), HasSubstr("Invalid HTTP header"));
    // Cleared so that the scheme alone can cause the next failure.
    request.headers = {};
    request.url = "file:///etc/hostname";
    EXPECT_THAT(failureOf(request), HasSubstr("failed"));
}

TEST(HttpClient, CancelledRequestStops) {
    FakeHttpServer server(stallEveryRequest);
    Request request;
    request.url = server.url();
    // Turns true only once the server has the request, so the cancellation strikes while the
    // client is waiting for an answer that never comes.
    request.cancelled = [&server] { return server.requestCount() > 0; };
    EXPECT_THAT(failureOf(request), HasSubstr("Request cancelled"));
}

TEST(HttpClient, RedactedUrlKeepsOnlySchemeHostPortAndPath) {
    // User, password, query and fragment are dropped while the port stays. Text that cannot be
    // parsed is replaced by a fixed phrase, since echoing it could reveal what it contains.
    EXPECT_EQ(HttpClient::redactedUrl("https://user:pw@example.com:8443/a/b?key=1#frag"), "https://example.com:8443/a/b");
    EXPECT_EQ(HttpClient::redactedUrl("not a url"), "(invalid address)");
}

TEST(HttpSession, KeepsItsConnectionAcrossRequestsAndReplacesOneThatFailed) {
    FakeHttpServer server([](const FakeRequest& request) {
        if (request.path() == "/stall") return stallEveryRequest(request);
        return FakeResponse::text("answer to " + request.body);
    });
    wrenlow::http::HttpSession session;
    Request request;
    request.method = "POST";
    request.url = server.url("/ask");
    for (const char* body : {"one", "two", "three"}) {
        request.body = body;
        EXPECT_EQ(session.send(request).body, std::string("answer to ") + body);
    }
    // Three requests, one accepted connection: the session reused it.
    EXPECT_EQ(server.acceptedConnections(), 1u);

    // The stalled request went over the kept connection, and its failure
    // leaves no half-read connection to reuse.
    Request stalled;
    stalled.url = server.url("/stall");
    stalled.readTimeout = 300ms;
    EXPECT_THROW(session.send(stalled), HttpError);
    // Nothing of the previous request's options is left over either.
    Request plain;
    plain.url = server.url("/ask");
    // An empty body and, below, the method GET show that "three" and POST from the earlier
    // requests did not stick to the session.
    EXPECT_EQ(session.send(plain).body, "answer to ");
    EXPECT_EQ(server.requests().back().method, "GET");
    // The kept connection plus the one that replaced it after the timeout.
    EXPECT_EQ(server.acceptedConnections(), 2u);

    // Without a session every request opens a connection of its own.
    HttpClient::send(plain);
    EXPECT_EQ(server.acceptedConnections(), 3u);
}
