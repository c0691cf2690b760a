#include "bot/ReplyDecision.h"

#include "bot/BotText.h"
#include "shell/TextUtilities.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

namespace wrenlow {

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The fixed patterns are ASCII: \s is ASCII white space, \b an ASCII word
// boundary, case folded in ASCII only. They are matched by hand: a channel
// line must not pay for a regular-expression engine, and each pattern is
// anchored with alternatives that never start alike, so no backtracking is
// needed.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != word[i]) return false;
    return true;
}

// At `at`: one of the words, whichever matches; its length, or 0.
std::size_t oneOf(std::string_view text, std::size_t at, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words)
        if (startsWithIgnoringCase(text, at, word)) return word.size();
    return 0;
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && isAsciiSpace(text[at])) ++at;
    return at;
}

// ^(who|what|when|where|why|how|which|whose|can|could|would|will|should|is|
// are|am|was|were|do|does|did|have|has|any|anyone)\b: the leading word, as
// \b needs, is one of them in full.
bool startsWithQuestionWord(std::string_view text) {
    static constexpr std::string_view words[] = {
        "who", "what", "when", "where", "why", "how", "which", "whose", "can", "could", "would", "will", "should",
        "is", "are", "am", "was", "were", "do", "does", "did", "have", "has", "any", "anyone"};
    std::size_t length = 0;
    while (length < text.size() && isWordChar(text[length])) ++length;
    for (std::string_view word : words)
        if (word.size() == length && startsWithIgnoringCase(text, 0, word)) return true;
    return false;
}

// ^(?:(?:does|do|did|can|could|would|will|is|has)\s+)?(?:there\s+)?(?:any|some)\s?(?:one|body)\b
bool startsWithOpenQuestion(std::string_view text) {
    std::size_t at = 0;
    // "does" before "do": "do" followed by "es" would then need white space.
    if (std::size_t verb = oneOf(text, at, {"does", "do", "did", "can", "could", "would", "will", "is", "has"})) {
        std::size_t spaced = skipSpaces(text, at + verb);
        if (spaced > at + verb) at = spaced;
    }
    if (startsWithIgnoringCase(text, at, "there")) {
        std::size_t spaced = skipSpaces(text, at + 5);
        if (spaced > at + 5) at = spaced;
    }
    std::size_t quantifier = oneOf(text, at, {"any", "some"});
    if (!quantifier) return false;
    at += quantifier;
    if (at < text.size() && isAsciiSpace(text[at])) ++at;
    std::size_t noun = oneOf(text, at, {"one", "body"});
    if (!noun) return false;
    at += noun;
    return at == text.size() || !isWordChar(text[at]);
}

// \?(\s|["')\]]|$): a question mark before white space, a quote, a closing
// bracket or the end.
bool hasQuestionMark(std::string_view text) {
    for (std::size_t at = text.find('?'); at != std::string_view::npos; at = text.find('?', at + 1)) {
        if (at + 1 == text.size()) return true;
        char next = text[at + 1];
        if (isAsciiSpace(next) || next == '"' || next == '\'' || next == ')' || next == ']') return true;
    }
    return false;
}

// The name as a pattern in which every code point stands for itself.
icu::UnicodeString literalPattern(std::string_view name) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString pattern;
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
        pattern += icu::UnicodeString(escaped, -1, icu::UnicodeString::kInvariant);
        i += U16_LENGTH(c);
    }
    return pattern;
}

using CompiledName = std::shared_ptr<const icu::RegexPattern>;

// "(?<![\p{L}\p{N}_])" + name + "(?![\p{L}\p{N}_])", ignoring case; null when ICU refuses it.
CompiledName compileNamePattern(std::string_view name) {
    icu::UnicodeString pattern = icu::UnicodeString("(?<![\\p{L}\\p{N}_])", -1, icu::UnicodeString::kInvariant) +
                                 literalPattern(name) +
                                 icu::UnicodeString("(?![\\p{L}\\p{N}_])", -1, icu::UnicodeString::kInvariant);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return CompiledName(compiled.release());
}

// Compiling a case-insensitive pattern costs milliseconds (ICU closes the
// letter and number sets over case), far more than a channel line may take;
// the names tested are few (the nickname, the aliases, recent senders), so
// each is compiled once and kept. Bounded so a flood of senders cannot grow
// it without end: past the bound the oldest name is dropped.
class NamePatternCache {
public:
    CompiledName get(std::string_view name) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = patterns_.find(name); found != patterns_.end()) return found->second;
        }
        CompiledName compiled = compileNamePattern(name);   // outside the lock: slow
        std::lock_guard lock(mutex_);
        auto [at, inserted] = patterns_.try_emplace(std::string(name), compiled);
        if (inserted) {
            order_.push_back(at->first);
            if (order_.size() > maxNames) {
                patterns_.erase(order_.front());
                order_.pop_front();
            }
        }
        return at->second;
    }

private:
    static constexpr std::size_t maxNames = 512;
    std::mutex mutex_;
    std::map<std::string, CompiledName, std::less<>> patterns_;
    std::deque<std::string> order_;   // insertion order, oldest first
};

NamePatternCache& namePatterns() {
    // Never destroyed: detached threads may still test names while the process ends.
    static NamePatternCache& cache = *new NamePatternCache();
    return cache;
}

// Each thread keeps the few patterns it used last, so that the bots of a busy
// channel, all testing the same line at once, do not queue on the shared
// cache's lock. Cleared rather than aged: it refills from the shared cache.
CompiledName namePattern(std::string_view name) {
    static constexpr std::size_t maxPerThread = 32;
    thread_local std::map<std::string, CompiledName, std::less<>> recent;
    if (auto found = recent.find(name); found != recent.end()) return found->second;
    if (recent.size() >= maxPerThread) recent.clear();
    CompiledName compiled = namePatterns().get(name);
    recent.emplace(std::string(name), compiled);
    return compiled;
}

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool mentionsIn(const icu::UnicodeString& subject, std::string_view name) {
    if (name.empty()) return false;
    CompiledName compiled = namePattern(name);
    if (!compiled) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status)) return false;
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Both ASCII: Unicode case folding then only folds A-Z, and the only letters,
// numbers and underscore that can touch the name are ASCII ones, so a plain
// search gives what the pattern gives.
bool mentionsAscii(std::string_view text, std::string_view name) {
    for (std::size_t at = 0; at + name.size() <= text.size(); ++at) {
        if (!startsWithIgnoringCase(text, at, name)) continue;
        const bool before = at > 0 && isWordChar(text[at - 1]);
        const bool after = at + name.size() < text.size() && isWordChar(text[at + name.size()]);
        if (!before && !after) return true;
    }
    return false;
}

// A text that names are looked for in: searched directly while text and name
// are ASCII (most channel lines), through the name's pattern otherwise, with
// the text converted for ICU once for all names.
class MentionSubject {
public:
    explicit MentionSubject(std::string_view text) : text_(text), ascii_(isAscii(text)) {}

    bool mentions(std::string_view name) {
        if (name.empty()) return false;
        if (ascii_ && isAscii(name)) {
            std::string lowered(name);
            for (char& c : lowered) c = asciiLower(c);
            return mentionsAscii(text_, lowered);
        }
        if (!unicode_) unicode_ = toUnicode(text_);
        return mentionsIn(*unicode_, name);
    }

private:
    std::string_view text_;
    bool ascii_;
    std::optional<icu::UnicodeString> unicode_;
};

}  // namespace

std::int64_t ReplyDecision::systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ReplyDecision::ReplyDecision(Clock clock) : clock_(std::move(clock)) {}

ReplyDecision::Settings ReplyDecision::Settings::from(const json::Value& botSettings) {
    Settings settings;
    settings.followUpSeconds = botSettings.optLong("followUpSeconds", 120);
    settings.replyCooldownSeconds = botSettings.optLong("replyCooldownSeconds", 15);
    settings.openQuestionSeconds = botSettings.optLong("openQuestionSeconds", 60);
    settings.gptEnabled = botSettings.optBoolean("gptEnabled", true);
    if (const json::Value* ignore = botSettings.find("ignore")) settings.ignore = *ignore;
    if (const json::Value* aliases = botSettings.find("aliases")) settings.aliases = *aliases;
    return settings;
}

ReplyDecision::Outcome ReplyDecision::decide(const Line& line, const Settings& settings) const {
    Outcome outcome;
    bool mention = bodyMentionsBot(line.text, line.botNickname, settings.aliases);
    bool twoPeople = line.people == 2;

    bool botAsked = false;
    bool userAsks = false;
    bool answersBot = false;
    const ChatMessagePtr& last = line.lastMessage;
    if (last && last->sender == line.botNickname &&
        line.timestamp - last->timestamp.time_since_epoch().count() <= settings.followUpSeconds * 1000) {
        botAsked = isQuestion(last->body);
        userAsks = isQuestion(line.text);
        std::optional<std::string> answered = lastReplyTo(line.channel);
        answersBot = (answered && BotText::lowerCase(*answered) == BotText::lowerCase(line.sender)) ||
                     (TextUtilities::utf16Length(line.sender) >= 3 && mentionsName(last->body, line.sender));
    }

    outcome.tags = "U=" + std::to_string(line.people);
    if (twoPeople) outcome.tags += " U2";
    if (botAsked) outcome.tags += " B?";
    if (userAsks) outcome.tags += " U?";
    if (answersBot) outcome.tags += " RE";
    if (mention) outcome.tags += " @B";

    if (mention || twoPeople || botAsked) {
        outcome.answer = true;
    } else if (userAsks || answersBot) {
        if (isCoolingDown(line.channel, settings.replyCooldownSeconds)) {
            outcome.tags += " CD";
        } else {
            outcome.answer = true;
            outcome.countsForCooldown = true;
        }
    }
    if (!outcome.answer && settings.openQuestionSeconds >= 1 && isOpenQuestion(line.text)) {
        outcome.tags += " OQ";
        outcome.openQuestion = true;
    }
    return outcome;
}

std::string ReplyDecision::decisionLine(const Outcome& outcome, const Line& line) {
    return "(" + outcome.tags + ") " + line.sender + ": " + line.text;
}

std::vector<std::string_view> ReplyDecision::ignoredNames(const json::Value& ignore) {
    std::vector<std::string_view> names;
    if (!ignore.isArray()) return names;
    for (const json::Value& item : ignore.asArray())
        if (item.isString()) names.push_back(item.asString());
    return names;
}

std::string ReplyDecision::channelKey(const std::string& channel) {
    return BotText::lowerCase(channel);
}

void ReplyDecision::noteReply(const std::string& channel, const std::string& sender, bool countsForCooldown) {
    std::string key = channelKey(channel);
    std::int64_t stamp = now();
    std::lock_guard lock(mutex_);
    lastReplyTo_[key] = sender;
    if (countsForCooldown) lastUnpromptedReply_[key] = stamp;
}

bool ReplyDecision::isCoolingDown(const std::string& channel, std::int64_t replyCooldownSeconds) const {
    std::string key = channelKey(channel);
    std::int64_t current = now();
    std::lock_guard lock(mutex_);
    auto found = lastUnpromptedReply_.find(key);
    return found != lastUnpromptedReply_.end() && current - found->second < replyCooldownSeconds * 1000;
}

std::optional<std::string> ReplyDecision::lastReplyTo(const std::string& channel) const {
    std::string key = channelKey(channel);
    std::lock_guard lock(mutex_);
    auto found = lastReplyTo_.find(key);
    if (found == lastReplyTo_.end()) return std::nullopt;
    return found->second;
}

bool ReplyDecision::isQuestion(std::optional<std::string_view> text) {
    if (!text) return false;
    std::string_view trimmed = BotText::trim(*text);
    return hasQuestionMark(trimmed) || startsWithQuestionWord(trimmed);
}

bool ReplyDecision::isOpenQuestion(std::optional<std::string_view> text) {
    if (!text) return false;
    std::string_view trimmed = BotText::trim(*text);
    return startsWithOpenQuestion(trimmed);
}

bool ReplyDecision::mentionsName(std::optional<std::string_view> text, std::optional<std::string_view> name) {
    if (!text || !name || name->empty()) return false;
    return MentionSubject(*text).mentions(*name);
}

bool ReplyDecision::bodyMentionsBot(std::optional<std::string_view> text, const std::string& botNickname,
                                    const json::Value& aliases) {
    if (!text) return false;
    MentionSubject subject(*text);
    if (subject.mentions(botNickname)) return true;
    if (!aliases.isArray()) return false;
    for (const json::Value& alias : aliases.asArray()) {
        if (alias.isNull()) continue;
        std::string name = alias.isString() ? alias.asString() : alias.dump();
        if (subject.mentions(BotText::trim(name))) return true;
    }
    return false;
}

}  // namespace wrenlow
