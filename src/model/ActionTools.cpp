// The IRC action tools: private messages, notices, /me actions, kicks and
// topics. Texts from the model lose their control characters before they go
// to IRC (no CTCP or formatting injection); targets are left to the IRC
// library, which refuses anything that would change the command.
#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "irc/Client.h"
#include "model/GPTTools.h"
#include "shell/Errors.h"

namespace wrenlow {

namespace {

// A required text argument in the form it may take on IRC.
std::string requireIrcText(const json::Value& arguments, std::string_view key) {
    std::string text = BotText::removeControlCharacters(GPTTools::requireArg(arguments, key));
    if (BotText::trim(text).empty()) throw UserError("missing required argument '" + std::string(key) + "'");
    return text;
}

const std::string selfTargetRefusal = "error: the bot cannot send messages to itself";

}  // namespace

bool GPTTools::isOwnNickname(std::string_view nickname) const {
    if (!bot_) return false;
    if (equalsIgnoreCase(nickname, bot_->getBotNickname())) return true;
    // The server may have given the bot another nickname than the configured one.
    std::shared_ptr<irc::Client> connection = bot_->getClient();
    return connection && equalsIgnoreCase(nickname, connection->nickname());
}

std::string GPTTools::sendPrivateMessage(const json::Value& arguments) {
    std::string nick = requireArg(arguments, "nickname");
    std::string message = requireIrcText(arguments, "message");
    if (isChannelName(nick)) return "error: send_private_message requires a nickname, not a channel";
    if (isOwnNickname(nick)) return selfTargetRefusal;
    requireTaken(client()->sendMultiLineMessage(nick, message));
    record(nick, message, message);
    return "private message sent to " + nick;
}

std::string GPTTools::sendNotice(const json::Value& arguments) {
    std::string target = optTarget(arguments);
    std::string message = requireIrcText(arguments, "message");
    if (isOwnNickname(target)) return selfTargetRefusal;
    requireTaken(client()->sendMultiLineNotice(target, message));
    record(target, "(NOTICE) " + message, "(notice) " + message);
    return "notice sent to " + target;
}

std::string GPTTools::sendAction(const json::Value& arguments) {
    std::string target = optTarget(arguments);
    std::string action = requireIrcText(arguments, "action");
    if (isOwnNickname(target)) return selfTargetRefusal;
    requireTaken(client()->sendAction(target, action));
    record(target, "* " + action, "/me " + action);
    return "action performed in " + target;
}

std::string GPTTools::kickUser(const json::Value& arguments) {
    std::string nick = requireArg(arguments, "nickname");
    std::string reason = BotText::removeControlCharacters(optArg(arguments, "reason"));
    if (bot_ && equalsIgnoreCase(nick, bot_->getBotNickname())) return "error: the bot cannot kick itself";
    if (isBotOp(nick)) return "error: " + nick + " is a protected bot operator and cannot be kicked";
    irc::Channel channel = currentChannel();
    const irc::Member* member = channel.member(nick);
    if (!member) return "error: " + nick + " is not in " + target_;
    if (reason.empty())
        requireTaken(client()->kick(channel.name, member->nick));
    else
        requireTaken(client()->kick(channel.name, member->nick, reason));
    record(target_, "(KICK) " + nick + (reason.empty() ? "" : " - " + reason),
           "/kick " + nick + (reason.empty() ? "" : " " + reason));
    return "kick requested for " + nick + " in " + target_;
}

std::string GPTTools::setTopic(const json::Value& arguments) {
    std::string topic = requireIrcText(arguments, "topic");
    irc::Channel channel = currentChannel();
    requireTaken(client()->setTopic(channel.name, topic));
    record(target_, "(TOPIC) " + topic, "/topic " + topic);
    return "topic change requested for " + target_;
}

}  // namespace wrenlow
