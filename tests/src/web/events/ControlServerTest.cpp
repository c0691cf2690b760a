// The control server's life: the mounts, the request framing, the Origin
// check, replacement by the web settings mutator, and a port that is taken.
#include "../RawHttp.h"
#include "../WebTestSupport.h"

#include "model/OpenAIPriceUpdater.h"
#include "support/FakeHttpServer.h"
#include "web/HttpAcceptor.h"

#include <gmock/gmock.h>

#include <future>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

// Tests share the one WebProcess that get() returns, so a test that swaps its server or changes
// global addresses has to leave a working state behind for the next.
class ControlServerTest : public ::testing::Test {
protected:
    ControlServerTest() : process(WebProcess::get()) {}
    // Runs even after a failed ASSERT, so bots launched by one test do not add entries to the
    // sign-in snapshot of another. Only bots are undone here, not settings.
    ~ControlServerTest() override { process.removeAllBots(); }

    WebProcess& process;
};

TEST_F(ControlServerTest, UpgradeNeedsAMatchingOriginOrNone) {
    const std::string self = "http://127.0.0.1:" + std::to_string(process.port());
    WsClient same(process.port(), {.origin = self});
    same.auth();
    EXPECT_EQ(same.next()->getString("action"), "authOk");
    // With nullopt no origin is given, as with a client that is not a browser. The ping comes
    // before any sign-in, so the content of the reply does not matter: getting one proves the
    // upgrade went through.
    WsClient script(process.port(), {.path = "/wrenlow/", .origin = std::nullopt});
    script.send(json::Value{{"command", "ping"}});
    EXPECT_TRUE(script.next());

    // Near misses of the accepted origin. Port 1 would pass a check of the host alone, and the
    // last three would pass a check that only looks at how the value begins.
    for (const std::string& origin : {std::string("http://evil.example"), std::string("http://127.0.0.1:1"),
                                     std::string("null"), self + ".evil.example", self + "/", self + "x"}) {
        SCOPED_TRACE(origin);
        try {
            WsClient refused(process.port(), {.origin = origin});
            ADD_FAILURE() << "the upgrade was accepted";
            continue;  // a raw upgrade would stay open
        } catch (const boost::system::system_error& failure) {
            EXPECT_EQ(failure.code(), boost::beast::websocket::error::upgrade_declined);
        }
        // The client's error says only that the upgrade was declined, so the same handshake is
        // sent by hand to see the status itself.
        const std::string answer = rawExchange(
            process.port(), "GET /wrenlow/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(process.port()) +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + origin + "\r\n\r\n");
        EXPECT_EQ(firstStatus(answer), 403);
    }
}

TEST_F(ControlServerTest, MountsAnswerByPath) {
    struct Case {
        std::string path;
        int status;
    };
    // "/wrenlow/apix" shows that the API mount ends at a path segment: the path falls to the
    // WebSocket mount, which answers a plain GET with 405. The bots row carries no password and
    // still expects 200, since only the routing is checked here.
    const Case cases[] = {
        {"/wrenlow/events", 405},  // the WebSocket mount without an upgrade
        {"/wrenlow", 405},
        {"/wrenlow/apix", 405},
        {"/", 200},  // the pages
        {"/index.html", 200},
        {"/missing.html", 404},
        {"/wrenlow/api/bots/", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(firstStatus(rawExchange(process.port(), "GET " + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
                  c.status);
    }
}

// Targets in absolute form are taken, a request names its host as HTTP/1.1
// asks, and the server answers on IPv6 as on IPv4.
TEST_F(ControlServerTest, RequestFramingFollowsHttp11) {
    struct Case {
        std::string request;
        int status;
    };
    const std::string auth = std::string("X-API-Password: ") + testPassword + "\r\n";
    // The second row names a foreign host and port in its target and another name in Host, yet is
    // answered: the path alone picks the route. A repeated Host is refused even when both values
    // agree, and under HTTP/1.0 too.
    const Case cases[] = {
        {"GET http://x/index.html HTTP/1.1\r\nHost: x\r\n", 200},
        {"GET HTTP://127.0.0.1:1/wrenlow/api/bots/ HTTP/1.1\r\nHost: y\r\n" + auth, 200},
        {"GET http://x HTTP/1.1\r\nHost: x\r\n", 200},  // the root page
        {"GET ftp://x/index.html HTTP/1.1\r\nHost: x\r\n", 400},
        {"GET /index.html HTTP/1.0\r\n", 200},           // HTTP/1.0 may leave it out
        {"GET /index.html HTTP/1.1\r\nHost:\r\n", 200},  // an empty one is allowed
        {"GET /index.html HTTP/1.1\r\n", 400},
        {"GET /index.html HTTP/1.1\r\nHost: x\r\nHost: y\r\n", 400},
        {"GET /index.html HTTP/1.0\r\nHost: x\r\nHost: x\r\n", 400},
        {"GET /index.html HTTP/1.1\r\nHost: user@x\r\n", 400},
        {"GET /index.html HTTP/1.1\r\nHost: x/y\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The rows stop after their last header line; the blank line that completes the request is
        // added here.
        const std::string answer = rawExchange(process.port(), c.request + "Connection: close\r\n\r\n");
        // "HTTP/1.1 " takes 9 characters, so the status sits at positions 9 to 11 and 12 bytes are
        // needed. A shorter answer ends the test here instead of making substr or stoi throw.
        ASSERT_GE(answer.size(), 12u);
        EXPECT_EQ(std::stoi(answer.substr(9, 3)), c.status);  // "HTTP/1.x 200"
        // API errors can also come with status 200, so the body has to show that the password was
        // accepted and the list returned.
        if (c.status == 200 && c.request.find("/api/") != std::string::npos) {
            EXPECT_THAT(answer, HasSubstr("\"bots\""));
        }
    }
    EXPECT_EQ(http::HttpClient::get("http://[::1]:" + std::to_string(process.port()) + "/index.html").status, 200);
}

// A HEAD is answered with headers alone and a 405 names what the path
// accepts; the next answer on the same kept-alive connection starts clean.
TEST_F(ControlServerTest, HeadAndRefusedMethodsKeepTheConnectionClean) {
    struct Case {
        std::string method, path;
        int status;
        std::string allow;
    };
    // An empty allow means that the answer has no Allow header, as a missing field reads as an
    // empty string.
    const Case cases[] = {
        {"HEAD", "/wrenlow/api/bots/", 405, "GET, POST"},
        {"OPTIONS", "/wrenlow/api/bots/", 405, "GET, POST"},
        {"PUT", "/wrenlow/api", 405, "GET, POST"},
        {"HEAD", "/wrenlow/events", 405, "GET"},
        {"OPTIONS", "/wrenlow/", 405, "GET"},
        {"HEAD", "/index.html", 200, ""},
        {"HEAD", "/missing.html", 404, ""},
        {"OPTIONS", "/index.html", 405, "GET, HEAD"},
        {"DELETE", "/", 405, "GET, HEAD"},
    };
    // All rows share this connection, so bytes left over from one answer would be read as the
    // start of the next.
    RawConnection connection(process.port());
    const std::string headers = std::string(" HTTP/1.1\r\nHost: x\r\nX-API-Password: ") + testPassword + "\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        connection.send(c.method + " " + c.path + headers);
        // The answer to a HEAD may state a content length without sending a body, so the reader
        // must be told not to wait for one.
        const RawConnection::Response answer = connection.read(c.method == "HEAD");
        EXPECT_EQ(answer.result_int(), c.status);
        EXPECT_EQ(std::string(answer[boost::beast::http::field::allow]), c.allow);

        connection.send("GET /wrenlow/api/bots/" + headers);
        const RawConnection::Response next = connection.read();
        EXPECT_EQ(next.result_int(), 200);
        EXPECT_TRUE(json::Value::parse(next.body()).has("bots"));
        EXPECT_EQ(connection.unread(), 0u);
    }
}

// Requests that wait on a stalled server (model lists, a pricing preview)
// have places of their own: while every place is taken, sign-in, the bots list
// and a command still answer, and one more such request is refused at once.
TEST_F(ControlServerTest, StalledOutboundCallsNeverHoldUpTheQuickRoutes) {
    auto bot = process.launch("x");
    FakeResponse stalled;
    stalled.stall = true;
    process.provider().setModelsResponse(stalled);
    // Starts the count from zero, so that the wait below counts only the calls made by this test.
    process.provider().server().clearRequests();
    FakeHttpServer docs([&](const FakeRequest&) { return stalled; });
    OpenAIPriceUpdater::setAddresses({docs.url("/pricing.md"), docs.url("/models/")});
    auto post = [&](const std::string& body) {
        http::Request request;
        request.method = "POST";
        request.url = process.url("/wrenlow/api/master/");
        request.headers = {{"X-API-Password", testPassword}};
        request.body = body;
        // Long enough for the preview to stay blocked until the stall is released, rather than
        // giving up its place early.
        request.totalTimeout = std::chrono::seconds(120);
        return http::HttpClient::send(request);
    };
    const std::string preview = R"({"action": "previewPricing"})";

    std::vector<std::future<http::Response>> waiting;
    // Together the three kinds of call take every place. With 8 threads, for example, 6 model
    // lists, 1 bot list and 1 preview are sent: the provider then sees 7 requests and the docs
    // server 1.
    for (int i = 0; i < HttpAcceptor::outboundThreads - 2; ++i)
        waiting.push_back(std::async(std::launch::async, [&] { return process.get("/wrenlow/api/models/"); }));
    waiting.push_back(std::async(std::launch::async, [&] { return process.get("/wrenlow/api/bot/x/models/"); }));
    waiting.push_back(std::async(std::launch::async, [&] { return post(preview); }));
    // Both waits must finish before the checks below. Until the calls have arrived a place could
    // still be free, and a call meant to be refused would stall instead.
    ASSERT_TRUE(process.provider().server().waitForRequests(HttpAcceptor::outboundThreads - 1));
    ASSERT_TRUE(docs.waitForRequests(1));

    EXPECT_TRUE(process.getJson("/wrenlow/api/bots/").get("bots").has("x"));
    WsClient client(process.port());
    const std::vector<json::Value> snapshot = client.signIn(1);
    // authOk, the usage totals and one botAdded for "x".
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0].getString("action"), "authOk");
    client.send(json::Value{{"command", "subscribe"}, {"id", "x"}});
    EXPECT_TRUE(client.nextAction("subscribed"));

    const std::string busy = "Too many requests are waiting for other servers; try again shortly.";
    EXPECT_EQ(process.getJson("/wrenlow/api/models/"), json::Value({{"error", busy}}));
    const json::Value botBusy = process.getJson("/wrenlow/api/bot/x/models/");
    EXPECT_EQ(botBusy.getString("error"), busy);
    EXPECT_EQ(botBusy.get("bot").getString("id"), "x");
    const http::Response previewBusy = post(preview);
    EXPECT_EQ(previewBusy.status, 200);
    EXPECT_EQ(previewBusy.header("Content-Type").value_or(""), "application/json;charset=utf-8");
    EXPECT_EQ(json::Value::parse(previewBusy.body), json::Value({{"error", busy}}));
    // Without the password the usual refusal, never the busy one.
    EXPECT_EQ(process.getJson("/wrenlow/api/models/", {}), json::Value({{"error", "Invalid apiPassword!"}}));

    // Once the stalled servers let go, the places are free again.
    process.provider().setModels({"gpt-4o"});
    // The provider's answer was replaced just before, so calls made after the release do not stall
    // again.
    process.provider().releaseStalls();
    docs.releaseStalls();
    for (auto& call : waiting) EXPECT_EQ(call.get().status, 200);
    EXPECT_TRUE(process.getJson("/wrenlow/api/models/").get("models").isArray());
    // A body without an action gets as far as the action check, which shows that the route is
    // served again without a call to the docs server.
    EXPECT_EQ(json::Value::parse(post("{}").body).getString("error"), "Invalid master configuration action.");
    // The addresses are static and would otherwise still point at the docs server, which ends with
    // this test.
    OpenAIPriceUpdater::setAddresses(OpenAIPriceUpdater::defaultAddresses());
}

TEST_F(ControlServerTest, WebSettingsChangeReplacesTheServer) {
    const unsigned short oldPort = process.port();
    // Holding the old server keeps it alive after the swap, so it can still be asked whether it
    // runs, and the new one cannot turn up at the same address in memory.
    std::shared_ptr<APIWebServer> old = process.main().apiServer();
    WsClient open(oldPort);
    open.signIn(0);

    process.restartServer();
    EXPECT_TRUE(open.waitClosed());
    EXPECT_EQ(open.closeCode(), 1001);  // going away
    EXPECT_FALSE(old->isRunning());
    EXPECT_NE(process.main().apiServer(), old);
    EXPECT_TRUE(process.main().isApiServerRunning());
    EXPECT_THROW(http::HttpClient::get("http://127.0.0.1:" + std::to_string(oldPort) + "/wrenlow/api/bots/"),
                 http::HttpError);

    // Bot events now reach the new server's connections only.
    auto bot = process.launch("x");
    WsClient fresh(process.port());
    fresh.signIn(1);
    bot->fireStats();
    EXPECT_TRUE(fresh.nextAction("botStats"));
    EXPECT_TRUE(process.getJson("/wrenlow/api/bots/").get("bots").has("x"));
}

TEST_F(ControlServerTest, StopAndStartAgain) {
    auto server = std::make_shared<APIWebServer>(freeTcpPort());
    server->setState(true);
    ASSERT_TRUE(server->isRunning());
    // The address is built once and used again after the second start, so the server has to come
    // back on the same port.
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(http::HttpClient::get(base + "/wrenlow/api/bots/").status, 200);
    server->setState(false);
    EXPECT_FALSE(server->isRunning());
    EXPECT_THROW(http::HttpClient::get(base + "/wrenlow/api/bots/"), http::HttpError);
    server->setState(true);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(http::HttpClient::get(base + "/wrenlow/api/bots/").status, 200);
}

TEST_F(ControlServerTest, PortInUseIsReportedNotRaised) {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor listens on it until the test ends,
    // so each attempt below finds it taken.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 0});
    const unsigned short port = taken.local_endpoint().port();
    auto server = std::make_shared<APIWebServer>(port);
    ::testing::internal::CaptureStderr();
    server->setState(true);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server->isRunning());
    EXPECT_THAT(printed, HasSubstr("Failed to bind to port " + std::to_string(port) + " on every interface"));

    // Through the mutator the operator learns it, the settings being saved.
    try {
        // The new port is saved before the server tries to listen, so the failure leaves the
        // process with no running server.
        process.main().updateApiSettings(true, port, testPassword);
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Settings saved, but the API server could not listen on port " + std::to_string(port) + ".");
    }
    EXPECT_FALSE(process.main().isApiServerRunning());
    // Puts the shared process back on a port that works, which the tests that follow depend on.
    process.restartServer();
    EXPECT_TRUE(process.main().isApiServerRunning());
}

}  // namespace
}  // namespace wrenlow::test
