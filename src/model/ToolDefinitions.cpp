// The function definitions the model is offered: the built-in tools in their
// fixed order, then the operator's URL tools.
#include "model/BuiltInTools.h"
#include "model/GPTTools.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace wrenlow {

namespace {


// Holds just a type and a description. Schemas that need more, such as "items" or "enum", are
// built by hand or extended by the caller.
json::Value typedProperty(const char* type, std::string description) {
    return json::Value{{"type", type}, {"description", std::move(description)}};
}

// The elements of an initializer list are const, so each schema is copied into the object, not
// moved.
json::Value properties(std::initializer_list<std::pair<std::string, json::Value>> members) {
    json::Value object = json::Value::object();
    for (const auto& [name, schema] : members) object.put(name, schema);
    return object;
}


}  // namespace

// Wraps a tool in the function-tool JSON schema. Optional arguments are the ones listed in
// properties but left out of required, and "additionalProperties" is false so that the schema
// admits no argument beyond those described. A properties value that is not an object is replaced
// by an empty one, which keeps the schema well formed for a tool without arguments.
json::Value GPTTools::functionTool(std::string name, std::string description, json::Value properties,
                                   const std::vector<std::string>& required) {
    // Stays an empty array when nothing is required, so the "required" member is present in every
    // definition.
    json::Value names = json::Value::array();
    for (const std::string& key : required) names.push(key);
    json::Value parameters{{"type", "object"},
                           {"properties", properties.isObject() ? std::move(properties) : json::Value::object()},
                           {"required", std::move(names)},
                           {"additionalProperties", false}};
    return json::Value{{"type", "function"},
                       {"name", std::move(name)},
                       {"description", std::move(description)},
                       {"parameters", std::move(parameters)}};
}

json::Value GPTTools::stringProperty(std::string description) {
    return typedProperty("string", std::move(description));
}

// An exact, case-sensitive comparison against the channelOnlyTools list.
bool GPTTools::isChannelOnly(std::string_view name) {
    return std::find(std::begin(channelOnlyTools), std::end(channelOnlyTools), name) != std::end(channelOnlyTools);
}


// Begins with a space because callers append it straight after a finished sentence. For the
// channel "#wren" it yields " Defaults to the current channel (#wren)."; outside a channel it is
// empty, so the model is not promised a default there.
std::string GPTTools::channelHint() const {
    return channel_ ? " Defaults to the current channel (" + target_ + ")." : std::string();
}

// Maps a tool name to its definition through a chain of exact comparisons. It neither checks
// whether the tool is enabled nor whether the conversation is a channel; getToolDefinitions()
// filters afterwards. The texts embed target_, which is why builtInDefinitionsFor() keeps one set
// for each target. Limits quoted in the descriptions, such as 8000 characters or at most 100
// channels, are plain text to the model here, so they must be kept in step with the code that runs
// the tools.
json::Value GPTTools::builtInDefinition(std::string_view name) const {
    const std::string& t = target_;
    if (name == "send_private_message")
        return functionTool("send_private_message", "Send a private message (PRIVMSG) to an IRC user.",
                            properties({{"nickname", stringProperty("Nickname of the IRC user to privately message")},
                                        {"message", stringProperty("Text of the private message")}}),
                            {"nickname", "message"});
    // "target" is left out of the required list because its description promises the current
    // conversation as the default.
    if (name == "send_notice")
        return functionTool(
            "send_notice", "Send an IRC NOTICE to a user or channel.",
            properties({{"target", stringProperty("Nickname or channel to send the notice to. Defaults to the current "
                                                  "conversation (" + t + ").")},
                        {"message", stringProperty("Text of the notice")}}),
            {"message"});
    if (name == "send_action")
        return functionTool(
            "send_action", "Perform an IRC /me action (CTCP ACTION), e.g. '* bot waves hello'.",
            properties({{"action", stringProperty("The action text, without the bot's name, e.g. 'waves hello'")},
                        {"target", stringProperty("Nickname or channel to perform the action in. Defaults to the "
                                                  "current conversation (" + t + ").")}}),
            {"action"});
    // The text calls target_ the current channel without looking at channel_, so it reads
    // correctly only when the conversation is a channel. The same goes for the topic and mode
    // tools below.
    if (name == "kick_user")
        return functionTool("kick_user",
                            "Kick a user from the current channel (" + t +
                                "). Requires the bot to have operator status. Only use for clear abuse or when an "
                                "operator asks.",
                            properties({{"nickname", stringProperty("Nickname of the user to kick")},
                                        {"reason", stringProperty("Reason for the kick")}}),
                            {"nickname"});
    if (name == "set_topic")
        return functionTool("set_topic", "Change the topic of the current channel (" + t + ").",
                            properties({{"topic", stringProperty("The new channel topic")}}), {"topic"});
    if (name == "set_channel_mode") {
        // Written out because an array schema needs "items", which typedProperty() does not set.
        // The order of the values carries meaning: for '+kl' with ['secret', '25'], 'secret'
        // belongs to k and '25' to l. It is not required, since modes such as '+m' take no value.
        json::Value parameters{
            {"type", "array"},
            {"items", stringProperty("One IRC mode parameter (no spaces or control characters)")},
            {"description", "Parameters in mode order, e.g. ['secret', '25'] for '+kl'. Omit or use [] for modes "
                            "without parameters."}};
        return functionTool(
            "set_channel_mode",
            "Request mode changes in the current channel (" + t +
                "), such as moderated, invite-only, bans, keys or limits. Requires appropriate IRC privileges. Only "
                "use for clear abuse or when an operator asks. Server acceptance is not guaranteed.",
            properties({{"modes", stringProperty("Signed channel mode changes, e.g. '+m', '-i', '+kl' or '+m-i'. Use "
                                                 "set_user_mode for user privileges.")},
                        {"parameters", parameters}}),
            {"modes"});
    }
    // Takes one nickname for all the modes, so '+ov' gives both privileges to the same user. That
    // is why it has no "parameters" array like set_channel_mode, and both of its arguments are
    // required.
    if (name == "set_user_mode")
        return functionTool(
            "set_user_mode",
            "Request user privilege changes in the current channel (" + t +
                "), such as operator or voice. Requires appropriate IRC privileges. Cannot remove modes from the bot "
                "or protected botOps. Only use for clear abuse or when an operator asks. Server acceptance is not "
                "guaranteed.",
            properties({{"nickname", stringProperty("Nickname of a user in the current channel")},
                        {"modes", stringProperty("Signed channel user mode changes, e.g. '+o', '-v' or '+ov'. Each "
                                                 "mode applies to this same nickname. These are channel privileges, "
                                                 "not server-wide user modes.")}}),
            {"nickname", "modes"});
    // The hint is added only in a channel, while the empty required list is the same everywhere.
    // In a private conversation the model therefore sees an optional channel with no default
    // mentioned.
    if (name == "get_names")
        return functionTool("get_names",
                            "Get the names list (NAMES) of a channel: the nicknames present, with status prefixes "
                            "like @ for operators and + for voiced users.",
                            properties({{"channel", stringProperty("Channel to list users for (must be one the bot "
                                                                   "has joined)." + channelHint())}}),
                            {});
    if (name == "list_channels") {
        json::Value scope = stringProperty("'joined' for channels the bot is in (default), or 'server' for the "
                                           "public channel list from the IRC server (LIST).");
        // Added after the fact because stringProperty() gives just type and description. The enum
        // narrows the argument to these two words; the default, 'joined', is stated only in the
        // description, since "scope" is not required.
        scope.put("enum", json::Value(json::Array{"joined", "server"}));
        return functionTool(
            "list_channels", "Get a list of IRC channels with their user counts and topics.",
            properties({{"scope", scope},
                        {"match", stringProperty("Optional case-insensitive text that the channel name or topic must "
                                                 "contain")},
                        {"limit", typedProperty("integer", "Maximum number of server channels to return, largest "
                                                           "first (default 25, max 100)")}}),
            {});
    }
    if (name == "invite_user")
        return functionTool(
            "invite_user", "Invite a user to a channel (INVITE).",
            properties({{"nickname", stringProperty("Nickname of the user to invite")},
                        {"channel", stringProperty("Channel to invite the user to (must be one the bot has joined)." +
                                                   channelHint())}}),
            {"nickname"});
    if (name == "list_notes")
        return functionTool("list_notes",
                            "List the files in your notes directory, with their sizes and last-modified times.",
                            json::Value::object(), {});
    // Reading on in a long note means raising the offset by the chunk size: a note of 20000
    // characters takes offsets 0, 8000 and 16000.
    if (name == "read_note")
        return functionTool(
            "read_note",
            "Read the contents of a file in your notes directory. Long notes are returned in 8000-character chunks.",
            properties({{"name", stringProperty("File name of the note, as returned by list_notes")},
                        {"offset", typedProperty("integer", "Optional character offset to start reading from, for "
                                                            "notes too long to return at once (default 0)")}}),
            {"name"});
    // The naming patterns in the "name" description are how the model learns which notes serve as
    // automatic memories, so a change to that naming scheme has to be made in this text too.
    // "append" is optional and described as false by default, meaning that a call without it
    // replaces the whole note.
    if (name == "write_note")
        return functionTool(
            "write_note",
            "Create, overwrite or append to a file in your notes directory. Notes are your long-term memory: you "
            "forget messages beyond your short context window, so save anything worth remembering about people, "
            "topics or your own tasks as soon as you learn it, without being asked.",
            properties({{"name", stringProperty("File name, no directories. Plain notes: todo.txt. Automatic "
                                                "memories: nickname.charlie.txt for speaker charlie, or "
                                                "token.flumbar.txt for messages containing the whole word flumbar.")},
                        {"content", stringProperty("Text to write to the note")},
                        {"append", typedProperty("boolean", "true to add the content to the end of the note; false "
                                                            "(default) to create or replace the whole note")}}),
            {"name", "content"});
    if (name == "delete_note")
        return functionTool(
            "delete_note", "Permanently delete a file from your notes directory.",
            properties({{"name", stringProperty("File name of the note to delete, as returned by list_notes")}}),
            {"name"});
    if (name == "list_log_files")
        return functionTool("list_log_files",
                            "List the files and subdirectories in your own log directory (channel logs, private chat "
                            "logs, tools.log, notes/...).",
                            properties({{"path", stringProperty("Optional subdirectory of your log directory to list "
                                                                "(e.g. 'notes'). Defaults to the top of your log "
                                                                "directory.")}}),
                            {});
    if (name == "read_log_file")
        return functionTool(
            "read_log_file",
            "Read a file from your own log directory (read-only). Large files return their most recent content.",
            properties({{"path", stringProperty("Path of the file relative to your log directory, as returned by "
                                                "list_log_files (e.g. '#channel.log' or 'notes/todo.txt')")},
                        {"lines", typedProperty("integer", "Optional: only return the last N lines of the file")}}),
            {"path"});
    // An unknown name gives a default-constructed value, not an error. getToolDefinitions() pushes
    // what it gets without checking, so each name in builtInToolNames needs a branch above.
    return json::Value();
}

namespace {

using BuiltInDefinitions = std::array<json::Value, builtInToolNames.size()>;

// The built-in definitions differ only by conversation target, and building
// them anew was most of the time a request took to leave: each target's set is
// built once and copied from then on. The few targets of a process (its
// channels and private partners) are kept; a process that talks to very many
// people starts the table afresh now and then.
std::shared_ptr<const BuiltInDefinitions> builtInDefinitionsFor(const GPTTools& tools) {
    static constexpr std::size_t maxTargets = 64;
    static std::mutex mutex;
    // The key is the target alone, so whatever else a definition reads must follow from the
    // target. channelHint() also reads channel_, which is sound as long as a given target is
    // either always a channel or never one. Values are shared pointers to const sets, which lets
    // threads read one set at the same time without the lock.
    static std::map<std::string, std::shared_ptr<const BuiltInDefinitions>> byTarget;
    {
        // This lock covers just the lookup and is released before the set is built, so a slow
        // build for one target does not hold up threads asking for others.
        std::lock_guard lock(mutex);
        auto found = byTarget.find(tools.target());
        // Returns a copy of the shared pointer, so the caller's set outlives a later clear() of
        // the table.
        if (found != byTarget.end()) return found->second;
    }
    auto built = std::make_shared<BuiltInDefinitions>();
    // Builds every tool, enabled or not, in the order of builtInToolNames; the caller finds a
    // definition by the same index.
    for (std::size_t index = 0; index < builtInToolNames.size(); ++index)
        (*built)[index] = tools.builtInDefinition(builtInToolNames[index]);
    std::lock_guard lock(mutex);
    // With 64 targets stored, the next insertion empties the table and leaves one entry. Sets
    // still in use survive through their callers' pointers, and dropped targets are simply rebuilt
    // when next asked for.
    if (byTarget.size() >= maxTargets) byTarget.clear();
    // Two threads may build the same target at once, as the lock was free in between. emplace()
    // keeps the entry that is already there, so the later thread drops its own set and returns the
    // stored one.
    return byTarget.emplace(tools.target(), std::move(built)).first->second;
}

}  // namespace

// Joins the shared built-in set with the operator's URL tools into a new array that the caller
// owns. Enablement is checked on every call rather than stored with the set, so a changed setting
// takes effect without rebuilding any definition.
json::Value GPTTools::getToolDefinitions() const {
    json::Value definitions = json::Value::array();
    // Holding the pointer for the whole call keeps the set alive even if another thread clears the
    // table meanwhile.
    std::shared_ptr<const BuiltInDefinitions> builtIns = builtInDefinitionsFor(*this);
    // The index ties a name to its definition, so both arrays must keep the same order. The set is
    // const and shared, so the definitions are copied out, never moved.
    for (std::size_t index = 0; index < builtInToolNames.size(); ++index)
        if (isToolEnabled(builtInToolNames[index])) definitions.push((*builtIns)[index]);
    // Asked for anew each time, as URL tools are not part of the stored set. The named variable
    // also keeps the array alive during the loop; looping over asArray() of a temporary could read
    // a destroyed value before C++23.
    const json::Value urlTools = urlToolDefinitions();
    for (const json::Value& definition : urlTools.asArray()) definitions.push(definition);
    return definitions;
}

}  // namespace wrenlow
