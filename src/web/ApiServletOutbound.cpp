// Which API requests wait on another server, and their answer when too many
// of them wait already (see OutboundCalls).
#include "web/ApiServlet.h"

#include "bot/Wrenlow.h"

#include <string>
#include <vector>

namespace wrenlow {

namespace {

constexpr const char* outOfCapacityMessage = "Too many requests are waiting for other servers; try again shortly.";

// "/bot/<id>/models/", never an export (which the GET routes try first).
bool isBotModelsRoute(std::string_view routePath) {
    if (routePath.rfind("/bot/", 0) != 0 || ApiServlet::isExportRoute(routePath)) return false;
    const std::vector<std::string> pieces = ApiServlet::botPieces(routePath);
    return pieces.size() > 1 && pieces[1] == "models";
}

}  // namespace

bool ApiServlet::waitsOnNetwork(const ApiRequest& request) {
    if (!request.routePath) return false;
    const std::string& routePath = *request.routePath;
    try {
        if (request.method == "GET")
            return (routePath == "/models/" || isBotModelsRoute(routePath)) && isAuthenticated(request, nullptr);
        if (request.method != "POST" || routePath != "/master/" || !request.jsonBody) return false;
        const json::Value& body = *request.jsonBody;
        return body.optString("action") == "previewPricing" && isAuthenticated(request, &body);
    } catch (...) {
        return false;  // the route itself reports what is wrong with the request
    }
}

ApiReply ApiServlet::outOfCapacity(const ApiRequest& request) {
    ApiReply reply;
    if (request.method == "POST") {
        reply.contentType = "application/json";
        reply.noStore = true;
    } else if (request.routePath && isBotModelsRoute(*request.routePath)) {
        try {
            if (std::shared_ptr<Wrenlow> bot = findBot(botPieces(*request.routePath)[0]))
                reply.body.put("bot", bot->toJSONObject());
        } catch (...) {
            printFailure("GET " + *request.routePath);
        }
    }
    reply.body.put("error", outOfCapacityMessage);
    return reply;
}

}  // namespace wrenlow
