#include "model/ChatGPT.h"

#include "bot/BotExecutor.h"
#include "bot/BotText.h"
#include "bot/ChatLog.h"
#include "bot/Wrenlow.h"
#include "http/HttpClient.h"
#include "json/Reindent.h"
#include "json/Utf8.h"
#include "model/GPTTools.h"
#include "model/ProviderAddresses.h"
#include "model/UsageTracker.h"
#include "shell/Errors.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"

#include <algorithm>
#include <set>

namespace wrenlow {

namespace {

const std::string esc = "\x1b";
const std::string green = esc + "[0;92m";
const std::string yellow = esc + "[0;93m";
const std::string cyan = esc + "[0;96m";
const std::string reset = esc + "[0m";

std::string masterApiKey() {
    return WrenlowMain::settings ? WrenlowMain::settings->optString("openAiKey", "") : std::string();
}

// The body read line by line: "\r\n", "\r" and "\n" each end a line, the
// lines are joined with separator and the last terminator is dropped.
std::string joinLines(std::string_view body, std::string_view separator) {
    std::string joined;
    std::size_t i = 0;
    bool first = true;
    while (i < body.size()) {
        std::size_t end = body.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = body.size();
        if (!first) joined += separator;
        joined.append(body.substr(i, end - i));
        first = false;
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ++end;
        i = end + 1;
    }
    return joined;
}

// joinLines(body, "\n") as valid UTF-8, without copying the usual body (no
// carriage return, valid UTF-8), which may be large.
std::string responseText(std::string body) {
    if (body.find('\r') != std::string::npos) {
        body = joinLines(body, "\n");
    } else if (!body.empty() && body.back() == '\n') {
        body.pop_back();
    }
    if (!json::isValidUtf8(body)) body = json::sanitizeUtf8(body);
    return body;
}

// The bot's statistics observers hear of a recorded response.
void announceStats(const std::string& botId) {
    if (std::shared_ptr<WrenlowMain> main = WrenlowMain::instancePtr())
        if (std::shared_ptr<Wrenlow> bot = main->getBotbyIdentifier(botId)) bot->fireStats();
}

// The bot's own address keys, all that resolving the address reads of its
// settings, without copying the rest.
json::Value addressSettings(const SharedSettings& settings) {
    return settings.read([](const json::Value& bot) {
        json::Value keys = json::Value::object();
        for (std::string_view key : {"responsesApiUrl", "completionsApiUrl"})
            if (const json::Value* found = bot.find(key)) keys.put(std::string(key), *found);
        return keys;
    });
}

ChatMessagePtr replyMessage(const SharedSettings& settings, std::string body) {
    return std::make_shared<ChatMessage>(settings.optString("nickname", ""), std::move(body), ChatMessage::now());
}

}  // namespace

// One queued request, fixed when it is queued. Whatever happens to it (run,
// failed, or dropped with the executor) its future gets a message.
struct ChatGPT::Task {
    std::string botId;
    SharedSettingsPtr settings;
    json::Value input;
    std::shared_ptr<GPTTools> tools;
    std::optional<std::string> user;
    std::promise<ChatMessagePtr> promise;
    bool done = false;
    // Left for finishTask: the ledger holds responses not yet written to its
    // file, and the statistics of the last response are not yet announced.
    bool ledgerUnsaved = false;
    bool statsUnannounced = false;

    void complete(ChatMessagePtr reply) {
        if (done) return;
        done = true;
        promise.set_value(std::move(reply));
    }
    ~Task() {
        try {
            if (!done && settings) complete(replyMessage(*settings, std::string(apologyText)));
        } catch (...) {
            // Out of memory for the apology: the broken promise still ends the wait.
        }
    }
};

ChatGPT::ChatGPT()
    : executor_(std::make_unique<BotExecutor>("ChatGPT Realtime", [](std::exception_ptr failure) {
          ProcessLogs::log(failure);
      })) {}

ChatGPT::~ChatGPT() = default;

void ChatGPT::setResponsesTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read,
                                   std::chrono::milliseconds total) {
    connectTimeoutMs_ = connect.count();
    readTimeoutMs_ = read.count();
    totalTimeoutMs_ = total.count();
}

// ---------------------------------------------------------------------------
// Queuing (callers' threads)

std::shared_future<ChatMessagePtr> ChatGPT::callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                     std::shared_ptr<ChatLog> chatLog,
                                                     std::shared_ptr<GPTTools> tools, ChatMessagePtr trigger) {
    json::Value input = chatLog ? chatLog->getGPTMessages(trigger) : json::Value::array();
    std::optional<std::string> user;
    if (trigger) user = trigger->sender;
    return callChatGPT(botId, std::move(botSettings), std::move(input), std::move(tools), std::move(user));
}

std::shared_future<ChatMessagePtr> ChatGPT::callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                     json::Value input, std::shared_ptr<GPTTools> tools,
                                                     std::optional<std::string> user) {
    auto task = std::make_shared<Task>();
    task->botId = botId;
    task->settings = botSettings ? std::move(botSettings) : std::make_shared<SharedSettings>();
    task->input = std::move(input);
    task->tools = std::move(tools);
    task->user = std::move(user);
    return queue(std::move(task));
}

std::shared_future<ChatMessagePtr> ChatGPT::queue(std::shared_ptr<Task> task) {
    std::shared_future<ChatMessagePtr> result = task->promise.get_future().share();
    executor_->post([this, task] {
        try {
            task->complete(runTask(*task));
        } catch (...) {
            ProcessLogs::log(std::current_exception());
            task->complete(replyMessage(*task->settings, std::string(apologyText)));
        }
        finishTask(*task);
    });
    return result;
}

void ChatGPT::finishTask(const Task& task) {
    try {
        if (task.ledgerUnsaved)
            if (std::shared_ptr<UsageTracker> tracker = WrenlowMain::usageTracker) tracker->saveLedger();
        if (task.statsUnannounced) announceStats(task.botId);
    } catch (...) {
        ProcessLogs::log(std::current_exception());
    }
}

// ---------------------------------------------------------------------------
// The request task (worker thread)

ChatMessagePtr ChatGPT::runTask(Task& task) const {
    std::shared_ptr<UsageTracker> tracker = WrenlowMain::usageTracker;
    if (tracker && task.botId.empty()) throw UserError("A bot identifier is required for usage tracking");

    const SharedSettings& settings = *task.settings;
    std::string url = resolveResponsesApiUrl(addressSettings(settings));
    // The task's own array becomes the growing input; nothing else reads it.
    json::Value input = task.input.isArray() ? std::move(task.input) : json::Value::array();
    json::Value toolDefinitions = task.tools ? task.tools->getToolDefinitions() : json::Value::array();
    bool offerTools = toolDefinitions.isArray() && toolDefinitions.size() > 0;
    std::int64_t limit = std::max<std::int64_t>(1, settings.optLong("maxToolRounds", defaultMaxToolRounds));
    std::string answer;

    for (std::int64_t n = 0; n < limit; ++n) {
        // The growing input and the tool table move into the request and back
        // out after it, rather than being copied for every request.
        // Put member by member: a braced list would copy the input it is given.
        json::Value request = json::Value::object();
        request.put("model", settings.optString("model", defaultModel));
        request.put("input", std::move(input));
        if (task.user) request.put("user", *task.user);
        if (offerTools) {
            request.put("instructions", task.tools->getInstructions());
            request.put("tools", std::move(toolDefinitions));
            request.put("tool_choice", n == limit - 1 ? "none" : "auto");
        }

        json::Value response = postResponse(url, request);
        input = std::move(request["input"]);
        if (offerTools) toolDefinitions = std::move(request["tools"]);

        if (tracker) {
            // Counted now. The last response of the task is written to the
            // ledger file and announced once the bot has its answer; one that
            // tools follow is written before they run (below).
            tracker->recordUnsaved(task.botId, url, response);
            task.ledgerUnsaved = true;
            task.statsUnannounced = true;
        }

        json::Value* found = response.find("output");
        json::Value output = found && found->isArray() ? std::move(*found) : json::Value::array();

        std::string extracted = extractOutputText(output);
        std::string_view text = BotText::trim(extracted);
        if (!text.empty()) {
            if (!answer.empty()) answer += ' ';
            answer.append(text);
        }

        std::vector<const json::Value*> calls;
        for (const json::Value& item : output.asArray()) {
            if (!item.isObject()) continue;
            input.push(item);
            if (item.optString("type") == "function_call") calls.push_back(&item);
        }
        if (calls.empty() || !task.tools) break;
        // Tools run and maybe more requests follow, which may take long or
        // never end (a held request, the process stopped): this response is
        // paid for, so it is on disk and announced before they start.
        if (task.ledgerUnsaved) {
            task.ledgerUnsaved = false;
            tracker->saveLedger();
        }
        if (task.statsUnannounced) {
            task.statsUnannounced = false;
            announceStats(task.botId);
        }

        for (const json::Value* call : calls) {
            std::string name = call->optString("name", "");
            std::string arguments = call->optString("arguments", "{}");
            log(cyan + "Tool call: " + name + " " + arguments + reset);
            std::string result = task.tools->execute(name, arguments);
            log(cyan + "Tool result: " + result + reset);
            input.push(json::Value{{"type", "function_call_output"},
                                   {"call_id", call->optString("call_id", "")},
                                   {"output", result}});
        }
    }
    return replyMessage(settings, cleanResponseText(answer));
}

// ---------------------------------------------------------------------------
// HTTP

json::Value ChatGPT::postResponse(const std::string& url, const json::Value& request) const {
    http::Request post;
    post.method = "POST";
    post.url = url;
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + masterApiKey()}};
    post.connectTimeout = std::chrono::milliseconds(connectTimeoutMs_.load());
    post.readTimeout = std::chrono::milliseconds(readTimeoutMs_.load());
    post.totalTimeout = std::chrono::milliseconds(totalTimeoutMs_.load());
    post.maxBodyBytes = maxReplyBytes;

    post.body = request.dump();
    // Logged once the request has left (or failed to), so that laying it out
    // and writing it does not hold the request back; the entry still comes
    // before the reply's. The logged form is the body's own text laid out, not
    // a second print of the request.
    post.onSent = [&url, &post] {
        log(green + "Sending Payload to " + url + ".." + reset);
        log(json::reindent(post.body));
    };

    http::Response response = sendOnSession(post);
    std::string body = responseText(std::move(response.body));

    log(yellow + "API RESPONSE (HTTP " + std::to_string(response.status) + "):" + reset);
    if (response.status >= 400) {
        log(body);
        throw IoError("Responses API returned HTTP " + std::to_string(response.status) + ": " + body);
    }

    json::Value reply = json::Value::parse(body);
    if (!reply.isObject()) throw JsonError("The Responses API reply is not a JSON object");
    log(reply.pretty());

    const json::Value* error = reply.find("error");
    if (error && error->isObject()) throw IoError("Responses API error: " + error->dump());
    return reply;
}

http::Response ChatGPT::sendOnSession(const http::Request& post) const {
    std::unique_lock lock(sessionMutex_, std::try_to_lock);
    // Another thread's request has the session: this one gets a connection of its own.
    if (!lock) return http::HttpClient::send(post);
    if (!session_) session_ = std::make_unique<http::HttpSession>();
    return session_->send(post);
}

json::Value ChatGPT::fetchModels(const json::Value& botSettings) const {
    std::string url = *resolveApiUrl(botSettings, "modelsApiUrl", std::string(ProviderAddresses::defaultModelsApiUrl));
    http::Request get;
    get.url = url;
    get.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + masterApiKey()}};
    get.connectTimeout = modelsConnectTimeout;
    get.readTimeout = modelsReadTimeout;

    http::Response response = http::HttpClient::send(get);
    if (response.status >= 400)
        throw IoError("Server returned HTTP response code: " + std::to_string(response.status) +
                      " for URL: " + http::HttpClient::redactedUrl(url));
    if (response.body.empty()) throw IoError("No value present");

    json::Value reply = json::Value::parse(json::sanitizeUtf8(joinLines(response.body, "")));
    if (!reply.isObject()) throw JsonError("The models reply is not a JSON object");
    const json::Value* data = reply.find("data");
    json::Value models = json::Value::array();
    if (!data || !data->isArray()) return models;

    std::set<std::string> ids;
    for (const json::Value& entry : data->asArray()) {
        if (!entry.isObject()) continue;
        const json::Value* id = entry.find("id");
        if (!id || id->isNull()) continue;
        ids.insert(entry.optString("id", ""));
    }
    for (const std::string& id : ids) models.push(id);
    return models;
}

json::Value ChatGPT::listModels(const json::Value& botSettings) {
    try {
        return fetchModels(botSettings);
    } catch (...) {
        ProcessLogs::log(std::current_exception());
        return json::Value::array();
    }
}

// ---------------------------------------------------------------------------
// Addresses

std::optional<std::string> ChatGPT::resolveApiUrl(const json::Value& botSettings, std::string_view key,
                                                  std::optional<std::string> fallback) {
    if (botSettings.isObject() && botSettings.has(key)) {
        if (botSettings.get(key).isNull()) return fallback;
        return botSettings.optString(key, "");
    }
    if (!WrenlowMain::settings) return fallback;
    json::Value master = WrenlowMain::settings->get(key);
    if (master.isNull()) return fallback;
    return WrenlowMain::settings->optString(key, "");
}

std::string ChatGPT::resolveResponsesApiUrl(const json::Value& botSettings) {
    std::optional<std::string> responses = resolveApiUrl(botSettings, "responsesApiUrl", std::nullopt);
    if (responses && !BotText::trim(*responses).empty()) return *responses;

    std::optional<std::string> completions = resolveApiUrl(botSettings, "completionsApiUrl", std::nullopt);
    static constexpr std::string_view legacyPath = "/chat/completions";
    if (completions && completions->find(legacyPath) != std::string::npos) {
        std::string converted;
        std::string_view rest = *completions;
        for (std::size_t at; (at = rest.find(legacyPath)) != std::string_view::npos;) {
            converted.append(rest.substr(0, at)).append("/responses");
            rest.remove_prefix(at + legacyPath.size());
        }
        return converted.append(rest);
    }
    return std::string(ProviderAddresses::defaultResponsesApiUrl);
}

void ChatGPT::log(std::string_view text) {
    ProcessLogs::logAppend("openai.log", text);
}

}  // namespace wrenlow
