#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlow::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the fake server received it.
struct FakeRequest {
    std::string method;   // "GET", "POST", ...
    std::string target;   // "/v1/responses?x=1", exactly as on the request line
    FakeHeaders headers;  // in the order received
    std::string body;

    // The first header of this name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The target without its query.
    std::string path() const;
};

// What the handler wants sent back.
struct FakeResponse {
    unsigned status = 200;
    std::string reason;        // "" gives the standard phrase of the status
    FakeHeaders headers;       // Content-Length is added; do not set it
    std::string body;

    std::chrono::milliseconds delay{0};   // silence before the first byte
    bool stall = false;                   // never answer; the connection stays open until stop()
    // Send the body in pieces of trickleBytes with trickleInterval between them
    // (headers go out at once), so the client sees bytes flowing slowly.
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleInterval{0};
    // After the headers, a chunked body that never ends: the body is sent over
    // and over as fast as the client reads, until it goes away or stop().
    bool endless = false;
    // When set, these exact bytes are written instead of a response, then the
    // connection is closed (for broken HTTP).
    std::optional<std::string> raw;
    bool closeAfter = false;   // close the connection after this response

    static FakeResponse json(std::string body, unsigned status = 200);
    static FakeResponse text(std::string body, unsigned status = 200);
};

// A real HTTP/1.1 server on 127.0.0.1 and a free port, serving each connection
// on a thread of its own (so a stalled answer never holds up another client).
// Every request is recorded before the handler runs, so a test can wait for a
// request that is being stalled. Safe to use from any thread.
//
//   FakeHttpServer server([](const FakeRequest& r) { return FakeResponse::json("{}"); });
//   HttpClient::get(server.url("/x"));
//   ASSERT_TRUE(server.waitForRequests(1));
//   EXPECT_EQ(server.requests()[0].target, "/x");
class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    // Without a handler every request gets 404.
    explicit FakeHttpServer(Handler handler = {});
    ~FakeHttpServer();   // stops

    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Replaces the handler for requests that arrive from now on.
    void setHandler(Handler handler);

    unsigned short port() const;
    // "http://127.0.0.1:PORT" + target.
    std::string url(std::string_view target = "/") const;

    std::vector<FakeRequest> requests() const;
    std::size_t requestCount() const;
    // The TCP connections accepted so far (a client that keeps its connection
    // open makes one for many requests).
    std::size_t acceptedConnections() const;
    void clearRequests();
    // Waits until at least count requests have arrived; false at the deadline.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // Lets every stalled or delayed answer go on (stalled ones close without answering).
    void releaseStalls();
    // Closes the listener and every connection and joins all threads. Idempotent.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace wrenlow::test
