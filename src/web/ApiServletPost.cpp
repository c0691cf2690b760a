// The HTTP API's POST routes: master settings and pricing, importing and
// launching bots, and the per-bot changes the pages make. Each route sets its
// reply headers first, then does its work; the failures a route expects
// become {"error": message}, anything else "Unable to complete the bot
// command." on top of what the reply holds by then.
#include "web/ApiServlet.h"

#include "bot/ChannelNames.h"
#include "bot/Wrenlow.h"
#include "model/OpenAIPriceUpdater.h"
#include "model/UsageTracker.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"
#include "shell/WrenlowMain.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <iostream>
#include <memory>

namespace wrenlow {

namespace {

constexpr std::string_view botPrefix = "/bot/";
constexpr const char* unableToComplete = "Unable to complete the bot command.";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Changes only A to Z and ignores the locale; other bytes, those of UTF-8 sequences included, pass
// through unchanged.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The charset parameter of a Content-Type header ("application/json;
// charset=ISO-8859-1"), unquoted; empty when it names none.
std::string declaredCharset(std::string_view contentType) {
    // Starts at the first semicolon, so the media type before it is never taken for a parameter.
    // The first parameter named charset decides, even if its value is empty.
    for (std::size_t at = contentType.find(';'); at != std::string_view::npos; at = contentType.find(';', at + 1)) {
        // For the last parameter the inner find gives npos and the computed length is far too
        // large; substr cuts it down to what is left of the header.
        std::string_view parameter = contentType.substr(at + 1, contentType.find(';', at + 1) - at - 1);
        const std::size_t equals = parameter.find('=');
        // The name is trimmed and compared without regard to case, so " Charset = x" is
        // recognised.
        if (equals == std::string_view::npos || lowerAscii(TextRules::trim(parameter.substr(0, equals))) != "charset")
            continue;
        std::string value = TextRules::trim(parameter.substr(equals + 1));
        // The length test keeps a lone quote character from serving as both the opening and the
        // closing quote.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

// The body's bytes as UTF-8 text. IoError for a character set the converter
// does not know or bytes it cannot read.
std::string decodeBody(const std::string& bytes, const std::optional<std::string>& contentType) {
    const std::string charset = contentType ? declaredCharset(*contentType) : std::string();
    const std::string lower = lowerAscii(charset);
    // UTF-8 bytes, also the default when no charset is declared, are returned unchanged without
    // passing through the converter.
    if (charset.empty() || lower == "utf-8" || lower == "utf8") return bytes;
    // ICU calls take this status in and do nothing once it holds a failure, so it has to start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // The unique_ptr closes the converter on every way out, the throws below included.
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset.c_str(), &status), ucnv_close);
    if (U_FAILURE(status) || !converter) throw IoError("Unsupported character set in the request: " + charset);
    // By default ICU puts a substitute character in place of bytes it cannot convert. The stop
    // callback turns them into a failure status instead, which the check after the conversion
    // needs.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status)) throw IoError("The request body is not valid " + charset);
    std::string utf8;
    return text.toUTF8String(utf8);
}

// The nickname rule of the operator action: [^\s,\x00-\x1f:!@#&+]+.
bool isNickname(std::string_view nickname) {
    if (nickname.empty()) return false;
    for (char c : nickname) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast to unsigned makes bytes from 0x80 up large instead of possibly negative, so
        // non-ASCII nicknames pass. The limit 0x20 covers the control characters and the space in
        // one test.
        if (byte <= 0x20 || std::string_view(",:!@#&+").find(c) != std::string_view::npos) return false;
    }
    return true;
}

// A required text key: a number or an object is refused rather than stored as
// its JSON text; null reads as the empty text, as text fields do.
bool isTextOrNull(const json::Value& value) { return value.isString() || value.isNull(); }

// Used for failures a route expects: the message goes to the log and to the client, and the status
// stays 200, so "error" is the client's only sign.
void logged(const std::exception& failure, ApiReply& reply) {
    WrenlowMain::log(failure);
    reply.body.put("error", exceptionMessage(failure));
}

// "/master/" and "/bots/import/" answer with settings; no cache keeps them.
void settingsReply(ApiReply& reply) {
    reply.contentType = "application/json";
    reply.noStore = true;
}

}  // namespace

json::Value ApiServlet::parseBody(const ApiRequest& request) {
    // Decoding comes before the line breaks are dropped, because in a character set such as UTF-16
    // a byte equal to a line feed can be half of another character.
    const std::string text = decodeBody(request.body, request.contentType);
    std::string joined;
    joined.reserve(text.size());
    // Raw line breaks go even inside a JSON string: "x", a line feed and "y" become "xy". An
    // escaped \n is a backslash and a letter and survives.
    for (char c : text)
        if (c != '\n' && c != '\r') joined.push_back(c);
    json::Value parsed = json::Value::parse(joined);
    // An array or a bare value may be valid JSON, but the routes look up named keys, so anything
    // except an object is refused here.
    if (!parsed.isObject()) throw JsonError("A JSONObject text must begin with '{'");
    return parsed;
}

json::Value ApiServlet::postBody(const ApiRequest& request) {
    try {
        return parseBody(request);
    } catch (const std::exception& failure) {
        std::cerr << "API request body ignored: " << exceptionReport(failure) << std::endl;
    }
    // The request goes on with no keys. It can still pass the password check through the header,
    // and the route then treats its fields as missing.
    return json::Value::object();
}

void ApiServlet::readBody(ApiRequest& request) {
    if (request.method != "POST" || request.jsonBody || passwordWithoutBody(request) == false) return;
    request.jsonBody = postBody(request);
}

ApiReply ApiServlet::doPost(const ApiRequest& request) {
    // A wrong header refuses the request before its body costs anything.
    if (passwordWithoutBody(request) == false) return passwordRefusal();
    json::Value parsedHere;
    const json::Value& body = request.jsonBody ? *request.jsonBody : (parsedHere = postBody(request));
    if (!isAuthenticated(request, &body)) return passwordRefusal();
    ApiReply reply;
    reply.passwordAccepted = true;
    if (!request.routePath) {
        reply.body.put("error", unableToComplete);
        return reply;
    }
    const std::string& routePath = *request.routePath;
    try {
        if (routePath == "/master/") masterAction(body, reply);
        else if (routePath == "/bots/import/") importBot(body, reply);
        else if (routePath == "/bots/add/") launchBot(body, reply);
        else if (startsWith(routePath, botPrefix)) postBotRoute(routePath, body, reply);
    } catch (...) {
        printFailure("POST " + routePath);
        reply.body.put("error", unableToComplete);
    }
    return reply;
}

// {"action": "save" | "saveApiUrls" | "previewPricing" | "applyPricing", ...}
void ApiServlet::masterAction(const json::Value& body, ApiReply& reply) {
    settingsReply(reply);
    const std::string action = body.optString("action");
    try {
        if (action == "save") {
            WrenlowMain::instance().updateOpenAiKey(body.getString("openAiKey"));
            // Reached only when the update did not throw, so true is never reported for a key that
            // was refused.
            reply.body.put("hasOpenAiKey", true);   // never the key itself
        } else if (action == "saveApiUrls") {
            // The result is dropped: the call is there for its check that "apiUrls" is an object,
            // made before the update is attempted.
            body.getObject("apiUrls");
            WrenlowMain::instance().updateApiUrls(body.get("apiUrls"));
            // Read back from the settings instead of echoing the request, so the client sees what
            // is in force after the update.
            reply.body.put("apiUrls", BotEditorOptions::apiUrls(WrenlowMain::settings->snapshot()));
        } else if (action == "previewPricing") {
            // Tested before the download, so no request goes out when there is no tracker to
            // compare the prices with.
            if (!WrenlowMain::usageTracker) throw IoError("The usage tracker is not running");
            // Blocks this request's thread for as long as the download takes.
            const json::Value proposal = OpenAIPriceUpdater::fetch();
            reply.body.put("preview", WrenlowMain::usageTracker->previewPrices(proposal));
        } else if (action == "applyPricing") {
            // The client names what to apply by a token and sends no prices; applyPrices receives
            // nothing else.
            const std::string token = body.getString("token");
            if (!WrenlowMain::usageTracker) throw IoError("The usage tracker is not running");
            reply.body.put("pricing", WrenlowMain::usageTracker->applyPrices(token));
        } else {
            // Raised as a UserError so that an unknown action is logged and answered the same way
            // as a refused one.
            throw UserError("Invalid master configuration action.");
        }
    } catch (const IoError& failure) {
        logged(failure, reply);
    } catch (const UserError& failure) {
        logged(failure, reply);
    } catch (const JsonError& failure) {
        logged(failure, reply);
    }
}

// {"id", "botOptions"}: a configuration exported earlier, imported disabled.
void ApiServlet::importBot(const json::Value& body, ApiReply& reply) {
    settingsReply(reply);
    try {
        const std::string botId = body.getString("id");
        // Called for its type check alone; a value of the wrong kind ends the import before the
        // registry is asked to create a bot.
        body.getObject("botOptions");
        std::shared_ptr<Wrenlow> bot = WrenlowMain::instance().importBot(botId, body.get("botOptions"));
        // Keys are added only once the import has succeeded, so a refused import answers with
        // "error" and no "bot".
        reply.body.put("id", botId);
        reply.body.put("bot", bot->toJSONObject());
    } catch (const UserError& failure) {
        logged(failure, reply);
    } catch (const IoError& failure) {
        logged(failure, reply);
    } catch (const JsonError& failure) {
        logged(failure, reply);
    }
}

// {"id", "botOptions", "editor"}: the launch page's options go through the
// editor's validation first; any other caller's are launched as sent.
void ApiServlet::launchBot(const json::Value& body, ApiReply& reply) {
    // A request without one of the two keys launches nothing and gets an empty object, with no
    // error.
    if (!body.has("id") || !body.has("botOptions")) return;
    // This check stands outside the try: its failure travels up to doPost, which prints it and
    // answers with the general message.
    body.getObject("botOptions");
    json::Value options = body.get("botOptions");
    if (body.optBoolean("editor")) {
        try {
            // Without "systemPreamble" the set has no preamble, which the
            // validation refuses in its own words.
            json::Value changeSet = options;
            // The validation knows the preamble as "preamble", while a launch sends
            // "systemPreamble". Only the latter counts: with "preamble" as "a" and
            // "systemPreamble" as "b", the set is checked with "b".
            if (const json::Value* preamble = options.find("systemPreamble")) changeSet.put("preamble", *preamble);
            else changeSet.remove("preamble");
            json::Value cleaned = Wrenlow::validateEditorUpdate(changeSet);
            json::Value kept = json::Value::object();
            // Members the validation returns as null are left out, so a result of {"x": 1, "y":
            // null} launches the bot with {"x": 1}.
            for (const auto& member : cleaned.asObject())
                if (!member.value.isNull()) kept.put(member.key, member.value);
            // Replaced only when validation and filtering are complete. Each handler below
            // returns, so an editor launch never continues with the options as they were sent.
            options = std::move(kept);
        } catch (const UserError& failure) {
            return logged(failure, reply);
        } catch (const ArithmeticError& failure) {
            return logged(failure, reply);
        } catch (const JsonError& failure) {
            return logged(failure, reply);
        }
    }
    // Failures of the launch itself are not caught here, for editor requests either; the client
    // gets doPost's general message and the details go to standard error.
    std::shared_ptr<Wrenlow> bot = WrenlowMain::instance().launchBot(body.getString("id"), std::move(options));
    reply.body.put("bot", bot->toJSONObject());
}

void ApiServlet::postBotRoute(const std::string& routePath, const json::Value& body, ApiReply& reply) {
    const std::vector<std::string> pieces = botPieces(routePath);
    if (pieces.empty()) return;
    std::shared_ptr<Wrenlow> bot = findBot(pieces[0]);
    if (!bot) return;
    // Taken before the command runs, so "bot" shows the earlier state; new values arrive under
    // keys of their own, such as "model" or "options".
    reply.body.put("bot", bot->toJSONObject());
    // The command gets a plain reference; the shared_ptr in this function keeps the bot alive
    // until it returns.
    if (pieces.size() > 1) postBotCommand(*bot, pieces[1], body, reply);
}

void ApiServlet::postBotCommand(Wrenlow& bot, const std::string& command, const json::Value& body, ApiReply& reply) {
    if (command == "settings") {
        try {
            // The body is passed whole, so it may still contain "apiPassword" when the client
            // signed in that way. If the update throws, none of the three keys below is added.
            bot.updateEditorOptions(body);
            reply.body.put("preamble", bot.getPreamble());
            reply.body.put("model", bot.getModel());
            reply.body.put("options", bot.getEditorOptions());
        } catch (const IoError& failure) {
            logged(failure, reply);
        } catch (const UserError& failure) {
            logged(failure, reply);
        } catch (const JsonError& failure) {
            logged(failure, reply);
        }
    } else if (command == "preamble") {
        postPreamble(bot, body, reply);
    } else if (command == "model") {
        const json::Value* model = body.find("model");
        if (!model) return;
        // A number or an object is refused here, while null goes on and is read as text by
        // optString.
        if (!isTextOrNull(*model)) {
            reply.body.put("error", "Select a model.");
            return;
        }
        bot.setModel(body.optString("model"));
        // Read back from the bot, so the reply shows the model it holds after the change.
        reply.body.put("model", bot.getModel());
    } else if (command == "tools") {
        postTools(bot, body, reply);
    } else if (command == "notes") {
        postNotes(bot, body, reply);
    } else if (command == "channels") {
        postChannels(bot, body, reply);
    }
}

// {"preamble", "model"?}: a preamble that is no text (null reads as empty), or
// a model sent blank or as anything but text, changes nothing at all.
void ApiServlet::postPreamble(Wrenlow& bot, const json::Value& body, ApiReply& reply) {
    const json::Value* preamble = body.find("preamble");
    // Without "preamble" nothing happens, even if a "model" was sent.
    if (!preamble) return;
    const json::Value* model = body.find("model");
    auto refuse = [&](const char* message) { reply.body.put("error", message); };
    if (!isTextOrNull(*preamble)) return refuse("System preamble must be text.");
    // Both values are checked before the first setter runs, so a bad model cannot leave a new
    // preamble behind. A null model is refused here, unlike in the "model" command.
    if (model && (!model->isString() || TextRules::trim(model->asString()).empty())) return refuse("Select a model.");
    bot.setPreamble(body.optString("preamble"));
    if (model) bot.setModel(model->asString());
    // Saved once, after both changes, so the preamble and the model are stored together.
    WrenlowMain::instance().saveSettings();
    reply.body.put("preamble", bot.getPreamble());
    reply.body.put("model", bot.getModel());
}

// {"toolUrls": [...]}: entries that fail validation are dropped, and said so.
void ApiServlet::postTools(Wrenlow& bot, const json::Value& body, ApiReply& reply) {
    const json::Value* sent = body.find("toolUrls");
    if (!sent || !sent->isArray()) {
        reply.body.put("error", "Missing toolUrls.");
        return;
    }
    bot.setToolUrls(*sent);
    // The stored list is read back because it can be shorter than the one sent. With three entries
    // sent and two stored, the sizes differ and the warning is added; with equal sizes there is
    // none.
    const json::Value stored = bot.getToolUrls();
    reply.body.put("toolUrls", stored);
    if (stored.size() < sent->size())
        reply.body.put("warning", "Entries without a purpose or an http(s) URL were not saved.");
}

// {"action": "save" | "delete", "name", "content"}; the list follows in every case.
void ApiServlet::postNotes(Wrenlow& bot, const json::Value& body, ApiReply& reply) {
    const std::string action = body.optString("action");
    // The name is trimmed, so blanks around it do not make a different note; the content is saved
    // as sent.
    const std::string name = TextRules::trim(body.optString("name"));
    try {
        if (action == "save") {
            bot.saveNote(name, body.optString("content"));
            // Written after the save, so a refused or failed save, which throws, leaves no entry
            // in the log.
            bot.logAppend("tools.log", "(DASHBOARD SAVE NOTE) " + name);
        } else if (action == "delete") {
            bot.deleteNote(name);
            bot.logAppend("tools.log", "(DASHBOARD DELETE NOTE) " + name);
        } else {
            reply.body.put("error", "Invalid notes action.");
        }
    } catch (const UserError& refused) {
        reply.body.put("error", exceptionMessage(refused));
    } catch (const IoError& failure) {
        reply.body.put("error", exceptionMessage(failure));
    }
    // Listed after the action, so a saved note is included and a deleted one is gone; the GET
    // route, which changes nothing, lists first.
    reply.body.put("notes", bot.listNotes());
}

// {"action": "join" | "part" | "op", "channel", "nickname"}: the first refusal ends it.
void ApiServlet::postChannels(Wrenlow& bot, const json::Value& body, ApiReply& reply) {
    const std::string action = body.optString("action");
    const std::string channel = TextRules::trim(body.optString("channel"));
    auto refuse = [&](std::string message) { reply.body.put("error", std::move(message)); };
    // The checks run from the request to the bot: action, channel name, then connection. Each
    // refusal returns at once, so a later check can rely on the earlier ones.
    if (action != "join" && action != "part" && action != "op") return refuse("Invalid channel action.");
    if (!isChannelTarget(channel)) return refuse("Enter a channel name such as #lobby.");
    if (bot.getStatus() != Wrenlow::Status::Connected) return refuse("The bot is not connected.");
    // Joining and parting add nothing to the reply; success shows as the absence of "error".
    if (action == "join") return bot.joinChannel(channel);
    if (action == "part") return bot.partChannel(channel);

    // The nickname is read only for "op", so the other two actions work without one.
    const std::string nickname = TextRules::trim(body.optString("nickname"));
    if (!isNickname(nickname)) return refuse("Enter a valid nickname.");
    // The bot must itself be an operator in the channel before it tries to make someone else one.
    if (!bot.botIsOp(channel)) return refuse(bot.getBotNickname() + " is not an operator in " + channel + ".");
    // A false result is reported as the nickname not being in the channel, and the log line below
    // is then skipped, so the log names only grants that giveOp accepted.
    if (!bot.giveOp(channel, nickname)) return refuse(nickname + " is not in " + channel + ".");
    bot.logAppend("tools.log", "(DASHBOARD SET OPERATOR) " + nickname + " in " + channel);
}

}  // namespace wrenlow
