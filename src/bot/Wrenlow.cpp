/*
 * Builds a bot, tears it down, reports its state and writes its log files. Settings are read live
 * from the shared settings object at each call, while the nickname and the client are copied out
 * under small locks of their own and the counters are atomics. Both JSON summaries draw their
 * leading members from one template, so their keys and order agree. Log calls of all kinds end in
 * logAppend, which takes the bot's recursive lock and hands the line to the host. Events go to
 * listeners through the host, with a shared reference that keeps the bot alive until delivery.
 */
#include "bot/Wrenlow.h"

#include "bot/BotExecutor.h"
#include "bot/BotText.h"
#include "bot/ChannelNames.h"
#include "bot/ChannelHistory.h"
#include "bot/ChatLog.h"
#include "bot/ChatMessageFormat.h"
#include "bot/ClientReaper.h"
#include "bot/EditorUpdateValidation.h"
#include "bot/ReplyDecision.h"
#include "json/Print.h"
#include "shell/Errors.h"
#include "shell/ProcessLogs.h"

#include <regex>

namespace wrenlow {

namespace {

const char* const defaultModel = "gpt-3.5-turbo";

// A log file named after a channel or nickname must be a plain name in the
// bot's folder: no separator, no NUL, nothing the logger would place elsewhere.
bool isSafeLogName(std::string_view file) {
    // The caller passes the name with ".log" already added, so target "a/b" arrives as "a/b.log"
    // and is refused for its separator, while ".." arrives as "...log", an ordinary name.
    if (file.empty() || file == "." || file == "..") return false;
    if (file.find('/') != std::string_view::npos || file.find('\0') != std::string_view::npos) return false;
    return true;
}

}  // namespace

std::shared_ptr<Wrenlow> Wrenlow::create(std::string botId, SharedSettingsPtr botOptions) {
    return create(std::move(botId), std::move(botOptions), mainObjectHost());
}

std::shared_ptr<Wrenlow> Wrenlow::create(std::string botId, SharedSettingsPtr botOptions,
                                         std::shared_ptr<BotHost> host) {
    // The constructor is private, so make_shared cannot reach it. construct() runs only once a
    // shared_ptr owns the bot, because shared_from_this and weak_from_this do not work before
    // that.
    std::shared_ptr<Wrenlow> bot(new Wrenlow(std::move(botId), std::move(botOptions), std::move(host)));
    bot->construct();
    return bot;
}

// Null settings are replaced by an empty object, so the other methods use botOptions_ without a
// null check.
Wrenlow::Wrenlow(std::string botId, SharedSettingsPtr botOptions, std::shared_ptr<BotHost> host)
    : botId_(std::move(botId)),
      botOptions_(botOptions ? std::move(botOptions) : std::make_shared<SharedSettings>()),
      host_(std::move(host)),
      channelHistory_(std::make_unique<ChannelHistory>()),
      replyDecision_(std::make_unique<ReplyDecision>()) {
    // This handler holds a bare pointer to the bot, which relies on the destructor stopping both
    // executors while the logging members still exist.
    auto report = [this](std::exception_ptr failure) { log(failure); };
    scheduler_ = std::make_unique<BotExecutor>("Wrenlow Scheduler", report);
    replyExecutor_ = std::make_unique<BotExecutor>("Wrenlow Reply", report);
}

void Wrenlow::construct() {
    // Only absent entries are filled in; one that exists is kept whatever its type.
    botOptions_->update([](json::Value& settings) {
        if (!settings.has("channels")) settings.put("channels", json::Value::object());
        if (!settings.has("ignore")) settings.put("ignore", json::Value::array());
    });
    // Creating the notes folder early is optional: a failure goes to the exception log and
    // construction carries on.
    if (host_->logsFolder()) {
        try {
            getNotesFolder();
        } catch (...) {
            log(std::current_exception());
        }
    }
    std::lock_guard lock(nicknameMutex_);
    // The identifier stands in for a missing nickname: bot "helper" without the setting is called
    // "helper".
    botNickname_ = botOptions_->optString("nickname", botId_);
}

Wrenlow::~Wrenlow() {
    wakeStatusThread();
    // Stop the executors before the members their tasks might touch go away.
    scheduler_->stop();
    replyExecutor_->stop();
    // The last reference to a bot may go on any thread (a web worker, the
    // notification dispatcher, the client's own event thread): its client's
    // close never waits there.
    ClientReaper::release(std::move(client_));
}

// ---------------------------------------------------------------------------
// Life cycle

void Wrenlow::start() {
    // A disabled bot still counts as running and gets its status thread; only the connection is
    // skipped.
    running_ = true;
    startStatusThread();
    if (isEnabled()) connect();
}

bool Wrenlow::isEnabled() const {
    return botOptions_->optBoolean("enabled", true);
}

std::string Wrenlow::getBotNickname() const {
    std::lock_guard lock(nicknameMutex_);
    return botNickname_;
}

std::shared_ptr<irc::Client> Wrenlow::getClient() const {
    std::lock_guard lock(clientMutex_);
    // The caller gets a shared reference of its own, so its client stays alive even if another
    // thread replaces client_ right after the lock is released.
    return client_;
}

void Wrenlow::setStatus(Status status) {
    status_ = status;
}

const char* Wrenlow::statusWord(Status status) {
    // Without a default case, the compiler can warn when a new Status value is not handled here.
    switch (status) {
        case Status::Connected: return "CONNECTED";
        case Status::Error: return "ERROR";
        case Status::Disconnected: break;
    }
    return "DISCONNECTED";
}

std::string Wrenlow::getStatusLine() const {
    // The counters are loaded one after another, not as one snapshot, so a line built during
    // traffic may mix slightly different moments.
    return std::string(statusWord(status_)) + " " + std::to_string(messagesHandled_) + "/" +
           std::to_string(messagesSeen_) + "/" + std::to_string(errorCount_);
}

template <typename Put>
void Wrenlow::summaryHead(Put&& put) const {
    put("id", botId_);
    put("nickname", getBotNickname());
    put("status", std::string(statusWord(status_)));
    // The API lists every bot on each request: read the few keys in place
    // rather than copying the whole settings object.
    botOptions_->read([&put](const json::Value& settings) {
        put("enabled", settings.optBoolean("enabled", true));
        // With "gptEnabled" false the stored model is hidden: a bot set to "gpt-4" then reports
        // "API Only".
        put("model", settings.optBoolean("gptEnabled", true) ? settings.optString("model", defaultModel)
                                                             : std::string("API Only"));
        if (settings.has("server")) put("ircServer", settings.optString("server", ""));
    });
    // The casts load the atomics into plain numbers; the lambda in toJSONObject takes its value by
    // copy, and an atomic cannot be copied.
    put("messagesHandled", static_cast<std::int64_t>(messagesHandled_));
    put("messagesSeen", static_cast<std::int64_t>(messagesSeen_));
    put("errorCount", static_cast<std::int64_t>(errorCount_));
}

json::Value Wrenlow::toJSONObject() const {
    json::Value summary = json::Value::object();
    summaryHead([&summary](const char* key, auto value) { summary.put(key, json::Value(std::move(value))); });
    if (std::optional<json::Value> usage = host_->usageForBot(botId_)) summary.put("usage", std::move(*usage));
    summary.put("channels", joinedChannels());
    return summary;
}

namespace {

// Prints the members handed to it, opening the object with the first.
class SummaryPrinter {
public:
    explicit SummaryPrinter(std::string& out) : out_(out) {}
    void operator()(const char* key, const std::string& value) {
        startMember(key);
        json::appendQuoted(out_, value);
    }
    void operator()(const char* key, bool value) {
        startMember(key);
        out_ += value ? "true" : "false";
    }
    void operator()(const char* key, std::int64_t value) {
        startMember(key);
        out_ += std::to_string(value);
    }
    void operator()(const char* key, const char* value) = delete;  // would be taken for a bool

    // The separator goes before each member, so no trailing comma can arise: id "w" followed by
    // enabled true gives {"id":"w","enabled":true and the caller adds the closing brace.
    void startMember(const char* key) {
        out_ += first_ ? '{' : ',';
        first_ = false;
        json::appendQuoted(out_, key);
        out_ += ':';
    }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace

// Printed member by member rather than built and printed.
void Wrenlow::appendJSONText(std::string& out, const std::string* usageText) const {
    SummaryPrinter printer(out);
    // The printer is passed by reference, so its first-member flag carries over to the members
    // below; a copy would make "channels" open a second object.
    summaryHead(printer);
    if (usageText != nullptr) {
        printer.startMember("usage");
        // The text is appended verbatim, so it must already be valid compact JSON.
        out += *usageText;
    }
    printer.startMember("channels");
    appendJoinedChannels(out);
    out += '}';
}

std::string Wrenlow::getPreamble() const {
    return botOptions_->optString("systemPreamble", "");
}

std::string Wrenlow::getModel() const {
    return botOptions_->optString("model", defaultModel);
}

json::Value Wrenlow::validateEditorUpdate(const json::Value& changeSet) {
    return EditorUpdateValidation::validateEditorUpdate(changeSet);
}

// ---------------------------------------------------------------------------
// Observers

// Lines and statistics come as fast as the input: observers that fall behind
// are spared them (the bot's own logs and history keep every line). The
// waiting event holds the bot, so no other bot can take its address as key.
void Wrenlow::fireStats() {
    // shared_from_this throws when no shared_ptr owns the bot any more, so the fire methods must
    // not be called from the destructor.
    std::shared_ptr<Wrenlow> self = shared_from_this();
    host_->notifyListenersUnlessBehind(WhenBehind::Coalesce, this,
                                       [self](WrenlowListener& listener) { listener.onBotStats(self); });
}

void Wrenlow::fireChannelMessage(const ChannelMessageEvent& event) {
    std::shared_ptr<Wrenlow> self = shared_from_this();
    // The event is captured by value because delivery may happen after the caller's reference has
    // ended.
    host_->notifyListenersUnlessBehind(WhenBehind::Drop, this, [self, event](WrenlowListener& listener) {
        listener.onChannelMessage(self, event);
    });
}

void Wrenlow::firePrivateMessage(const PrivateMessageEvent& event) {
    std::shared_ptr<Wrenlow> self = shared_from_this();
    host_->notifyListenersUnlessBehind(WhenBehind::Drop, this, [self, event](WrenlowListener& listener) {
        listener.onPrivateMessage(self, event);
    });
}

// ---------------------------------------------------------------------------
// Log files

std::filesystem::path Wrenlow::getLogFolder() const {
    std::optional<std::filesystem::path> logs = host_->logsFolder();
    // Without a logs folder the result is the relative path made of the identifier alone.
    return (logs ? *logs : std::filesystem::path()) / botId_;
}

void Wrenlow::logAppend(std::string_view file, std::string_view text) {
    // The lock is recursive because logToTarget already holds it when it calls here, directly or
    // through log().
    std::lock_guard lock(lock_);
    host_->logAppend(botId_ + "/" + std::string(file), text);
}

void Wrenlow::logToTarget(std::string_view target, std::string_view text) {
    std::string file = std::string(target) + ".log";
    std::lock_guard lock(lock_);
    if (!isSafeLogName(file)) {
        // emplace reports an insertion only for a target not seen before, so repeated lines to a
        // refused target add one report, not one each. The target is printed as a JSON string,
        // which keeps a NUL or line break in it escaped.
        if (refusedLogTargets_.emplace(std::string(target), true).second)
            log(std::make_exception_ptr(UserError("Refused unsafe log file name for target " + json::Value(std::string(target)).dump())));
        return;
    }
    logAppend(file, text);
}

void Wrenlow::log(std::exception_ptr failure) {
    log("", failure);
}

void Wrenlow::log(std::string_view prefix, std::exception_ptr failure) {
    logAppend("exceptions.log", ProcessLogs::exceptionText(prefix, failure));
}

void Wrenlow::log(const std::exception& failure) {
    log("", failure);
}

void Wrenlow::log(std::string_view prefix, const std::exception& failure) {
    logAppend("exceptions.log", ProcessLogs::exceptionText(prefix, failure));
}

// ---------------------------------------------------------------------------
// Conversations

std::shared_ptr<ChatLog> Wrenlow::getChatLog(const std::string& target) {
    std::lock_guard lock(lock_);
    // The key is compared exactly, so "#Lobby" and "#lobby" have separate logs. The log gets only
    // a weak reference to the bot: the bot owns its logs, and a shared one would form a cycle that
    // never frees either.
    std::shared_ptr<ChatLog>& chatLog = logs_[target];
    if (!chatLog) chatLog = std::make_shared<ChatLog>(weak_from_this());
    return chatLog;
}

void Wrenlow::recordChannelMessage(const std::string& target, const std::string& sender, const std::string& text) {
    std::lock_guard lock(lock_);
    if (isChannelTarget(target)) channelHistory_->record(*this, target, sender, text);
}

void Wrenlow::drainExecutors() {
    // The scheduler goes first so that answers its tasks queue on the reply executor are drained
    // as well; the reverse order could return with them still waiting.
    scheduler_->drain();
    replyExecutor_->drain();
}

}  // namespace wrenlow
