#pragma once

#include "bot/ChatMessage.h"
#include "json/Value.h"
#include "shell/SharedSettings.h"

#include <atomic>
#include <cstddef>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

namespace http {
class HttpSession;
struct Request;
struct Response;
}

class BotExecutor;
class ChatLog;
class GPTTools;

// The one shared client of the model provider. Requests run one after another
// on a single worker thread ("ChatGPT Realtime"), made when the first request is
// queued; constructing the client does no I/O. Virtual so tests can stand in a
// double for it.
//
// A request task reads the bot's settings live, posts to the Responses
// endpoint, runs the model's function calls through its tool box for up to
// "maxToolRounds" requests, records each response's usage and gives back the
// cleaned answer. All traffic goes to "openai.log" (never the API key).
class ChatGPT {
public:
    // The reply body after any failure of a request task.
    static constexpr std::string_view apologyText =
        "I'm sorry, I'm having trouble thinking right now. Give me a few minutes and try again.";
    // Inserted after every "OpenAI" of an answer.
    static constexpr std::string_view homePageUrl = "https://github.com/wrenlow/wrenlow";
    static constexpr std::string_view defaultModel = "gpt-3.5-turbo";
    static constexpr int defaultMaxToolRounds = 5;

    // The provider may take long to think, but one silent connection must not
    // hold the one worker (and so every bot) for good.
    static constexpr std::chrono::milliseconds defaultConnectTimeout{30000};
    static constexpr std::chrono::milliseconds defaultReadTimeout{300000};
    // Bytes that keep trickling in never trip the silence limit, so a request
    // also ends after this long in all. Twice the silence limit leaves a slow
    // model writing a long answer room to finish.
    static constexpr std::chrono::milliseconds defaultTotalTimeout{600000};
    // A reply body that never ends must not take the process's memory with it.
    // Real replies are a few kilobytes, a few hundred with a long conversation.
    static constexpr std::size_t maxReplyBytes = 32 * 1024 * 1024;
    // The model list is asked for while someone waits at a screen.
    static constexpr std::chrono::milliseconds modelsConnectTimeout{10000};
    static constexpr std::chrono::milliseconds modelsReadTimeout{15000};

    ChatGPT();
    virtual ~ChatGPT();

    ChatGPT(const ChatGPT&) = delete;
    ChatGPT& operator=(const ChatGPT&) = delete;

    // Conversation form: composes the input from the log for this trigger on the
    // caller's thread, queues the request and returns at once. The result is
    // always a message; any failure gives the fixed apology text. The user name
    // is the trigger's sender.
    virtual std::shared_future<ChatMessagePtr> callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                        std::shared_ptr<ChatLog> chatLog,
                                                        std::shared_ptr<GPTTools> tools, ChatMessagePtr trigger);

    // Message-array form: a ready input array; tools and user name optional.
    virtual std::shared_future<ChatMessagePtr> callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                        json::Value input, std::shared_ptr<GPTTools> tools,
                                                        std::optional<std::string> user);

    // Greeting form: no tool box, no user name.
    std::shared_future<ChatMessagePtr> callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                json::Value input) {
        return callChatGPT(botId, std::move(botSettings), std::move(input), nullptr, std::nullopt);
    }

    // The model identifiers at the models address of these settings, distinct
    // and sorted by character codes. Raises on any failure. Caller's thread.
    json::Value fetchModels(const json::Value& botSettings) const;

    // fetchModels, or [] on any failure (logged to "exceptions.log").
    virtual json::Value listModels(const json::Value& botSettings);

    // One POST of a request object to the Responses endpoint: the parsed reply,
    // or IoError "Responses API returned HTTP <status>: <body>" / "Responses
    // API error: <error object>", or the JSON reader's error. Logs the traffic.
    json::Value postResponse(const std::string& url, const json::Value& request) const;

    // The bot's own key (whatever its value, JSON null giving the fallback)
    // hides the master's key of that name; the master's, or the fallback.
    static std::optional<std::string> resolveApiUrl(const json::Value& botSettings, std::string_view key,
                                                    std::optional<std::string> fallback);
    // The non-blank "responsesApiUrl", else a "completionsApiUrl" naming
    // "/chat/completions" turned into its "/responses" address, else the default.
    static std::string resolveResponsesApiUrl(const json::Value& botSettings);

    // The "output_text" parts of the "message" items of a reply's output, joined by blanks.
    static std::string extractOutputText(const json::Value& output);
    // The answer as it goes to the bot: one line, trimmed, without a "GREETING: "
    // label, surrounding quotes or the model's disclaimers.
    static std::string cleanResponseText(std::string_view text);

    // One line (or a block continuing on following lines) in "openai.log".
    static void log(std::string_view text);

    // Time limits of the Responses request; tests shorten them.
    void setResponsesTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read,
                              std::chrono::milliseconds total = defaultTotalTimeout);

private:
    struct Task;

    // The whole request task on the worker thread; throws on failure. The
    // bookkeeping of the task's last response (the ledger file, the
    // statistics notice) waits until the bot has its answer and is left in
    // the task for finishTask; every earlier response is on disk before the
    // tools it asked for run.
    ChatMessagePtr runTask(Task& task) const;
    // After the answer went out: saves the ledger and announces the statistics.
    static void finishTask(const Task& task);
    std::shared_future<ChatMessagePtr> queue(std::shared_ptr<Task> task);
    // One request over the kept connections.
    http::Response sendOnSession(const http::Request& post) const;

    std::atomic<std::chrono::milliseconds::rep> connectTimeoutMs_{defaultConnectTimeout.count()};
    std::atomic<std::chrono::milliseconds::rep> readTimeoutMs_{defaultReadTimeout.count()};
    std::atomic<std::chrono::milliseconds::rep> totalTimeoutMs_{defaultTotalTimeout.count()};
    // The worker's connections to the provider, kept open between requests.
    // Locked because postResponse may also be called off the worker.
    mutable std::mutex sessionMutex_;
    mutable std::unique_ptr<http::HttpSession> session_;
    // Last: its destruction waits for the running task, which uses the members above.
    std::unique_ptr<BotExecutor> executor_;
};

}  // namespace wrenlow
