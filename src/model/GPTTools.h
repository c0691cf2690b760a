#pragma once

#include "irc/Channel.h"
#include "json/Value.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {
class Client;
}  // namespace wrenlow::irc

namespace wrenlow {

class Wrenlow;

// A tool cannot run in the bot's present state: no connection, not in the
// channel. Reaches the model as an "error: " text.
class ToolStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The tool box of one model request: the bot, the conversation target (a
// channel or a nickname) and whether that target is a channel. It offers the
// function definitions and the instructions of each Responses request and
// runs the model's function calls. Every result, success or refusal, is a text
// for the model; nothing here raises out of execute.
//
// Used only on the model client's worker thread, one call at a time. The bot's
// "gptTools" and "botOps" are read live at each use.
class GPTTools {
public:
    // Tools that only make sense in a channel conversation.
    static constexpr std::string_view channelOnlyTools[] = {"kick_user", "set_topic", "set_channel_mode",
                                                            "set_user_mode"};

    GPTTools(std::shared_ptr<Wrenlow> bot, std::string target);
    virtual ~GPTTools() = default;

    // Every offered built-in tool that isToolEnabled allows, in table order,
    // then the operator's URL tools. Virtual so tests can script a tool box.
    virtual json::Value getToolDefinitions() const;
    // False for a channel-only tool in a private conversation; else true when
    // "gptTools" is absent or no array, otherwise whether it names the tool.
    bool isToolEnabled(std::string_view name) const;
    // The instructions of a request, built anew each time (the nickname may change).
    virtual std::string getInstructions() const;
    // Runs one function call with the model's argument text (JSON).
    virtual std::string execute(const std::string& name, const std::string& arguments);

    // ---- definition builders ----
    static json::Value functionTool(std::string name, std::string description, json::Value properties,
                                    const std::vector<std::string>& required);
    static json::Value stringProperty(std::string description);
    static bool isChannelOnly(std::string_view name);
    // The definition of one built-in tool for this conversation target.
    json::Value builtInDefinition(std::string_view name) const;

    // ---- shared operations of the tools ----

    // Starts with one of "#&+!".
    static bool isChannelName(std::string_view name);
    // The bot's IRC client; ToolStateError "bot is not connected" without one.
    std::shared_ptr<irc::Client> client() const;
    // What a send of the client returned: a line it did not take for an open
    // connection is ToolStateError "bot is not connected", so the tool
    // records nothing as done.
    static void requireTaken(bool taken);
    // The client's snapshot of the conversation's channel; ToolStateError
    // "bot is not in channel <target>" when the bot has not joined it.
    irc::Channel currentChannel() const;
    // The argument "channel" (trimmed), else the conversation's channel, else
    // UserError "missing required argument 'channel'"; then its snapshot, or
    // ToolStateError "bot is not in channel <channel>".
    irc::Channel resolveJoinedChannel(const json::Value& arguments) const;
    // The argument "target" trimmed, or the conversation target when empty.
    std::string optTarget(const json::Value& arguments) const;
    // The argument as text with line breaks turned to blanks, trimmed;
    // UserError "missing required argument '<key>'" when empty.
    static std::string requireArg(const json::Value& arguments, std::string_view key);
    // The argument as text (empty when absent), line breaks to blanks, trimmed.
    static std::string optArg(const json::Value& arguments, std::string_view key);
    // Listed in "botOps", ignoring case.
    bool isBotOp(std::string_view nickname) const;
    // One IRC action in the three records: a "(TOOL) " line in the target's
    // log file, the channel history, and the conversation when it is this one.
    void record(const std::string& target, const std::string& logText, const std::string& historyText);

    // ---- web-service tools (the operator's "toolUrls") ----

    // The bot's live "toolUrls", normalised; UserError for a stored list that does not normalise.
    json::Value getToolUrls() const;
    // One function definition per URL tool, in list order.
    json::Value urlToolDefinitions() const;
    // One call of a normalised entry with the model's arguments; writes "tools.log".
    std::string executeToolUrl(const json::Value& entry, const json::Value& arguments);

    // ---- channel and mode tools ----

    // Channels the bot has joined are restricted for every conversation that
    // does not take place in them when they are secret, private, invite-only or
    // keyed (s, p, i, k): their names, members and topics stay inside.
    bool isRestricted(const irc::Channel& channel) const;
    // The names list of a joined channel: {"channel", "count", "users"}.
    std::string getNames(const json::Value& arguments);
    // The joined channels, or the server's LIST: {"scope", "channels", ...}.
    std::string listChannels(const json::Value& arguments);
    std::string inviteUser(const json::Value& arguments);
    // set_channel_mode (userMode false) and set_user_mode (true) in the
    // conversation's channel; nothing is sent before every check passed.
    std::string setModes(const json::Value& arguments, bool userMode);
    // {"channel": name, "users": count, "topic": topic}
    static json::Value channelEntry(std::string name, std::int64_t users, std::string topic);
    // An empty match accepts all; otherwise the channel or topic contains it, ignoring case.
    static bool matches(const json::Value& entry, std::string_view match);
    // The nickname after the prefix of its highest status mode, e.g. "@alice".
    static std::string prefixedNick(const irc::Channel& channel, std::string_view nickname);
    // A JSON string that is one IRC word: not empty, no leading ':', no
    // whitespace or control character; else UserError naming the key.
    static std::string modeArgument(const json::Value& arguments, std::string_view key);
    // The numeric replies of one server listing.
    class ListCollector;
    // How long a server listing waits for the end of the list.
    static constexpr std::chrono::milliseconds defaultListWait = std::chrono::seconds(15);
    void setListWaitLimit(std::chrono::milliseconds limit) { listWait_ = limit; }
    // How long a server listing waits for its LIST line to leave the bot's
    // own queue: the model worker serves every bot, so a queue of thousands
    // of paced lines must not hold it for an hour.
    static constexpr std::chrono::milliseconds defaultListSendWait = std::chrono::seconds(60);
    void setListSendWaitLimit(std::chrono::milliseconds limit) { listSendWait_ = limit; }
    // ---- notes and log files ----

    // The JSON listing {"directory", "count", "files"} of folder, with paths
    // relative to root; at most 500 entries, sorted by name without regard
    // to case. Private logs are flagged when root is the bot's log folder.
    std::string listFiles(const std::filesystem::path& root, const std::filesystem::path& folder) const;
    // The canonical path inside the bot's log folder; UserError when it leads
    // out or does not exist.
    std::filesystem::path resolveInLogFolder(const std::string& path) const;
    // The log folder, or the folder the argument "path" names inside it.
    std::string listLogFiles(const json::Value& arguments) const;
    std::string readLogFile(const json::Value& arguments) const;
    // The reading rule of read_log_file: the last lines (all for less than 1),
    // then at most the last 8000 characters.
    static std::string readFile(const std::filesystem::path& file, std::int64_t lines);
    // Whose private conversation a file of the log folder holds, if any.
    static std::optional<std::string> privateLogOwner(const std::filesystem::path& relativePath);
    std::string listNotes() const;
    std::string readNote(const json::Value& arguments) const;
    std::string writeNote(const json::Value& arguments);
    // write_note once the name is read: its file work, which writeNote reports by the note's name.
    std::string writeNoteFile(const std::string& name, const json::Value& arguments);
    std::string deleteNote(const json::Value& arguments);

    const std::shared_ptr<Wrenlow>& bot() const { return bot_; }
    const std::string& target() const { return target_; }
    bool isChannel() const { return channel_; }

    // Both texts equal without regard to case.
    static bool equalsIgnoreCase(std::string_view a, std::string_view b);

private:
    std::string dispatch(const std::string& name, const std::string& arguments);
    // The first URL tool whose generated name is this one.
    std::optional<json::Value> findUrlTool(const std::string& name) const;
    // The bot the files belong to; ToolStateError when the tool box has none.
    Wrenlow& ownBot() const;
    static json::Value parseArguments(const std::string& arguments);
    // The channel hint of parameter descriptions.
    std::string channelHint() const;

    // The IRC action tools.
    std::string sendPrivateMessage(const json::Value& arguments);
    std::string sendNotice(const json::Value& arguments);
    std::string sendAction(const json::Value& arguments);
    std::string kickUser(const json::Value& arguments);
    std::string setTopic(const json::Value& arguments);
    // The bot's own nickname, which no send tool may target.
    bool isOwnNickname(std::string_view nickname) const;

    // The server listing of list_channels.
    std::string listServerChannels(const std::string& match, const json::Value& arguments);

    std::shared_ptr<Wrenlow> bot_;
    std::string target_;
    bool channel_;
    std::chrono::milliseconds listWait_ = defaultListWait;
    std::chrono::milliseconds listSendWait_ = defaultListSendWait;
};

}  // namespace wrenlow
