// The bot's own settings operations (channel entries, model, preamble, URL
// tools, the editor update), the operator's IRC actions through the bot and
// the channel view object.
#include "bot/Wrenlow.h"

#include "bot/BotText.h"
#include "bot/ChannelNames.h"
#include "bot/ChannelHistory.h"
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "model/ToolUrls.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"

#include <algorithm>

namespace wrenlow {

namespace {

const char* const notConnected = "The bot is not connected.";

// The "channels" object of the settings, made afresh when it is missing or
// holds something that cannot carry entries.
json::Value& channelEntries(json::Value& settings) {
    json::Value* channels = settings.find("channels");
    // A value of the wrong type is replaced by an empty object, so its old content is lost. The
    // reference points into the given settings and must not be kept beyond the update that passed
    // them in.
    if (!channels || !channels->isObject()) channels = &settings.put("channels", json::Value::object()).get("channels");
    return *channels;
}

// Line breaks stay (the IRC library sends one line per line); every other
// control character except the IRC formatting codes goes, so no text sent
// through the bot can carry a CTCP request or a NUL.
std::string cleanOutgoing(std::string_view text) {
    std::string clean;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // On the last line end is npos; the count is then far too large and substr cuts it to what
        // is left. A text ending in a line break gives one more, empty, piece, so the break is
        // kept.
        clean += BotText::removeControlCharacters(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        clean += '\n';
        start = end + 1;
    }
    return clean;
}

// The current client, or UserError for an operation that needs one.
std::shared_ptr<irc::Client> requireClient(std::shared_ptr<irc::Client> client) {
    if (!client) throw UserError(notConnected);
    return client;
}

// The modes o, a and q all count as operator; voice or half-operator alone does not.
bool isOperatorMode(const irc::Member& member) {
    return member.hasMode('o') || member.hasMode('a') || member.hasMode('q');
}

}  // namespace

// ---------------------------------------------------------------------------
// Channel entries

void Wrenlow::addChannelToSettings(const std::string& channel) {
    if (channel.empty()) return;
    botOptions_->update([&](json::Value& settings) {
        json::Value& channels = channelEntries(settings);
        // An existing entry is left as it is, so a stored key is not lost when the channel is
        // added again.
        if (!channels.has(channel)) channels.put(channel, json::Value{{"join", true}});
    });
    host_->saveSettings();
}

void Wrenlow::addKeyChannelToSettings(const std::string& channel, const std::optional<std::string>& key) {
    // Only a missing key ends the call here; an empty string still counts as a key and is stored.
    if (channel.empty() || !key) return;
    botOptions_->update([&](json::Value& settings) {
        json::Value& channels = channelEntries(settings);
        json::Value* entry = channels.find(channel);
        // An entry that is not an object is replaced by one. An existing object keeps its other
        // fields, and only join and key are overwritten.
        if (!entry || !entry->isObject()) entry = &channels.put(channel, json::Value::object()).get(channel);
        entry->put("join", true);
        entry->put("key", *key);
    });
    host_->saveSettings();
}

void Wrenlow::removeChannelFromSettings(const std::string& channel) {
    botOptions_->update([&](json::Value& settings) {
        json::Value* channels = settings.find("channels");
        if (!channels || !channels->isObject()) return;
        json::Value* entry = channels->find(channel);
        if (!entry) return;
        // An entry with a key is kept with join off, so the key is still known later: {"join":
        // true, "key": "k"} becomes {"join": false, "key": "k"}, while {"join": true} is removed.
        if (entry->isObject() && entry->has("key"))
            entry->put("join", false);
        else
            channels->remove(channel);
    });
    host_->saveSettings();
}

void Wrenlow::joinChannel(const std::string& channel) {
    if (channel.empty()) return;
    // Without a client this throws UserError before anything is stored, so the settings only gain
    // channels the bot actually tried to join.
    requireClient(getClient())->join(channel);
    addChannelToSettings(channel);
}

void Wrenlow::joinChannel(const std::string& channel, const std::string& key) {
    if (channel.empty()) return;
    requireClient(getClient())->join(channel, key);
    addKeyChannelToSettings(channel, key);
}

void Wrenlow::partChannel(const std::string& channel) {
    if (channel.empty()) return;
    // Sends the part without looking whether the bot is in the channel; leaveChannel checks that
    // first.
    requireClient(getClient())->part(channel);
    removeChannelFromSettings(channel);
}

void Wrenlow::leaveChannel(const std::string& channel) {
    std::shared_ptr<irc::Client> client = requireClient(getClient());
    // The part goes out only for a channel the client tracks, but the entry is removed either way.
    // That clears a channel the bot is set to join but is not in. A client is still required.
    if (client->channel(channel)) client->part(channel);
    removeChannelFromSettings(channel);
}

// ---------------------------------------------------------------------------
// Model, preamble and URL tools

void Wrenlow::setModel(const std::string& model) {
    // An empty name is ignored and the present model stays.
    if (model.empty()) return;
    botOptions_->put("model", model);
    host_->saveSettings();
    fireStats();
}

void Wrenlow::setPreamble(const std::optional<std::string>& preamble) {
    // No value removes the setting, while an empty string is stored as an empty preamble.
    if (preamble)
        botOptions_->put("systemPreamble", *preamble);
    else
        botOptions_->remove("systemPreamble");
    // The queued notification holds a strong reference, so the bot still exists when the listeners
    // are called.
    std::shared_ptr<Wrenlow> self = shared_from_this();
    host_->notifyListeners([self](WrenlowListener& listener) { listener.onPreambleChange(self); });
}

json::Value Wrenlow::getToolUrls() const {
    json::Value stored = botOptions_->get("toolUrls");
    // Normalised on reading as well as in setToolUrls, so a value that came into the settings
    // another way has the same form for callers.
    return ToolUrls::normalizeToolUrls(stored);
}

void Wrenlow::setToolUrls(const json::Value* toolUrls) {
    json::Value normalised = ToolUrls::normalizeToolUrls(toolUrls);
    botOptions_->put("toolUrls", std::move(normalised));
    host_->saveSettings();
}

json::Value Wrenlow::getEditorOptions() const {
    return BotEditorOptions::view(botOptions_->snapshot(), botId_);
}

json::Value Wrenlow::getAvailableModels() const {
    std::shared_ptr<ChatGPT> model = host_->chatGPT();
    // Without a model client the list is empty rather than an error.
    if (!model) return json::Value::array();
    return model->listModels(botOptions_->snapshot());
}

// ---------------------------------------------------------------------------
// Editor update

void Wrenlow::updateEditorOptions(const json::Value& changeSet) {
    // Taken before the update, because it is the comparison with the value afterwards that shows
    // whether the bot was switched on or off.
    const bool wasEnabled = isEnabled();
    // Validation comes before the first change, so an update it rejects with an exception leaves
    // the options untouched.
    json::Value cleaned = validateEditorUpdate(changeSet);
    host_->updateBotOptions(shared_from_this(), cleaned);

    json::Value preamble = botOptions_->get("systemPreamble");
    // Puts back the value just read so that listeners get onPreambleChange, which happens on each
    // update even if the preamble is the same. A value that is not a string is removed.
    setPreamble(preamble.isString() ? std::optional<std::string>(preamble.asString()) : std::nullopt);

    const bool enabled = isEnabled();
    // Read from the raw change set as an instruction for this call. Going from off to on calls
    // setEnabled(true) and passes over reconnect; staying on with reconnect true calls connect();
    // staying off does nothing.
    const json::Value* reconnect = changeSet.find("reconnect");
    if (enabled != wasEnabled)
        setEnabled(enabled);
    else if (reconnect && reconnect->isBool() && reconnect->asBool() && enabled)
        connect();
    fireStats();
}

// ---------------------------------------------------------------------------
// Speaking through the bot

void Wrenlow::sendPrivateMessage(const std::string& target, const std::string& text) {
    std::string clean = cleanOutgoing(text);
    if (!requireClient(getClient())->sendMultiLineMessage(target, clean)) throw UserError(notConnected);
    recordChannelMessage(target, getBotNickname(), clean);
}

void Wrenlow::sendNotice(const std::string& target, const std::string& text) {
    std::string clean = cleanOutgoing(text);
    if (!requireClient(getClient())->sendMultiLineNotice(target, clean)) throw UserError(notConnected);
    recordChannelMessage(target, getBotNickname(), "(notice) " + clean);
}

// ---------------------------------------------------------------------------
// Channel-operator status

bool Wrenlow::botIsOp(const irc::Channel& channel) const {
    std::shared_ptr<irc::Client> client = getClient();
    // The client's nickname goes first, as it is the one the member list would hold; the bot's own
    // setting is used only when there is no client or its nickname is empty.
    std::string nickname = client ? client->nickname() : std::string();
    if (nickname.empty()) nickname = getBotNickname();
    const irc::Member* self = channel.member(nickname);
    return self && isOperatorMode(*self);
}

bool Wrenlow::botIsOp(const std::string& channel) const {
    // This overload throws UserError when there is no client, and gives false for a channel the
    // client does not track.
    std::optional<irc::Channel> tracked = requireClient(getClient())->channel(channel);
    return tracked && botIsOp(*tracked);
}

// MODE #channel +o nick, without waiting for the server's answer.
bool Wrenlow::giveOp(const std::string& channel, const std::string& nickname) {
    std::shared_ptr<irc::Client> client = requireClient(getClient());
    std::optional<irc::Channel> tracked = client->channel(channel);
    if (!tracked) return false;
    const irc::Member* member = tracked->member(nickname);
    if (!member) return false;
    // Uses the tracked spelling of channel and nickname rather than what the caller typed.
    client->setChannelModes(tracked->name, {irc::ModeChange{true, 'o', member->nick, true}});
    return true;
}

// ---------------------------------------------------------------------------
// Channel view

json::Value Wrenlow::getChannelView(const std::string* channel) {
    if (!channel || !isChannelTarget(*channel)) throw UserError("Enter a channel name such as #lobby.");
    std::shared_ptr<irc::Client> client = getClient();
    // A client object may exist before the connection is ready, so the status is checked as well.
    if (!client || status_ != Status::Connected) throw UserError(notConnected);
    std::optional<irc::Channel> tracked = client->channel(*channel);
    if (!tracked) throw UserError("The bot is no longer in " + *channel + ".");

    // The pointers lead into tracked->members, so that list must not change while the roster is
    // built.
    std::vector<std::pair<std::string, const irc::Member*>> members;
    members.reserve(tracked->members.size());
    // The folded name is worked out once per member instead of at each comparison. Sorting by it
    // puts "alice" before "Bob", which plain byte order would not.
    for (const irc::Member& member : tracked->members) members.emplace_back(BotText::lowerCase(member.nick), &member);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    json::Value roster = json::Value::array();
    // Only the first prefix character is shown: "@+" gives "@", and a member without one gives an
    // empty string.
    for (const auto& [folded, member] : members)
        roster.push(json::Value{{"nickname", member->nick},
                                {"prefix", member->prefixes.empty() ? std::string() : member->prefixes.substr(0, 1)}});

    json::Value view;
    {
        // The lock covers just the copying of the history; the roster and the operator check work
        // on the local channel object and need no hold on it.
        std::lock_guard lock(lock_);
        view = channelHistory_->snapshot(*this, tracked->name);
    }
    view.put("name", tracked->name);
    view.put("topic", tracked->topic.value_or(""));
    view.put("roster", std::move(roster));
    view.put("rosterComplete", tracked->complete);
    view.put("botIsOp", botIsOp(*tracked));
    return view;
}

}  // namespace wrenlow
