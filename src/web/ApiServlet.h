#pragma once

#include "web/ApiRequest.h"

#include <memory>
#include <optional>
#include <string>

namespace wrenlow {

class Wrenlow;

// The JSON HTTP API under "/wrenlow/api/": authentication, the GET routes and
// the frame the POST routes share. A request goes in, a reply comes out; the
// socket is the session's business. Stateless: every request reads the
// registry, the bots and the master settings afresh, and may block (model
// lists, bot commands), so sessions run it on the server's worker threads.
class ApiServlet {
public:
    // Any method: GET and POST are routed, others get 405 with {}.
    static ApiReply handle(const ApiRequest& request);

    static ApiReply doGet(const ApiRequest& request);
    static ApiReply doPost(const ApiRequest& request);

    // The header "X-API-Password", else the body's "apiPassword" (POST, given a
    // parsed body) or the query parameter "apiPassword" (GET), against the
    // master password.
    static bool isAuthenticated(const ApiRequest& request, const json::Value* body);

    // The sixteen built-in tool names in the tool table's order.
    static json::Value builtInTools();

private:
    static void exportBot(const std::string& routePath, ApiReply& reply);
    static void models(ApiReply& reply);
    static void masterStatus(ApiReply& reply);
    static void bots(ApiReply& reply);
    static void botRoute(const ApiRequest& request, ApiReply& reply);
    static void botCommand(const std::shared_ptr<Wrenlow>& bot, const std::string& command,
                           const RequestTarget& target, ApiReply& reply);
    static void notes(Wrenlow& bot, const RequestTarget& target, ApiReply& reply);
};

}  // namespace wrenlow
