/*
 * Turns a bounded queue of recent messages into the item list of a model request. Messages enter
 * at the back through add; readers take a copied vector and work on that, so add can carry on
 * meanwhile. getGPTMessages cuts its copy at the trigger, assembles the system text from preamble,
 * prompt, notes and definitions, then appends the latest messages of the window. The bot is held
 * weakly: methods that need it lock it for the whole call and fall back to defaults or empty text
 * once it is gone.
 */
#include "bot/ChatLog.h"

#include "bot/BotText.h"
#include "bot/ChatMessageFormat.h"
#include "bot/ContextNotes.h"
#include "bot/DefinitionServer.h"
#include "bot/Wrenlow.h"

#include <algorithm>
#include <optional>

namespace wrenlow {

namespace {

constexpr int defaultContextDepth = 5;

// The last depth messages of the list (none for depth 0 or below).
std::vector<ChatMessagePtr> lastMessages(const std::vector<ChatMessagePtr>& messages, int depth) {
    // Must come before the cast: a depth of -1 would become a huge size_t and select the whole
    // list. With 8 messages and depth 5 the result is indexes 3 to 7; with 3 messages it is all
    // three.
    if (depth <= 0) return {};
    std::size_t keep = std::min(messages.size(), static_cast<std::size_t>(depth));
    return {messages.end() - static_cast<std::ptrdiff_t>(keep), messages.end()};
}

}  // namespace

ChatLog::ChatLog(std::weak_ptr<Wrenlow> bot) : bot_(std::move(bot)) {}

std::shared_ptr<Wrenlow> ChatLog::owner() const {
    return bot_.lock();
}

void ChatLog::add(ChatMessagePtr message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    while (messages_.size() > maxMessages) messages_.pop_front();
}

std::vector<ChatMessagePtr> ChatLog::getMessages() const {
    std::lock_guard lock(mutex_);
    // Copies the shared pointers, not the messages, so a caller's copy keeps a message alive after
    // add has dropped it.
    return {messages_.begin(), messages_.end()};
}

ChatMessagePtr ChatLog::getLastMessage() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? nullptr : messages_.back();
}

std::string ChatLog::getConversationalContext() const {
    std::vector<ChatMessagePtr> messages = getMessages();
    std::shared_ptr<Wrenlow> bot = owner();
    int depth = bot ? bot->getBotOptions()->optInt("contextDepth", defaultContextDepth) : defaultContextDepth;
    std::string text;
    for (const ChatMessagePtr& message : lastMessages(messages, depth)) {
        if (!text.empty()) text += '\n';
        text += message->sender + " said \"" + message->body + "\"";
    }
    return text;
}

std::vector<ChatMessagePtr> ChatLog::windowUpTo(const std::vector<ChatMessagePtr>& messages,
                                                const ChatMessagePtr& trigger) {
    auto found = std::find(messages.begin(), messages.end(), trigger);
    // Newer messages may have pushed the trigger out while its answer was waiting.
    if (found == messages.end()) return {trigger};
    // The + 1 keeps the trigger itself; lines that arrived after it stay out of the answer.
    return {messages.begin(), found + 1};
}

namespace {

// The settings a model input is built from, read in one look rather than by
// copying the whole settings object.
struct InputSettings {
    std::string preamble;
    // Unset means the setting is absent, and getGPTMessages then skips gathering keywords
    // altogether.
    std::optional<std::string> definitionServer;
    std::string nickname;
    int contextDepth = defaultContextDepth;

    // Copies the values out, so nothing refers to the settings object after the read ends. An
    // empty object yields the defaults, which serves the case of a bot that is gone.
    static InputSettings from(const json::Value& settings) {
        InputSettings read;
        read.preamble = settings.optString("systemPreamble", "");
        if (settings.has("definitionServer")) read.definitionServer = settings.optString("definitionServer", "");
        read.nickname = settings.optString("nickname", "");
        read.contextDepth = settings.optInt("contextDepth", defaultContextDepth);
        return read;
    }
};

}  // namespace

json::Value ChatLog::getGPTMessages(const ChatMessagePtr& trigger) const {
    std::vector<ChatMessagePtr> window = windowUpTo(getMessages(), trigger);
    std::shared_ptr<Wrenlow> bot = owner();
    InputSettings settings = bot ? bot->getBotOptions()->read(InputSettings::from)
                                 : InputSettings::from(json::Value::object());

    std::string preamble = std::move(settings.preamble);
    std::string botOps = bot ? bot->getBotOpsPrompt() : std::string();
    if (!botOps.empty()) preamble += "\n\n" + botOps;
    std::string system = preamble + "\n\n" + (bot ? ContextNotes::forMessage(*bot, *trigger) : std::string());

    if (settings.definitionServer) {
        // Keywords come from the whole window, up to 255 messages, not just the contextDepth ones
        // sent to the model.
        std::string keywords;
        for (const ChatMessagePtr& message : window) {
            if (!keywords.empty()) keywords += ' ';
            keywords += message->body;
        }
        system += DefinitionServer::definitionsFor(*settings.definitionServer, BotText::lowerCase(keywords));
    }

    json::Value items = json::Value::array();
    json::Value systemItem = json::Value::object();
    systemItem.put("role", "system");
    systemItem.put("content", std::move(system));
    items.push(std::move(systemItem));
    // The depth is applied after the cut at the trigger, so the trigger is the last message sent
    // for any depth of 1 or more. A sender must equal the nickname exactly, case included, to
    // count as the assistant.
    const std::string& nickname = settings.nickname;
    for (const ChatMessagePtr& message : lastMessages(window, settings.contextDepth))
        items.push(ChatMessageFormat::toGPTMessage(*message, message->sender == nickname ? "assistant" : "user"));
    items.push(json::Value{{"role", "user"}, {"content", "respond as " + nickname + ":"}});
    return items;
}

std::string ChatLog::getPreambleFromContextServer(const std::string& keywordText) const {
    std::shared_ptr<Wrenlow> bot = owner();
    if (!bot) return {};
    if (!bot->getBotOptions()->has("definitionServer")) return {};
    return DefinitionServer::definitionsFor(bot->getBotOptions()->optString("definitionServer", ""), keywordText);
}

}  // namespace wrenlow
