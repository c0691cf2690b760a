#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlow::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request failed before a complete response arrived: no connection, a time
// limit, the body cap, a redirect that was not allowed to be followed into a
// strange scheme, a cancellation. The message names the address without its
// query or user information and never contains a request header (those carry
// API keys).
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body grew past Request::maxBodyBytes. The status line had arrived by
// then, so callers that judge the status first can still do so.
class BodyTooLargeError : public HttpError {
public:
    BodyTooLargeError(const std::string& message, long status) : HttpError(message), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

struct Request {
    std::string method = "GET";   // "GET", "POST", or any other verb
    std::string url;              // http:// or https:// only
    Headers headers;              // sent as given, in order
    std::string body;             // sent for every method but GET and HEAD
    // Zero means no limit of this kind.
    std::chrono::milliseconds connectTimeout{0};
    // The request fails when no byte moves (either way) for this long once
    // connected. Checked about once a second, so it may run up to a second over.
    std::chrono::milliseconds readTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
    bool followRedirects = false;
    long maxRedirects = 10;
    std::size_t maxBodyBytes = 0;   // 0: no cap; a longer body is a failure
    // Instead of failing, keep the first maxBodyBytes bytes of a longer body and
    // stop reading it (the rest is never received); Response::truncated says so.
    bool truncateAtCap = false;
    // Asked about once a second while the request runs; true aborts it.
    std::function<bool()> cancelled;
    // Called once on the sending thread: for a request with a body as soon as
    // its last byte has been handed to the connection, while the response is
    // awaited; otherwise (no body, or it never left) just before send returns
    // or throws. What it throws ends the request and reaches send's caller.
    std::function<void()> onSent;
};

struct Response {
    long status = 0;
    std::string reason;   // the status line's phrase, "" when the server sent none (HTTP/2)
    std::string body;     // the body for every status, error bodies too
    Headers headers;      // of the final response, in the order received
    bool truncated = false;   // the body was cut at Request::maxBodyBytes

    // The first header of this name (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
};

// One libcurl easy handle kept from request to request, so that its
// connection cache (with its DNS and TLS session caches) lets the next request
// to the same server reuse the open connection instead of a new TCP and TLS
// handshake. A connection that failed, timed out or hit the body cap is closed
// by libcurl and never reused. Not thread-safe: one thread at a time.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // As HttpClient::send, over this session's connections.
    Response send(const Request& request);

private:
    void* handle_;   // CURL*, kept out of this header
};

class HttpClient {
public:
    // Runs one request to its end on the calling thread with an easy handle of
    // its own; safe to call from many threads at once. Any HTTP status is a
    // response; only transport failures throw HttpError.
    static Response send(const Request& request);

    static Response get(const std::string& url, Headers headers = {});
    static Response post(const std::string& url, std::string body, Headers headers = {});

    // The address as error messages show it: scheme, host, port and path,
    // without user information, query or fragment.
    static std::string redactedUrl(const std::string& url);
};

}  // namespace wrenlow::http
