#pragma once

#include "web/ApiRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

class Wrenlow;

// The JSON HTTP API under "/wrenlow/api/": authentication, the GET routes and
// the frame the POST routes share. A request goes in, a reply comes out; the
// socket is the session's business. Stateless: every request reads the
// registry, the bots and the master settings afresh, and may block (model
// lists, bot commands), so sessions run it on the server's worker threads, and
// the requests that wait on other servers (waitsOnNetwork) on places of their
// own.
class ApiServlet {
public:
    // Any method: GET and POST are routed, others get 405 with {} and
    // "Allow: GET, POST".
    static ApiReply handle(const ApiRequest& request);

    static ApiReply doGet(const ApiRequest& request);
    static ApiReply doPost(const ApiRequest& request);

    // The header "X-API-Password", else the body's "apiPassword" (POST, given a
    // parsed body) or the query parameter "apiPassword" (GET), against the
    // master password.
    static bool isAuthenticated(const ApiRequest& request, const json::Value* body);
    // The verdict when it needs no body: the header "X-API-Password" when
    // sent, else a GET's query; none for a POST that leaves its password to
    // the body (and for methods the API does not route).
    static std::optional<bool> passwordWithoutBody(const ApiRequest& request);
    // {"error": "Invalid apiPassword!"}
    static ApiReply passwordRefusal();

    // The sixteen built-in tool names in the tool table's order.
    static json::Value builtInTools();

    // The body of a POST: its lines joined without separators, decoded from
    // the declared character set (UTF-8 by default), as one JSON object; {}
    // (with the reason on standard error) when it is anything else.
    static json::Value postBody(const ApiRequest& request);
    // Parses a POST's body once into request.jsonBody, unless the header's
    // password already fails (the body is then never looked at).
    static void readBody(ApiRequest& request);

    // True for an authenticated request whose route waits on another server:
    // GET "/models/" and "/bot/<id>/models/" (the model list) and POST
    // "/master/" with "previewPricing" (the pricing download), its body as
    // readBody left it. Quick to decide; the session runs these apart from
    // the quick routes.
    static bool waitsOnNetwork(const ApiRequest& request);
    // The answer to such a request when every place for them is taken: the
    // route's headers and its error shape ({"bot": ...} on a bot route) with
    // "Too many requests are waiting for other servers; try again shortly.".
    static ApiReply outOfCapacity(const ApiRequest& request);

    // "/bot//x/privmsg/" -> {"x", "privmsg"}: the pieces after "/bot/", empty
    // ones skipped.
    static std::vector<std::string> botPieces(std::string_view routePath);
    // "/bot/<id>/export/": the GET route tried before every other.
    static bool isExportRoute(std::string_view routePath);

private:
    // postBody without the report: JsonError, IoError or another failure.
    static json::Value parseBody(const ApiRequest& request);
    // Reports the failure being handled on standard error: the HTTP layer's own
    // unexpected failures go there, not to a log.
    static void printFailure(std::string_view where);
    static std::shared_ptr<Wrenlow> findBot(const std::string& botId);

    // POST routes (ApiServletPost.cpp).
    static void masterAction(const json::Value& body, ApiReply& reply);
    static void importBot(const json::Value& body, ApiReply& reply);
    static void launchBot(const json::Value& body, ApiReply& reply);
    static void postBotRoute(const std::string& routePath, const json::Value& body, ApiReply& reply);
    static void postBotCommand(Wrenlow& bot, const std::string& command, const json::Value& body, ApiReply& reply);
    static void postPreamble(Wrenlow& bot, const json::Value& body, ApiReply& reply);
    static void postTools(Wrenlow& bot, const json::Value& body, ApiReply& reply);
    static void postNotes(Wrenlow& bot, const json::Value& body, ApiReply& reply);
    static void postChannels(Wrenlow& bot, const json::Value& body, ApiReply& reply);

    // GET routes.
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
