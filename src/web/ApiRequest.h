#pragma once

#include "json/Value.h"
#include "web/RequestTarget.h"

#include <optional>
#include <string>

namespace wrenlow {

// One request of the HTTP API as the router sees it: no socket, no headers
// beyond the one it reads, the target already decoded.
struct ApiRequest {
    std::string method;                       // "GET", "POST", ...
    std::optional<std::string> routePath;     // the path after "/wrenlow/api"; none for "/wrenlow/api" itself
    RequestTarget target;
    std::optional<std::string> passwordHeader;  // "X-API-Password"
    std::optional<std::string> contentType;     // "Content-Type", whose charset decodes the body
    std::string body;
    std::optional<json::Value> jsonBody;        // a POST's body, parsed once (ApiServlet::readBody)
};

// The router's answer: a JSON object and the header choices around it.
struct ApiReply {
    unsigned status = 200;
    std::string contentType = "text/javascript";  // always sent with charset=utf-8
    bool noStore = false;                         // "Cache-Control: no-store"
    std::string allow;                            // "Allow" of a 405: the methods the API routes
    json::Value body = json::Value::object();
    // A body the route printed itself, sent in place of body.
    std::optional<std::string> printedBody;
    // Whether the request's password was checked and matched; none when the
    // route checks none (a method the API does not route).
    std::optional<bool> passwordAccepted;

    // The body as sent: compact JSON and a line feed.
    std::string text() const {
        std::string text = printedBody ? *printedBody : body.dump();
        text += '\n';
        return text;
    }
};

}  // namespace wrenlow
