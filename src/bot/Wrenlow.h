#pragma once

#include "bot/BotHost.h"
#include "bot/BotWindowText.h"
#include "bot/ChatMessage.h"
#include "bot/WrenlowListener.h"
#include "json/Value.h"
#include "shell/SharedSettings.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace wrenlow::irc {
struct Channel;
class Client;
struct ClientError;
struct Numeric;
}

namespace wrenlow {

class BotExecutor;
class ChannelHistory;
class ChatLog;
class GPTTools;
class GuiBotDialogPrompts;
class ReplyDecision;

// One running IRC bot: its connection, its conversation logs and channel
// history, its reply decisions and its own log files. Always held by a
// shared_ptr (create); queued tasks, timers and IRC handlers hold weak or
// shared references, never a bare pointer.
//
// Locks: the bot's lock (lock()) guards the conversation-log table and the
// history recording and is held while a log line is appended; it is taken
// before the channel history's lock and before the process-wide log lock.
// Connection changes (connect, setEnabled, shutdown) are serialised on a lock
// of their own, never held while calling the registry.
class Wrenlow : public std::enable_shared_from_this<Wrenlow> {
public:
    enum class Status { Disconnected, Connected, Error };

    // The bot for these live settings, on the main object's services.
    static std::shared_ptr<Wrenlow> create(std::string botId, SharedSettingsPtr botOptions);
    static std::shared_ptr<Wrenlow> create(std::string botId, SharedSettingsPtr botOptions,
                                           std::shared_ptr<BotHost> host);
    ~Wrenlow();

    Wrenlow(const Wrenlow&) = delete;
    Wrenlow& operator=(const Wrenlow&) = delete;

    // --- life cycle (any thread) ---

    // Called once by the registry: connects when "enabled" (default true).
    void start();
    // Replaces the IRC client and connects in the background; failures set
    // "ERROR" and are logged, never raised.
    void connect();
    // Signals only: clears the running flag and shuts the client down without
    // waiting for it, so it is safe under the registry lock.
    void shutdown();
    // Stores "enabled", connects or disconnects, notifies, then saves all
    // settings (a save failure is raised; memory keeps the change).
    void setEnabled(bool enabled);
    bool isEnabled() const;
    bool isRunning() const { return running_; }
    // The registry let the bot go: it is shut down for good, and connecting,
    // enabling or saving its settings is refused with removedMessage.
    void markRemoved();
    bool isRemoved() const { return removed_; }
    static constexpr const char* removedMessage = "This bot was removed.";

    // --- state (any thread, no lock) ---

    const std::string& getBotId() const { return botId_; }
    std::string getBotNickname() const;
    const SharedSettingsPtr& getBotOptions() const { return botOptions_; }
    std::shared_ptr<irc::Client> getClient() const;
    Status getStatus() const { return status_; }
    static const char* statusWord(Status status);
    std::int64_t getMessagesSeen() const { return messagesSeen_; }
    std::int64_t getMessagesHandled() const { return messagesHandled_; }
    std::int64_t getErrorCount() const { return errorCount_; }
    // True after 381 on this connection, or while the server shows user mode o.
    bool isIrcOperator() const;
    // "CONNECTED 3/10/0": status word, handled, seen, errors.
    std::string getStatusLine() const;
    // The summary object of the HTTP API and pages.
    json::Value toJSONObject() const;
    // Appends toJSONObject as compact JSON text, the same to the byte, given
    // the usage report the host has for the bot as text (none without one):
    // a caller that prints many summaries prints each report once.
    void appendJSONText(std::string& out, const std::string* usageText) const;
    std::string getPreamble() const;
    std::string getModel() const;

    // --- observers: each returns at once, delivery runs on a new thread ---

    void fireStats();
    void fireChannelMessage(const ChannelMessageEvent& event);
    void firePrivateMessage(const PrivateMessageEvent& event);

    // --- log files ---

    // The logs folder joined with the bot identifier; nothing is created.
    std::filesystem::path getLogFolder() const;
    // The notes folder inside the log folder, created when missing (a failure
    // to create it is not reported: the note operations fail instead).
    std::filesystem::path getNotesFolder() const;
    // One stamped line in this file of the bot's folder; never throws.
    void logAppend(std::string_view file, std::string_view text);
    // The log file of a conversation target (channel or nickname + ".log").
    // A target whose file would resolve outside the bot's folder writes
    // nothing; the first refusal per target is reported to "exceptions.log".
    void logToTarget(std::string_view target, std::string_view text);
    // Exception reports in the bot's "exceptions.log".
    void log(std::exception_ptr failure);
    void log(std::string_view prefix, std::exception_ptr failure);
    void log(const std::exception& failure);
    void log(std::string_view prefix, const std::exception& failure);
    // The IRC client's error listener: counts (warnings excepted), notifies, reports.
    void accept(const irc::ClientError& error);

    // --- notes (WrenlowNotes.cpp; caller's thread, no lock) ---

    // The most a note may hold when saved, in UTF-8 bytes.
    static constexpr std::size_t MAX_NOTE_SIZE = 65536;
    // The canonical path of the note of this name (trimmed; absent counts as
    // empty) directly inside the notes folder. UserError "'name' is not a valid
    // note name" or "note 'name' does not exist" (a folder always; a missing
    // file unless allowMissing); IoError when the path cannot be resolved.
    std::filesystem::path getNoteFile(std::optional<std::string_view> name, bool allowMissing) const;
    // {"name", "size", "modified"} of every regular file of the notes folder,
    // sorted by name without regard to case; [] when the folder cannot be listed.
    json::Value listNotes() const;
    // The note's whole text (malformed UTF-8 becomes U+FFFD).
    std::string readNote(std::string_view name) const;
    // Replaces the note (atomically) with the content; more than MAX_NOTE_SIZE
    // bytes is refused before the name is looked at.
    void saveNote(std::string_view name, std::string_view content);
    // IoError "could not delete note 'file'" when the file cannot be removed.
    void deleteNote(std::string_view name);

    // --- conversations ---

    // The conversation log of exactly this target, made on first use. Bot lock.
    std::shared_ptr<ChatLog> getChatLog(const std::string& target);
    // Records a line in the channel history when the target is a channel name. Bot lock.
    void recordChannelMessage(const std::string& target, const std::string& sender, const std::string& text);
    ChannelHistory& getChannelHistory() { return *channelHistory_; }
    // The bot's lock (recursive): held by the two operations above and by logAppend.
    std::recursive_mutex& lock() const { return lock_; }

    // The sentence naming the "botOps" for the system message, built from the
    // live settings; empty when none is named.
    std::string getBotOpsPrompt() const;

    // Editor change set to normalised settings; no bot needed.
    static json::Value validateEditorUpdate(const json::Value& changeSet);

    // --- the bot's own settings, IRC actions and channel view ---
    // (WrenlowSettings.cpp; caller's thread; only getChannelView takes the
    // bot's lock. "Saves" means the registry's save of all settings, called
    // after the change in memory: its failure reaches the caller and the
    // change stays in memory.)

    // Adds {"join": true} under the name unless "channels" has an entry for it
    // (an existing entry stays as it is); saves. An empty name does nothing.
    void addChannelToSettings(const std::string& channel);
    // Sets "join" true and the key on the entry (other fields kept), made when
    // missing; saves. An empty name or no key does nothing.
    void addKeyChannelToSettings(const std::string& channel, const std::optional<std::string>& key);
    // A keyed entry keeps its key with "join" false; any other entry goes;
    // saves in every case.
    void removeChannelFromSettings(const std::string& channel);
    // The client joins (with the key), then the entry is recorded and saved.
    // An empty name does nothing; without a client UserError, nothing changes.
    void joinChannel(const std::string& channel);
    void joinChannel(const std::string& channel, const std::string& key);
    // The client parts, then removeChannelFromSettings. An empty name does
    // nothing; without a client UserError, nothing changes.
    void partChannel(const std::string& channel);
    // Parts only when the client tracks the bot in the channel, then
    // removeChannelFromSettings in any case. Without a client UserError.
    void leaveChannel(const std::string& channel);

    // Stores the model unchanged, saves, then fireStats; empty does nothing.
    void setModel(const std::string& model);
    // Stores "systemPreamble" (nothing removes it) in memory only and tells the
    // observers on a new thread.
    void setPreamble(const std::optional<std::string>& preamble);
    // The normalised "toolUrls" ([] when absent or not an array).
    json::Value getToolUrls() const;
    // Stores the normalised list (absent gives []), then saves; a refused
    // list changes nothing.
    void setToolUrls(const json::Value* toolUrls);
    void setToolUrls(const json::Value& toolUrls) { setToolUrls(&toolUrls); }
    // The editor view of the live settings (secrets masked).
    json::Value getEditorOptions() const;
    // The model list at the bot's models address.
    json::Value getAvailableModels() const;
    // Validates the change set, has the registry save and apply it, then
    // follows up: preamble observers, enabled switch or reconnect, fireStats.
    // A refused or unsaved change set changes nothing.
    void updateEditorOptions(const json::Value& changeSet);

    // The text sent as multi-line PRIVMSG or NOTICE (each line stripped of
    // control characters other than IRC formatting), then recorded in the
    // channel history when the target is a channel. Without a client UserError.
    void sendPrivateMessage(const std::string& target, const std::string& text);
    void sendNotice(const std::string& target, const std::string& text);

    // Whether the bot holds o, a or q in the channel. The name form is false
    // for a channel the bot is not in and raises UserError without a client.
    bool botIsOp(const irc::Channel& channel) const;
    bool botIsOp(const std::string& channel) const;
    // Sends MODE +o for the member and returns true; false when the bot is not
    // in the channel or the nickname is not in it. UserError without a client.
    bool giveOp(const std::string& channel, const std::string& nickname);

    // --- claims of channel-operator status (WrenlowOperator.cpp) ---

    // Ends any claim for the channel, so the next user-list refresh may claim
    // again (the bot's own join).
    void forgetSelfOpClaim(const std::string& channel);
    // The claims in progress: lower-cased channel name to "MODE" or "SAMODE".
    std::map<std::string, std::string> pendingSelfOpClaims() const;

    // The channel history snapshot plus "name", "topic", "roster",
    // "rosterComplete" and "botIsOp". UserError "Enter a channel name such as
    // #lobby.", "The bot is not connected." or "The bot is no longer in " +
    // name + ".".
    json::Value getChannelView(const std::string* channel);
    json::Value getChannelView(const std::string& channel) { return getChannelView(&channel); }

    // --- channel lines (IRC event thread) ---

    // A line said in one of the bot's channels, from the client that raised it.
    void onChannelMessage(irc::Client& source, const ChannelMessageEvent& event);
    // Stamps the reply bookkeeping and queues the answer on the reply executor.
    void replyToChannel(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                        const ChatMessagePtr& trigger, bool countsForCooldown);
    // The delayed check of an open question (scheduler thread).
    void answerOpenQuestion(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                            const ChatMessagePtr& trigger);
    bool isCoolingDown(const std::string& channelName) const;
    bool bodyMentionsBot(std::string_view text) const;
    ReplyDecision& getReplyDecision() { return *replyDecision_; }

    // Runs every task queued so far on both executors, then returns (tests).
    void drainExecutors();

    // --- status window and console dialogs (WrenlowStatus.cpp) ---

    // What the status window shows, from the latest cycle of the status loop.
    struct StatusTexts {
        std::string clock;
        std::string joinedChannels;
        std::string messages;
        std::string errors;
        std::string usage;
    };
    std::shared_ptr<const StatusTexts> getStatusTexts() const;
    // Set by the connection events only.
    BotWindowText::ConnectionLabel getConnectionLabel() const { return connectionLabel_; }
    // One cycle of the status loop, which start() runs on a thread of its own
    // every 200 ms while the bot runs (also without a console): a failure ends the cycle, keeping the texts set so far.
    void refreshStatus();
    bool hasStatusThread() const { return statusThreadRunning_; }

    // The status window's buttons ("Server" and "Edit Bot": the bot editor).
    // Each returns at once; the dialogs run on threads of their own.
    void serverOptions();
    void channelsDialog();
    void notesDialog();
    // Opens the note editor (name none for a new note) and waits until it is
    // closed. Not on the GUI thread.
    void noteEditor(const std::optional<std::string>& name, const std::string& contents);

private:
    Wrenlow(std::string botId, SharedSettingsPtr botOptions, std::shared_ptr<BotHost> host);
    void construct();

    class ClientListener;
    friend class ClientListener;

    // Connection life cycle, each from the client that raised it; events of a
    // replaced client are ignored.
    bool isCurrentClient(const irc::Client& source) const;
    void onConnectionEstablished(irc::Client& source);
    void onNegotiationComplete(irc::Client& source);
    void onConnectionEnded(irc::Client& source, bool failed);
    void onNumeric(irc::Client& source, const irc::Numeric& numeric);
    void onChannelNamesUpdated(irc::Client& source, const std::string& channel);
    void claimChannelOperator(const irc::Channel& channel);
    void selfOpFailed(const std::string& channel, const std::string& reason);
    bool putSelfOpClaimIfAbsent(const std::string& key, const std::string& value);
    bool replaceSelfOpClaim(const std::string& key, const std::string& expected, const std::string& value);
    bool removeSelfOpClaim(const std::string& key, const std::string& expected);
    void joinConfiguredChannels(irc::Client& client);
    void sendOperCommand(irc::Client& client);
    void resetOperatorState();
    std::shared_ptr<irc::Client> buildClient();
    // Shuts the current client down (it stays current, so its closed event
    // still counts); failures are reported and ignored.
    void shutdownClient();
    void setStatus(Status status);
    // Names of the channels the current client tracks as joined.
    json::Value joinedChannels() const;
    // joinedChannels as compact JSON text.
    void appendJoinedChannels(std::string& out) const;
    // Hands the summary's members before its last two, "usage" and
    // "channels", to put(key, value) in order, each value a std::string, a
    // bool or a std::int64_t.
    template <typename Put>
    void summaryHead(Put&& put) const;

    // A model's answer in the form in which it is said on IRC, logged and kept
    // in the conversation: flattened, without control characters other than
    // IRC formatting (BotText::forIrc). Channel answers, private answers and
    // greetings all take this form before they are sent, so none can carry a
    // CTCP request or a terminal escape to the people who read them.
    static ChatMessagePtr spokenAnswer(const ChatMessage& reply, const std::optional<std::string>& target);

    // Answer task on the reply executor.
    void runChannelAnswer(const std::string& channelName, const std::shared_ptr<ChatLog>& chatLog,
                          const ChatMessagePtr& trigger);
    // Hands an answer (a message, or a notice) to the client before anything
    // records it as said. False when the client did not take it (no
    // connection open, shut down, or the bot disabled or removed): the
    // exception log then says so, and the caller logs, records and counts
    // nothing.
    bool sendAnswer(const std::string& target, const std::string& text, bool notice = false);

    // Private lines, greetings and invitations (WrenlowPrivate.cpp): the
    // handlers run on the IRC event thread, the answer and greeting tasks on
    // the reply executor.
    void onPrivateMessage(irc::Client& source, const PrivateMessageEvent& event);
    void runPrivateAnswer(const std::shared_ptr<ChatLog>& chatLog, const std::string& nickname,
                          const ChatMessagePtr& message);
    void onChannelJoin(irc::Client& source, const std::string& nickname, const std::string& channel);
    json::Value greetingRequest(const json::Value& settings, const std::string& context,
                                const std::string& nickname) const;
    void runGreeting(const json::Value& request, const std::shared_ptr<ChatLog>& chatLog,
                     const std::string& channel, const std::string& nickname);
    void onChannelInvite(irc::Client& source, const std::string& channel);
    // The model's tool box for an answer to this conversation target.
    std::shared_ptr<GPTTools> makeToolBox(const std::string& target);

    const std::string botId_;
    const SharedSettingsPtr botOptions_;
    const std::shared_ptr<BotHost> host_;

    mutable std::recursive_mutex lock_;
    mutable std::mutex nicknameMutex_;
    std::string botNickname_;

    mutable std::mutex clientMutex_;          // guards client_ only; held briefly
    std::shared_ptr<irc::Client> client_;
    std::mutex connectionMutex_;              // serialises connect, setEnabled, shutdown

    std::atomic<bool> running_{true};
    std::atomic<bool> removed_{false};
    std::atomic<Status> status_{Status::Disconnected};
    std::atomic<std::int64_t> messagesSeen_{0};
    std::atomic<std::int64_t> messagesHandled_{0};
    std::atomic<std::int64_t> errorCount_{0};
    std::atomic<bool> ircOperator_{false};
    mutable std::mutex pendingSelfOpMutex_;                // guards pendingSelfOp_ only
    std::map<std::string, std::string> pendingSelfOp_;

    std::unique_ptr<ChannelHistory> channelHistory_;
    std::unique_ptr<ReplyDecision> replyDecision_;
    std::map<std::string, std::shared_ptr<ChatLog>> logs_;   // bot lock
    std::map<std::string, bool> refusedLogTargets_;          // bot lock

    std::unique_ptr<BotExecutor> scheduler_;
    std::unique_ptr<BotExecutor> replyExecutor_;

    // Status window state (WrenlowStatus.cpp).
    struct StatusWake;
    std::shared_ptr<StatusWake> statusWake_;
    std::atomic<bool> statusThreadRunning_{false};
    std::atomic<BotWindowText::ConnectionLabel> connectionLabel_{BotWindowText::ConnectionLabel::Launching};
    mutable std::mutex statusTextsMutex_;                  // guards the two below
    std::shared_ptr<const StatusTexts> statusTexts_;
    std::size_t rememberedChannelCount_ = 0;
    void startStatusThread();
    void wakeStatusThread();
    // The loop holds the bot only during a cycle, so a bot that nobody else
    // holds goes away and its loop ends.
    static void run(const std::weak_ptr<Wrenlow>& bot, const std::shared_ptr<StatusWake>& wake);
    std::shared_ptr<GuiBotDialogPrompts> dialogPrompts();
};

}  // namespace wrenlow
