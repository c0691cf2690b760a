#include "web/ApiServlet.h"

#include "bot/Wrenlow.h"
#include "json/Print.h"
#include "model/BuiltInTools.h"
#include "model/UsageTracker.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"
#include "shell/WrenlowMain.h"
#include "web/BotOperations.h"
#include "web/PasswordCheck.h"

#include <atomic>
#include <iostream>
#include <vector>

namespace wrenlow {

namespace {

// The closing slash matters: it keeps "/bots/" from matching as a bot route.
constexpr std::string_view botPrefix = "/bot/";
constexpr std::string_view exportSuffix = "/export/";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// The length is tested first because the subtraction would wrap around for a text shorter than the
// suffix, and substr throws for a start past the end.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

// The path must already be known to start with "/bot/": the prefix is cut off unchecked, and
// substr throws when the path is shorter than that.
std::vector<std::string> ApiServlet::botPieces(std::string_view routePath) {
    std::vector<std::string> pieces;
    std::string_view rest = routePath.substr(botPrefix.size());
    // For "/bot//x/privmsg/" the rest starts as "/x/privmsg/": the first piece is empty and
    // skipped, then "x" and "privmsg" are kept, and the rest is empty, which ends the loop.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.emplace_back(piece);
        // Without this exit a last piece with no slash after it would loop forever, since npos + 1
        // wraps to 0 and nothing would be removed.
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return pieces;
}

// Whatever stands between the two ends counts, so "/bot/x/privmsg/export/" is an export too. The
// ends may also overlap, which exportBot sorts out by length.
bool ApiServlet::isExportRoute(std::string_view routePath) {
    return startsWith(routePath, botPrefix) && endsWith(routePath, exportSuffix);
}

// Call this only from inside a catch block: the bare throw raises the current exception again to
// learn its type, and with none in flight it would terminate the process.
void ApiServlet::printFailure(std::string_view where) {
    std::cerr << "API request " << where << " failed: ";
    try {
        throw;
    } catch (const std::exception& failure) {
        std::cerr << exceptionReport(failure) << std::endl;
    } catch (...) {
        std::cerr << "unknown failure" << std::endl;
    }
}

std::shared_ptr<Wrenlow> ApiServlet::findBot(const std::string& botId) {
    return WrenlowMain::instance().getBotbyIdentifier(botId);
}

json::Value ApiServlet::builtInTools() {
    json::Value names = json::Value::array();
    for (std::string_view name : builtInToolNames) names.push(json::Value(name));
    return names;
}

// The body pointer selects the second place to look: null means the query, anything else means the
// body alone, so a POST never has its query parameter read.
bool ApiServlet::isAuthenticated(const ApiRequest& request, const json::Value* body) {
    std::optional<std::string> candidate = request.passwordHeader;
    // A header that is present settles the matter even when it is wrong; the body or query is not
    // tried after it.
    if (!candidate) {
        if (body) {
            // An "apiPassword" that is not a string, such as a number, counts as not sent.
            const json::Value* sent = body->isObject() ? body->find("apiPassword") : nullptr;
            if (sent && sent->isString()) candidate = sent->asString();
        } else if (const std::string* sent = request.target.param("apiPassword")) {
            candidate = *sent;
        }
    }
    return PasswordCheck::matches(PasswordCheck::masterPassword(), candidate);
}

std::optional<bool> ApiServlet::passwordWithoutBody(const ApiRequest& request) {
    if (request.method != "GET" && request.method != "POST") return std::nullopt;
    if (!request.passwordHeader && request.method == "POST") return std::nullopt;
    return isAuthenticated(request, nullptr);
}

ApiReply ApiServlet::passwordRefusal() {
    ApiReply reply;
    reply.body.put("error", "Invalid apiPassword!");
    reply.passwordAccepted = false;
    return reply;
}

ApiReply ApiServlet::handle(const ApiRequest& request) {
    // Methods are compared exactly, so "get" in lower case is refused with 405 like an unknown
    // method.
    if (request.method == "GET") return doGet(request);
    if (request.method == "POST") return doPost(request);
    // HEAD is no GET here: GET routes act (enable, remove) and must not run
    // for a request that only asks for headers.
    ApiReply refused;
    // This answer comes before any password check and is the same for every path.
    refused.status = 405;
    refused.allow = "GET, POST";
    return refused;
}

ApiReply ApiServlet::doGet(const ApiRequest& request) {
    if (!isAuthenticated(request, nullptr)) return passwordRefusal();
    ApiReply reply;
    reply.passwordAccepted = true;
    const std::string routePath = request.routePath.value_or("");
    try {
        if (isExportRoute(routePath)) exportBot(routePath, reply);
        else if (routePath == "/models/") models(reply);
        else if (routePath == "/master/") masterStatus(reply);
        else if (routePath == "/bots/") bots(reply);
        else if (startsWith(routePath, botPrefix)) botRoute(request, reply);
    } catch (...) {
        printFailure("GET " + routePath);
    }
    return reply;
}

// GET /wrenlow/api/bot/<id>/export/: the bot's settings exactly as stored,
// secrets included, for the import route to take back.
void ApiServlet::exportBot(const std::string& routePath, ApiReply& reply) {
    // The headers are set before the length test and the lookup, so the early return and the 404
    // carry them as well.
    reply.contentType = "application/json";
    reply.noStore = true;
    // "/bot/export/" shares its slash between prefix and suffix: no identifier.
    if (routePath.size() < botPrefix.size() + exportSuffix.size()) return;
    // "/bot/x/export/" has 14 characters; less 5 for the prefix and 8 for the suffix, 1 is left:
    // "x". The identifier is not split at slashes, so "/bot/a/b/export/" looks up "a/b".
    const std::string botId =
        routePath.substr(botPrefix.size(), routePath.size() - botPrefix.size() - exportSuffix.size());
    std::shared_ptr<Wrenlow> bot = findBot(botId);
    if (!bot) {
        reply.status = 404;
        reply.body.put("error", "Bot not found: " + botId);
        return;
    }
    // The snapshot replaces the whole body and is not wrapped in a key.
    reply.body = bot->getBotOptions()->snapshot();
}

void ApiServlet::models(ApiReply& reply) {
    json::Value list = WrenlowMain::chatGPT ? WrenlowMain::chatGPT->listModels(json::Value::object())
                                            : json::Value::array();
    reply.body.put("models", std::move(list));
    reply.body.put("options", BotEditorOptions::defaults("", true));
    reply.body.put("builtInTools", builtInTools());
}

void ApiServlet::masterStatus(ApiReply& reply) {
    reply.contentType = "application/json";
    reply.noStore = true;
    try {
        const json::Value master = WrenlowMain::settings->snapshot();
        // Only whether a key exists is sent, not the key; one made of blanks counts as missing.
        reply.body.put("hasOpenAiKey", !TextRules::trim(master.optString("openAiKey", "")).empty());
        reply.body.put("apiUrls", BotEditorOptions::apiUrls(master));
        // Thrown to reach the handler below. The two keys put before it stay in the reply, so the
        // caller gets them together with "error".
        if (!WrenlowMain::usageTracker) throw IoError("The usage tracker is not running");
        reply.body.put("pricing", WrenlowMain::usageTracker->pricingStatus());
    } catch (const IoError& failure) {
        WrenlowMain::log(failure);
        reply.body.put("error", exceptionMessage(failure));
    } catch (const UserError& failure) {
        WrenlowMain::log(failure);
        reply.body.put("error", exceptionMessage(failure));
    }
}

// {"bots": {"<id>": summary, ...}}, printed here: each bot's usage report,
// most of its summary, is printed once per ledger change rather than copied
// and printed again on every request, and the ledger is looked at once.
void ApiServlet::bots(ApiReply& reply) {
    // Room for as much as the last list took and a little more, so the text
    // seldom moves while it grows.
    static std::atomic<std::size_t> lastSize{0};
    const std::vector<std::shared_ptr<Wrenlow>> all = WrenlowMain::instance().getBots();
    const std::shared_ptr<UsageTracker> tracker = WrenlowMain::usageTracker;
    const std::optional<UsageTracker::PrintedReports> usage =
        tracker ? std::optional(tracker->printedReports()) : std::nullopt;
    std::string text;
    const std::size_t last = lastSize.load(std::memory_order_relaxed);
    text.reserve(last + last / 8);
    text += R"({"bots":{)";
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) text += ',';
        json::appendQuoted(text, all[i]->getBotId());
        text += ':';
        all[i]->appendJSONText(text, usage ? &usage->of(all[i]->getBotId()) : nullptr);
    }
    text += "}}";
    lastSize.store(text.size(), std::memory_order_relaxed);
    reply.printedBody = std::move(text);
}

void ApiServlet::botRoute(const ApiRequest& request, ApiReply& reply) {
    // The path has a value here, because doGet calls this only after matching the "/bot/" prefix.
    const std::vector<std::string> pieces = botPieces(*request.routePath);
    if (pieces.empty()) return;
    std::shared_ptr<Wrenlow> bot = findBot(pieces[0]);
    // An unknown bot gives an empty object with status 200, where the export route gives 404.
    if (!bot) return;
    // The summary as it was before the command, so "enable" reports the old state.
    reply.body.put("bot", bot->toJSONObject());
    // Pieces after the second are ignored; a command takes its arguments from the query.
    if (pieces.size() > 1) botCommand(bot, pieces[1], request.target, reply);
}

// A command that lacks a required parameter, or that is unknown, does nothing and says nothing:
// the reply then holds just the "bot" summary.
void ApiServlet::botCommand(const std::shared_ptr<Wrenlow>& bot, const std::string& command,
                            const RequestTarget& target, ApiReply& reply) {
    const std::string* to = target.param("to");
    const std::string* message = target.param("message");
    const std::string* channel = target.param("channel");
    if (command == "privmsg") {
        if (to && message) BotOperations::sendPrivateMessage(*bot, *to, *message);
    } else if (command == "notice") {
        if (to && message) BotOperations::sendNotice(*bot, *to, *message);
    } else if (command == "join") {
        if (!channel) return;
        if (const std::string* key = target.param("key")) BotOperations::joinChannel(*bot, *channel, *key);
        else BotOperations::joinChannel(*bot, *channel);
    } else if (command == "part") {
        if (channel) BotOperations::partChannel(*bot, *channel);
    } else if (command == "remove") {
        // The caller's shared_ptr keeps the bot object alive until this request is done, even once
        // the registry has let it go.
        WrenlowMain::instance().removeBot(bot);
    } else if (command == "shutdown") {
        bot->shutdown();
    } else if (command == "reconnect") {
        bot->connect();
    } else if (command == "preamble") {
        if (const std::string* preamble = target.param("preamble")) BotOperations::setPreamble(*bot, *preamble);
        // Read back from the bot after any change, so the same command without a parameter simply
        // reports the current preamble.
        reply.body.put("preamble", bot->getPreamble());
    } else if (command == "models") {
        reply.body.put("model", bot->getModel());
        reply.body.put("preamble", bot->getPreamble());
        reply.body.put("models", BotOperations::getAvailableModels(*bot));
        reply.body.put("options", BotOperations::getEditorOptions(*bot));
        reply.body.put("builtInTools", builtInTools());
    } else if (command == "tools") {
        reply.body.put("toolUrls", BotOperations::getToolUrls(*bot));
    } else if (command == "channel") {
        reply.noStore = true;
        try {
            // The name is passed on as a pointer, null when the query has none.
            reply.body.put("channel", BotOperations::getChannelView(*bot, target.param("name")));
        } catch (const UserError& refused) {
            reply.body.put("error", exceptionMessage(refused));
        }
    } else if (command == "notes") {
        notes(*bot, target, reply);
    } else if (command == "enable") {
        bot->setEnabled(true);
    } else if (command == "disable") {
        bot->setEnabled(false);
    }
}

void ApiServlet::notes(Wrenlow& bot, const RequestTarget& target, ApiReply& reply) {
    // Listed before the note is read and outside the try, so the list stays in the reply when
    // reading the named note fails.
    reply.body.put("notes", BotOperations::listNotes(bot));
    const std::string* name = target.param("name");
    if (!name) return;
    reply.body.put("name", *name);
    try {
        reply.body.put("content", BotOperations::readNote(bot, *name));
    } catch (const UserError& refused) {
        reply.body.put("error", exceptionMessage(refused));
    } catch (const IoError& failure) {
        reply.body.put("error", exceptionMessage(failure));
    }
}

}  // namespace wrenlow
