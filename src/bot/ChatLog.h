#pragma once

#include "bot/ChatMessage.h"
#include "json/Value.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenlow {

class Wrenlow;

// The short-term memory of one conversation target (a channel or a nickname)
// of one bot: its 255 most recent messages, held in memory only. Builds the
// input of a model request from them. Every operation may be called from any
// thread; the log's own lock is held only while the list is read or changed,
// never across settings reads or network traffic.
class ChatLog {
public:
    static constexpr std::size_t maxMessages = 255;

    explicit ChatLog(std::weak_ptr<Wrenlow> bot);

    // Appends; the oldest message leaves when there would be more than 255.
    void add(ChatMessagePtr message);
    // A copy of the list, oldest first.
    std::vector<ChatMessagePtr> getMessages() const;
    // The newest message, or null.
    ChatMessagePtr getLastMessage() const;
    // The last "contextDepth" messages as lines of nickname said "body".
    std::string getConversationalContext() const;
    // The model input for an answer to the trigger: the system item, the recent
    // conversation up to the trigger, and the closing "respond as" item. May ask
    // the bot's definition server (on the calling thread, time-limited).
    json::Value getGPTMessages(const ChatMessagePtr& trigger) const;
    // The definitions text for these words from the "definitionServer", or "".
    std::string getPreambleFromContextServer(const std::string& keywordText) const;

    // The window of messages up to and including the trigger, found by identity;
    // the trigger alone when the list no longer holds it.
    static std::vector<ChatMessagePtr> windowUpTo(const std::vector<ChatMessagePtr>& messages,
                                                  const ChatMessagePtr& trigger);

private:
    std::shared_ptr<Wrenlow> owner() const;

    std::weak_ptr<Wrenlow> bot_;
    mutable std::mutex mutex_;
    std::deque<ChatMessagePtr> messages_;
};

}  // namespace wrenlow
