#pragma once

#include "bot/ChatMessage.h"
#include "json/Value.h"
#include "shell/SharedSettings.h"

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace wrenlow {

class ChatLog;
class GPTTools;

// The one shared client of the model provider. Requests run one after another
// on a single worker thread ("ChatGPT Realtime"), made when the first request is
// queued; constructing the client does no I/O. Virtual so tests can stand in a
// double for it.
class ChatGPT {
public:
    ChatGPT();
    virtual ~ChatGPT();

    // Conversation form: composes the input from the log for this trigger on the
    // caller's thread, queues the request and returns at once. The result is
    // always a message; any failure gives the fixed apology text.
    virtual std::shared_future<ChatMessagePtr> callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                        std::shared_ptr<ChatLog> chatLog,
                                                        std::shared_ptr<GPTTools> tools, ChatMessagePtr trigger);

    // Message-array form: a ready input array; tools and user name optional.
    virtual std::shared_future<ChatMessagePtr> callChatGPT(const std::string& botId, SharedSettingsPtr botSettings,
                                                        json::Value input, std::shared_ptr<GPTTools> tools,
                                                        std::optional<std::string> user);

    // The models listed at the models address of these settings, sorted; [] on
    // any failure (logged). Runs on the caller's thread.
    virtual json::Value listModels(const json::Value& botSettings);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace wrenlow
