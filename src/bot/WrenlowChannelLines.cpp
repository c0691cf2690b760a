// Channel lines: the reply decision, queued answers and open questions.
#include "bot/Wrenlow.h"

#include "bot/BotExecutor.h"
#include "bot/BotText.h"
#include "bot/ChatLog.h"
#include "bot/ChatMessageFormat.h"
#include "bot/ReplyDecision.h"
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/Errors.h"
#include "shell/TextUtilities.h"

#include <algorithm>

namespace wrenlow {

namespace {

const char* const unansweredText =
    "I'm sorry, I'm having trouble thinking right now. Give me a few minutes and try again.";

// The exact comparison comes first, so two identical names skip both lower-cased copies.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a == b || BotText::lowerCase(a) == BotText::lowerCase(b);
}

}  // namespace

// :alice!u@h PRIVMSG #chan :text
void Wrenlow::onChannelMessage(irc::Client& source, const ChannelMessageEvent& event) {
    // A client that has since been replaced may still deliver lines; they are dropped here before
    // they touch any counter, log or decision.
    if (!isCurrentClient(source)) return;
    ++messagesSeen_;
    fireChannelMessage(event);
    fireStats();

    const std::string& sender = event.sender;
    const std::string& channel = event.channel;
    const std::string& text = event.text;
    std::string nickname = getBotNickname();
    // The bot's own lines are left out here because runChannelAnswer records each answer itself
    // once it has been sent.
    if (sender != nickname) recordChannelMessage(channel, sender, text);
    // Returning here keeps the bot from deciding on, and so answering, its own lines. The line
    // still reaches the target's log, marked as the bot's.
    if (sender == nickname) {
        logToTarget(channel, "(BOT) " + sender + ": " + text);
        return;
    }
    // Only the keys the decision reads are copied out, never the whole settings.
    ReplyDecision::Settings settings =
        botOptions_->read([](const json::Value& options) { return ReplyDecision::Settings::from(options); });
    if (TextUtilities::inJSONArray(&settings.ignore, sender)) {
        logToTarget(channel, "(IGNORED) " + sender + ": " + text);
        return;
    }

    // Counted in place: a snapshot would copy the whole member list for every line.
    std::optional<std::size_t> members = source.countMembers(channel, ReplyDecision::ignoredNames(settings.ignore));
    // No count from the client becomes 0 people, so the decision still runs.
    std::int64_t people = members ? static_cast<std::int64_t>(*members) : 0;
    std::shared_ptr<ChatLog> chatLog = getChatLog(channel);
    // The last message is read before the new line is added to the log below. In the opposite
    // order the decision would be given this very line as its own predecessor.
    ReplyDecision::Line line{channel, sender, text, replyDecision_->now(), people, chatLog->getLastMessage(), nickname};
    // This one object goes into the log and into any later answer. answerOpenQuestion finds its
    // place in the log again by pointer, so the same object has to be passed along, not an equal
    // copy.
    auto trigger = std::make_shared<const ChatMessage>(sender, channel, text,
                                                       ChatMessage::TimePoint(std::chrono::milliseconds(line.timestamp)));
    chatLog->add(trigger);

    // The decision is made and logged even when gptEnabled is off; the switch only stops what
    // would follow from it.
    ReplyDecision::Outcome outcome = replyDecision_->decide(line, settings);
    logToTarget(channel, ReplyDecision::decisionLine(outcome, line));
    if (!settings.gptEnabled) return;
    if (outcome.answer) {
        replyToChannel(channel, chatLog, trigger, outcome.countsForCooldown);
    } else if (outcome.openQuestion) {
        // The delayed task holds the log and the trigger but not the bot, so a waiting question
        // does not prolong the bot's life. If the bot is gone when the delay ends, nothing
        // happens.
        std::weak_ptr<Wrenlow> weak = weak_from_this();
        scheduler_->postDelayed(std::chrono::seconds(settings.openQuestionSeconds), [weak, channel, chatLog, trigger] {
            if (auto bot = weak.lock()) bot->answerOpenQuestion(channel, chatLog, trigger);
        });
    }
}

void Wrenlow::replyToChannel(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                             const ChatMessagePtr& trigger, bool countsForCooldown) {
    // The reply is noted when it is queued, not when the model has finished, so lines that arrive
    // while the answer is still being produced are already judged with it in account.
    replyDecision_->noteReply(channelName, trigger->sender, countsForCooldown);
    std::weak_ptr<Wrenlow> weak = weak_from_this();
    // runChannelAnswer blocks until the model is done, so it runs on the executor and not on the
    // thread that delivers channel lines.
    replyExecutor_->post([weak, channelName, chatLog, trigger] {
        if (auto bot = weak.lock()) bot->runChannelAnswer(channelName, chatLog, trigger);
    });
}

void Wrenlow::runChannelAnswer(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                               const ChatMessagePtr& trigger) {
    std::shared_ptr<ChatGPT> model = host_->chatGPT();
    if (!model) throw std::logic_error("No model client");
    std::shared_future<ChatMessagePtr> pending =
        model->callChatGPT(botId_, botOptions_, chatLog, makeToolBox(channelName), trigger);
    // The model client's time limits end every request, and the future always
    // completes, so the wait needs no limit of its own.
    ChatMessagePtr reply = pending.get();
    // A null reply is replaced by the apology under the bot's nickname, which then takes the same
    // path as a real answer: sent, logged and added to the chat log.
    if (!reply) reply = std::make_shared<const ChatMessage>(getBotNickname(), unansweredText, ChatMessage::now());

    ChatMessagePtr answer = spokenAnswer(*reply, channelName);
    // Text that is blank after conversion for IRC is not sent or logged, yet the line still counts
    // as handled below.
    if (!BotText::trim(answer->body).empty()) {
        // An answer that was not taken leaves no trace in the chat log or the records, and
        // messagesHandled_ stays as it was.
        if (!sendAnswer(channelName, answer->body)) return;
        logToTarget(channelName, answer->sender + ": " + answer->body);
        chatLog->add(answer);
        recordChannelMessage(channelName, getBotNickname(), answer->body);
    }
    ++messagesHandled_;
    fireStats();
}

// Builds a new message and leaves the model's reply untouched, keeping its sender and timestamp.
// The target is set only when one is given.
ChatMessagePtr Wrenlow::spokenAnswer(const ChatMessage& reply, const std::optional<std::string>& target) {
    std::string text = BotText::forIrc(reply.body);
    if (target) return std::make_shared<const ChatMessage>(reply.sender, *target, std::move(text), reply.timestamp);
    return std::make_shared<const ChatMessage>(reply.sender, std::move(text), reply.timestamp);
}

bool Wrenlow::sendAnswer(const std::string& target, const std::string& text, bool notice) {
    std::shared_ptr<irc::Client> current = getClient();
    // Without a client the && stops at once and taken is false, so a missing connection and a
    // refused send end in the same logged error.
    bool taken = current && (notice ? current->sendMultiLineNotice(target, text)
                                    : current->sendMultiLineMessage(target, text));
    if (!taken)
        log(std::make_exception_ptr(IoError("The answer to " + target + " was not sent: the bot is not connected.")));
    return taken;
}

void Wrenlow::answerOpenQuestion(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                                 const ChatMessagePtr& trigger) {
    std::vector<ChatMessagePtr> messages = chatLog->getMessages();
    // Compares pointers, so a repeated line with the same text is not mistaken for the trigger.
    // The search runs from the newest end, and found.base() is the element after the match: in [a,
    // trigger, b] the loop below starts at b.
    auto found = std::find(messages.rbegin(), messages.rend(), trigger);
    if (found == messages.rend()) return;   // pushed out of the log meanwhile
    for (auto later = found.base(); later != messages.end(); ++later) {
        // Follow-up lines from the asker do not close the question, whatever the case of the
        // nickname: after a question from Ann, a line from ann is skipped, while one from Bob ends
        // the wait.
        if (!equalsIgnoreCase((*later)->sender, trigger->sender)) {
            logToTarget(channelName, "(OQ) not answering " + trigger->sender + ", " + (*later)->sender + " replied");
            return;
        }
    }
    // The cooldown is checked again because the bot may have replied to something else in the
    // channel during the delay.
    if (isCoolingDown(channelName)) {
        logToTarget(channelName, "(OQ CD) not answering " + trigger->sender + ", cooling down");
        return;
    }
    std::shared_ptr<irc::Client> current = getClient();
    // The bot may have lost its client or left the channel while the question waited.
    if (!current || !current->channel(channelName)) return;
    if (!botOptions_->optBoolean("gptEnabled", true)) return;
    logToTarget(channelName, "(OQ) answering open question from " + trigger->sender);
    replyToChannel(channelName, chatLog, trigger, true);
}

bool Wrenlow::isCoolingDown(const std::string& channelName) const {
    // The setting is read on each call, so a changed cooldown applies to the next check; without
    // one, 15 seconds is used.
    return replyDecision_->isCoolingDown(channelName, botOptions_->optLong("replyCooldownSeconds", 15));
}

bool Wrenlow::bodyMentionsBot(std::string_view text) const {
    return ReplyDecision::bodyMentionsBot(text, getBotNickname(), botOptions_->get("aliases"));
}

std::shared_ptr<GPTTools> Wrenlow::makeToolBox(const std::string& target) {
    // The tools receive a shared pointer to the bot, so the bot must itself be owned by a
    // shared_ptr when this is called.
    return std::make_shared<GPTTools>(shared_from_this(), target);
}

}  // namespace wrenlow
