#pragma once

#include "bot/ChatMessage.h"
#include "json/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// Whether the bot answers a channel line: now, later if nobody else does (an
// open question), or not at all; and the per-channel reply bookkeeping (who
// was answered last, when the cooldown started). The clock is injected so
// tests drive time. Thread-safe: the bookkeeping has a lock of its own, held
// only for single map operations.
class ReplyDecision {
public:
    // Milliseconds since 1970-01-01T00:00:00Z.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t systemMillis();

    explicit ReplyDecision(Clock clock = systemMillis);
    std::int64_t now() const { return clock_(); }

    // The settings the decision reads, leniently: wrong types give the defaults.
    struct Settings {
        std::int64_t followUpSeconds = 120;
        std::int64_t replyCooldownSeconds = 15;
        std::int64_t openQuestionSeconds = 60;
        bool gptEnabled = true;
        json::Value ignore;    // array of nicknames, or null
        json::Value aliases;   // array of names, or null
        static Settings from(const json::Value& botSettings);
    };

    // One line that reached the decision (neither the bot's own nor ignored).
    struct Line {
        std::string channel;
        std::string sender;
        std::string text;
        std::int64_t timestamp = 0;   // of the trigger
        std::int64_t people = 0;      // nicknames in the channel, ignored ones left out
        ChatMessagePtr lastMessage;   // the log's newest message before the trigger
        std::string botNickname;
    };

    struct Outcome {
        std::string tags;              // "U=3 B? @B", between the parentheses of the decision line
        bool answer = false;
        bool countsForCooldown = false;
        bool openQuestion = false;
    };

    Outcome decide(const Line& line, const Settings& settings) const;

    // The decision line: "(" + tags + ") " + sender + ": " + text.
    static std::string decisionLine(const Outcome& outcome, const Line& line);

    // The nicknames of the "ignore" array, which are not counted as people in
    // a channel; they point into the array.
    static std::vector<std::string_view> ignoredNames(const json::Value& ignore);

    // Bookkeeping of a queued answer.
    void noteReply(const std::string& channel, const std::string& sender, bool countsForCooldown);
    bool isCoolingDown(const std::string& channel, std::int64_t replyCooldownSeconds) const;
    std::optional<std::string> lastReplyTo(const std::string& channel) const;

    // The text tests of the decision; none is neither question nor mention.
    static bool isQuestion(std::optional<std::string_view> text);
    static bool isOpenQuestion(std::optional<std::string_view> text);
    // The name, taken literally, not touching a Unicode letter, number or
    // underscore on either side, ignoring case (Unicode case folding).
    static bool mentionsName(std::optional<std::string_view> text, std::optional<std::string_view> name);
    static bool bodyMentionsBot(std::optional<std::string_view> text, const std::string& botNickname,
                                const json::Value& aliases);

private:
    static std::string channelKey(const std::string& channel);

    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> lastReplyTo_;              // lower-cased channel -> nickname
    std::map<std::string, std::int64_t> lastUnpromptedReply_;     // lower-cased channel -> millis
};

}  // namespace wrenlow
