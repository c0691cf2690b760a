#include "bot/Wrenlow.h"

#include "shell/Errors.h"

namespace wrenlow {

void Wrenlow::connect() {
    {
        std::lock_guard lock(nicknameMutex_);
        botNickname_ = botOptions_->optString("nickname", botId_);
    }
    if (!botOptions_->has("server")) {
        host_->openBotEditor(shared_from_this());
        return;
    }
    setStatus(Status::Error);
    fireStats();
    log("Connect Failure - ", std::make_exception_ptr(IoError("IRC client not available")));
}

void Wrenlow::shutdown() {
    running_ = false;
}

void Wrenlow::setEnabled(bool enabled) {
    botOptions_->put("enabled", enabled);
    if (enabled)
        connect();
    else
        setStatus(Status::Disconnected);
    fireStats();
    host_->saveSettings();
}

void Wrenlow::accept(std::exception_ptr error) {
    ++errorCount_;
    fireStats();
    log(error);
}

json::Value Wrenlow::joinedChannels() const {
    return json::Value::array();
}

void Wrenlow::onChannelMessage(const std::shared_ptr<irc::Client>&, const ChannelMessageEvent&) {}
void Wrenlow::replyToChannel(const std::string&, const std::shared_ptr<ChatLog>&, const ChatMessagePtr&, bool) {}
void Wrenlow::answerOpenQuestion(const std::string&, const std::shared_ptr<ChatLog>&, const ChatMessagePtr&) {}
bool Wrenlow::isCoolingDown(const std::string&) const { return false; }
bool Wrenlow::bodyMentionsBot(std::string_view) const { return false; }

}  // namespace wrenlow
