// Private lines, greetings for people who join, and invitations.
#include "bot/Wrenlow.h"

#include "bot/BotExecutor.h"
#include "bot/BotText.h"
#include "bot/ChatLog.h"
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/TextUtilities.h"

namespace wrenlow {

namespace {

// One constant for the chat log, the target's log and the line sent, so the three agree.
const char* const refusalText = "I'm sorry, my private message features have been disabled.";

bool isBlank(std::string_view text) {
    return BotText::trim(text).empty();
}

}  // namespace

// :alice!u@h PRIVMSG bot :text
void Wrenlow::onPrivateMessage(irc::Client& source, const PrivateMessageEvent& event) {
    if (!isCurrentClient(source)) return;
    try {
        ++messagesSeen_;
        firePrivateMessage(event);
        fireStats();

        const std::string& nickname = event.sender;
        const std::string& text = event.text;
        json::Value settings = botOptions_->snapshot();
        const json::Value* ignore = settings.has("ignore") ? &settings.get("ignore") : nullptr;
        if (TextUtilities::inJSONArray(ignore, nickname)) return;

        std::string botNickname = getBotNickname();
        std::shared_ptr<ChatLog> chatLog = getChatLog(nickname);
        auto message = std::make_shared<const ChatMessage>(nickname, botNickname, text, ChatMessage::now());
        chatLog->add(message);
        logToTarget(nickname, nickname + ": " + text);

        if (settings.optBoolean("privateMessages", false)) {
            if (!settings.optBoolean("gptEnabled", true)) return;
            std::weak_ptr<Wrenlow> weak = weak_from_this();
            replyExecutor_->post([weak, chatLog, nickname, message] {
                if (auto bot = weak.lock()) bot->runPrivateAnswer(chatLog, nickname, message);
            });
            return;
        }
        if (!sendAnswer(nickname, refusalText)) return;
        chatLog->add(std::make_shared<const ChatMessage>(botNickname, nickname, refusalText, ChatMessage::now()));
        logToTarget(nickname, botNickname + ": " + refusalText);
        ++messagesHandled_;
        fireStats();
    } catch (...) {
        log(std::current_exception());
    }
}

void Wrenlow::runPrivateAnswer(const std::shared_ptr<ChatLog>& chatLog, const std::string& nickname,
                               const ChatMessagePtr& message) {
    try {
        std::shared_ptr<ChatGPT> model = host_->chatGPT();
        if (!model) throw std::logic_error("No model client");
        std::shared_future<ChatMessagePtr> pending =
            model->callChatGPT(botId_, botOptions_, chatLog, makeToolBox(nickname), message);
        // The model client's time limits end every request, and the future
        // always completes, so the wait needs no limit of its own.
        ChatMessagePtr reply = pending.get();
        if (!reply) throw std::runtime_error("No answer from the model for " + nickname);

        ChatMessagePtr answer = spokenAnswer(*reply, nickname);
        if (!isBlank(answer->body)) {
            if (!sendAnswer(nickname, answer->body)) return;
            chatLog->add(answer);
            logToTarget(nickname, answer->sender + ": " + answer->body);
        }
        ++messagesHandled_;
        fireStats();
    } catch (...) {
        log(std::current_exception());
    }
}

// :alice!u@h JOIN #chan
void Wrenlow::onChannelJoin(irc::Client& source, const std::string& nickname, const std::string& channel) {
    if (!isCurrentClient(source)) return;
    try {
        // The bot's own join: a claim left from an earlier stay in the channel must not block a new one.
        if (BotText::lowerCase(nickname) == BotText::lowerCase(source.nickname())) {
            forgetSelfOpClaim(channel);
            return;
        }
        if (nickname.empty() || nickname == getBotNickname()) return;
        std::shared_ptr<ChatLog> chatLog = getChatLog(channel);
        json::Value settings = botOptions_->snapshot();
        // Greeting is off unless asked for, while the model is on unless switched off; both must
        // be on.
        if (!settings.optBoolean("greet", false) || !settings.optBoolean("gptEnabled", true)) return;
        // Built before the task is queued, so the greeting sums up the conversation as it stood at
        // the join, not as it stands when the executor gets to it.
        json::Value request = greetingRequest(settings, chatLog->getConversationalContext(), nickname);
        std::weak_ptr<Wrenlow> weak = weak_from_this();
        replyExecutor_->post([weak, request, chatLog, channel, nickname] {
            if (auto bot = weak.lock()) bot->runGreeting(request, chatLog, channel, nickname);
        });
    } catch (...) {
        // A greeting is a courtesy; a failure here leaves no trace.
    }
}

// Builds the messages for the model: an optional system message, then the user message with the
// conversation and the request.
json::Value Wrenlow::greetingRequest(const json::Value& settings, const std::string& context,
                                     const std::string& nickname) const {
    json::Value request = json::Value::array();
    std::string system(BotText::trim(settings.optString("systemPreamble", "") + "\n\n" + getBotOpsPrompt()));
    // With no preamble and no bot operators only the two line breaks are left, the trim removes
    // them, and the system message is omitted.
    if (!system.empty()) {
        json::Value message = json::Value::object();
        message.put("role", "system");
        message.put("content", system);
        request.push(std::move(message));
    }
    json::Value user = json::Value::object();
    user.put("role", "user");
    user.put("content", "Here is a conversation\n" + context + "\n\nProvide a Greeting for " + nickname +
                            ", who just joined the conversation. As part of the greeting summarize what has been "
                            "said so far, do not use more then 512 characters.");
    request.push(std::move(user));
    return request;
}

void Wrenlow::runGreeting(const json::Value& request, const std::shared_ptr<ChatLog>& chatLog,
                          const std::string& channel, const std::string& nickname) {
    try {
        std::shared_ptr<ChatGPT> model = host_->chatGPT();
        if (!model) throw std::logic_error("No model client");
        std::shared_future<ChatMessagePtr> pending = model->callChatGPT(botId_, botOptions_, request);
        ChatMessagePtr reply = pending.get();
        if (!reply) return;
        ChatMessagePtr answer = spokenAnswer(*reply, std::nullopt);
        if (isBlank(answer->body)) return;

        std::string line = answer->sender + ": " + answer->body;
        if (botOptions_->optBoolean("greetPublic", false)) {
            if (!sendAnswer(channel, answer->body)) return;
            chatLog->add(answer);
            logToTarget(channel, line);
            recordChannelMessage(channel, getBotNickname(), answer->body);
        } else {
            if (!sendAnswer(nickname, answer->body, true)) return;
            chatLog->add(answer);
            logToTarget(nickname, line);
        }
    } catch (...) {
        log(std::current_exception());
    }
}

// :op!u@h INVITE bot #chan
void Wrenlow::onChannelInvite(irc::Client& source, const std::string& channel) {
    if (!isCurrentClient(source)) return;
    try {
        // Invitations are ignored unless the setting is on.
        if (!botOptions_->optBoolean("acceptInvites", false)) return;
        // Joining comes first, so a join that throws leaves the settings unchanged.
        source.join(channel);
        addChannelToSettings(channel);
    } catch (...) {
        // A refused join or a failed save leaves no trace.
    }
}

}  // namespace wrenlow
