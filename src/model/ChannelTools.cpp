// The channel and mode tools: names lists, channel listings, invitations and
// MODE requests. Every argument comes from the model, so names and mode words
// are checked before anything reaches IRC, and the restricted-channel rule
// keeps secret, private, invite-only and keyed channels out of other
// conversations.
#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "irc/Client.h"
#include "model/GPTTools.h"
#include "model/ListCollector.h"
#include "shell/Errors.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace wrenlow {

namespace {

// The modes that make a channel restricted, in the order they are looked at.
constexpr std::string_view restrictingModes = "spik";

// A MODE line without its CRLF.
constexpr std::size_t maxModeLineBytes = 510;

// The number of channels a server listing returns when the model names no limit; maxListLimit caps
// what it may ask for.
constexpr int defaultListLimit = 25;
constexpr int maxListLimit = 100;

// Listings of one bot never overlap: their replies would mix on the one
// connection. Kept apart from the bot's own lock, which its IRC handlers take
// on the very thread that delivers the LIST replies. A listing that stopped
// waiting before its end stays registered, so that the replies it still has
// coming are not taken by the next listing: a next listing waits for that
// end (or the end of that connection) for as long again as the first one
// waited, counted from when it stopped.
struct ListingTurn {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::shared_ptr<GPTTools::ListCollector> unfinished;
    std::weak_ptr<irc::Client> unfinishedOn;
    irc::ListenerId unfinishedListener = 0;
    Clock::time_point unfinishedUntil{};

    void awaitUnfinished() {
        if (!unfinished) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(unfinishedUntil - Clock::now());
        if (left.count() > 0) unfinished->waitForEnd(left);
        if (std::shared_ptr<irc::Client> client = unfinishedOn.lock()) client->removeListener(unfinishedListener);
        unfinished.reset();
    }
    void keepUnfinished(std::shared_ptr<GPTTools::ListCollector> collector,
                        const std::shared_ptr<irc::Client>& client, irc::ListenerId listener,
                        std::chrono::milliseconds grace) {
        unfinished = std::move(collector);
        unfinishedOn = client;
        unfinishedListener = listener;
        unfinishedUntil = Clock::now() + grace;
    }
};

std::shared_ptr<ListingTurn> listingTurn(const std::string& botId) {
    static std::mutex tableMutex;
    static std::map<std::string, std::shared_ptr<ListingTurn>> turns;
    std::lock_guard lock(tableMutex);
    std::shared_ptr<ListingTurn>& entry = turns[botId];
    if (!entry) entry = std::make_shared<ListingTurn>();
    return entry;
}

// Whitespace (ICU's u_isWhitespace: the Unicode space, line and paragraph
// separators except the no-break spaces U+00A0, U+2007 and U+202F, and U+0009 to
// U+000D and U+001C to U+001F), and the C0 and C1 controls.
bool isSpaceOrControl(UChar32 c) {
    // U8_NEXT gives a negative value for malformed UTF-8, so broken bytes count as forbidden
    // characters too.
    return c < 0 || u_isWhitespace(c) || c <= 31 || (c >= 127 && c <= 159);
}

// "(?:[+-][A-Za-z]+)+": one or more signs, each followed by at least one letter.
bool isSignedModeLetters(std::string_view modes) {
    // "+m-i" passes. "m" fails here for want of a sign, "+-i" fails at its second sign because a
    // letter is still due, and "+m-" fails at the final return for the same reason.
    if (modes.empty() || (modes.front() != '+' && modes.front() != '-')) return false;
    bool needLetter = false;
    for (char c : modes) {
        if (c == '+' || c == '-') {
            if (needLetter) return false;
            needLetter = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            needLetter = false;
        } else {
            return false;
        }
    }
    return !needLetter;
}

// Whether a letter of this kind takes a parameter when added or removed.
bool takesParameter(irc::ChannelModeType type, bool adding) {
    // For a letter the server lists as type C, commonly the user limit l, "+l" needs a parameter
    // and "-l" takes none. Types A and B need one in both directions, so a bare "+b" that would
    // only query the ban list is refused later as lacking its parameter.
    switch (type) {
        case irc::ChannelModeType::A:
        case irc::ChannelModeType::B: return true;
        case irc::ChannelModeType::C: return adding;
        case irc::ChannelModeType::D: return false;
    }
    return false;
}

// Any C0 control or DEL: never part of a nickname.
bool hasControlCharacter(std::string_view text) {
    // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 negative, and they
    // would pass for controls.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

}  // namespace

// Decides whether a channel must be kept out of this conversation. The channel the conversation
// takes place in is exempt; for others a single restricting mode is enough.
bool GPTTools::isRestricted(const irc::Channel& channel) const {
    // The server's case mapping decides which names are one channel.
    if (channel_ && irc::equalsFolded(channel.name, target_, channel.caseMapping)) return false;
    for (char mode : restrictingModes)
        if (channel.hasMode(mode)) return true;
    return false;
}

json::Value GPTTools::channelEntry(std::string name, std::int64_t users, std::string topic) {
    return json::Value{{"channel", std::move(name)}, {"users", users}, {"topic", std::move(topic)}};
}

// Looks for the text anywhere in the name or topic, ignoring case; an empty text accepts every
// entry.
bool GPTTools::matches(const json::Value& entry, std::string_view match) {
    if (match.empty()) return true;
    std::string wanted = BotText::lowerCase(match);
    return BotText::lowerCase(entry.optString("channel")).find(wanted) != std::string::npos ||
           BotText::lowerCase(entry.optString("topic")).find(wanted) != std::string::npos;
}

// Falls back to the bare nickname when the channel has no such member.
std::string GPTTools::prefixedNick(const irc::Channel& channel, std::string_view nickname) {
    const irc::Member* member = channel.member(nickname);
    return member ? member->prefixedNick() : std::string(nickname);
}

// Returns the argument unchanged or throws; a missing, non-string or empty value gets the same
// message as a malformed one. On an IRC line a space would split the value in two, a leading colon
// would turn the rest of the line into one parameter, and a line break would start another
// command.
std::string GPTTools::modeArgument(const json::Value& arguments, std::string_view key) {
    const json::Value* value = arguments.find(key);
    std::string refusal = "'" + std::string(key) + "' must be a single nonempty IRC argument";
    if (!value || !value->isString()) throw UserError(refusal);
    const std::string& text = value->asString();
    if (text.empty() || text.front() == ':') throw UserError(refusal);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    // U8_NEXT moves i past a whole code point itself, so the loop header has no increment.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (isSpaceOrControl(c)) throw UserError(refusal);
    }
    return text;
}

// ---------------------------------------------------------------------------
// get_names

std::string GPTTools::getNames(const json::Value& arguments) {
    irc::Channel channel = resolveJoinedChannel(arguments);
    if (isRestricted(channel))
        return "error: the names list of " + channel.name + " cannot be shared outside that channel";
    json::Value users = json::Value::array();
    for (const std::string& nickname : channel.nicknames()) users.push(prefixedNick(channel, nickname));
    std::size_t count = users.size();
    return json::Value{{"channel", channel.name}, {"count", static_cast<std::int64_t>(count)}, {"users", users}}
        .dump();
}

// ---------------------------------------------------------------------------
// list_channels

std::string GPTTools::listChannels(const json::Value& arguments) {
    std::string scope = BotText::lowerCase(BotText::trim(arguments.optString("scope", "joined")));
    std::string match(BotText::trim(arguments.optString("match", "")));
    // Any other scope, even a misspelt one, gets the joined listing.
    if (scope == "server") return listServerChannels(match, arguments);

    json::Value channels = json::Value::array();
    for (const irc::Channel& channel : client()->channels()) {
        // Left out without a word: the reply does not tell the model that channels were withheld.
        if (isRestricted(channel)) continue;
        json::Value entry = channelEntry(channel.name, static_cast<std::int64_t>(channel.members.size()),
                                         channel.topic.value_or(""));
        if (matches(entry, match)) channels.push(std::move(entry));
    }
    return json::Value{{"scope", "joined"}, {"channels", channels}}.dump();
}

std::string GPTTools::listServerChannels(const std::string& match, const json::Value& arguments) {
    json::Decimal wanted = arguments.optDecimal("limit", json::Decimal(defaultListLimit));
    std::int64_t limit = wanted < json::Decimal(1)              ? 1
                         : wanted > json::Decimal(maxListLimit) ? maxListLimit
                                                                : wanted.toInt64Truncated();
    std::shared_ptr<irc::Client> connection = client();
    auto collector = std::make_shared<ListCollector>();

    bool finished = false;
    bool taken = false;
    {
        std::shared_ptr<ListingTurn> turn = listingTurn(bot_->getBotId());
        std::lock_guard lock(turn->mutex);
        turn->awaitUnfinished();
        irc::ListenerId id = connection->addListener([collector](irc::Client&, const irc::Event& event) {
            if (const auto* numeric = std::get_if<irc::Numeric>(&event))
                collector->onNumeric(*numeric);
            else if (std::holds_alternative<irc::ConnectionEnded>(event))
                collector->onConnectionEnded();
        });
        bool repliesComing = false;
        auto sent = ListCollector::Sent::Dropped;
        try {
            taken = connection->sendRaw("LIST", [collector](bool written) { collector->onListSent(written); });
            sent = taken ? collector->waitUntilSent(listSendWait_) : ListCollector::Sent::Dropped;
            if (sent == ListCollector::Sent::Written) {
                finished = collector->waitForEnd(listWait_);
                repliesComing = !finished && !collector->connectionEnded();
            } else {
                // Still queued: its replies come later and must not reach the next listing.
                repliesComing = sent == ListCollector::Sent::Pending;
            }
        } catch (...) {
            connection->removeListener(id);
            throw;
        }
        if (repliesComing)  // a LIST still queued has its whole wait ahead of it
            turn->keepUnfinished(collector, connection, id,
                                 sent == ListCollector::Sent::Pending ? listSendWait_ + listWait_ : listWait_);
        else
            connection->removeListener(id);
    }
    requireTaken(taken);

    // The server lists a secret channel to its members, and the bot is one:
    // what the joined listing keeps from this conversation stays out here too.
    std::vector<json::Value> entries;
    for (json::Value& entry : collector->matching(match)) {
        std::optional<irc::Channel> joined = connection->channel(entry.optString("channel"));
        if (!joined || !isRestricted(*joined)) entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const json::Value& a, const json::Value& b) {
        return a.optLong("users") > b.optLong("users");
    });
    json::Value channels = json::Value::array();
    for (std::size_t i = 0; i < entries.size() && static_cast<std::int64_t>(i) < limit; ++i)
        channels.push(entries[i]);

    json::Value result{{"scope", "server"}, {"totalMatching", static_cast<std::int64_t>(entries.size())}};
    if (!finished) result.put("note", "the server did not finish the channel list in time; results may be partial");
    result.put("channels", channels);
    return result.dump();
}

// ---------------------------------------------------------------------------
// invite_user

std::string GPTTools::inviteUser(const json::Value& arguments) {
    std::string nickname = requireArg(arguments, "nickname");
    if (isChannelName(nickname) || nickname.find(' ') != std::string::npos || hasControlCharacter(nickname))
        return "error: invalid nickname '" + nickname + "'";
    irc::Channel channel = resolveJoinedChannel(arguments);
    if (isRestricted(channel))
        return "error: invites to " + channel.name + " can only be sent from inside that channel";
    if (channel.member(nickname)) return "error: " + nickname + " is already in " + channel.name;
    requireTaken(client()->invite(nickname, channel.name));
    record(channel.name, "(INVITE) " + nickname, "/invite " + nickname + " " + channel.name);
    return "invite sent to " + nickname + " for " + channel.name;
}

// ---------------------------------------------------------------------------
// set_channel_mode and set_user_mode

std::string GPTTools::setModes(const json::Value& arguments, bool userMode) {
    irc::Channel channel = currentChannel();
    std::string modes = modeArgument(arguments, "modes");
    if (!isSignedModeLetters(modes)) throw UserError("'modes' must contain signed mode letters, such as '+m-i'");

    std::string target;
    json::Array parameters;
    if (userMode) {
        std::string nickname = modeArgument(arguments, "nickname");
        if (isChannelName(nickname) || nickname.find(',') != std::string::npos) throw UserError("invalid nickname");
        const irc::Member* member = channel.member(nickname);
        if (!member) throw UserError("user is not in the current channel");
        target = member->nick;
        if (modes.find('-') != std::string::npos && (isOwnNickname(target) || isBotOp(target)))
            throw UserError("cannot remove modes from the bot or a protected bot operator");
    } else if (arguments.has("parameters")) {
        parameters = arguments.getArray("parameters");
    }

    irc::ServerInfo server = client()->serverInfo();
    std::string line = "MODE " + channel.name + " " + modes;
    std::string shown = line;
    bool adding = true;
    std::size_t next = 0;
    for (char c : modes) {
        if (c == '+' || c == '-') {
            adding = c == '+';
            continue;
        }
        bool status = server.isStatusMode(c);
        std::optional<irc::ChannelModeType> type = status ? std::nullopt : server.channelModeType(c);
        if (!status && !type) throw UserError("unsupported channel mode '" + std::string(1, c) + "'");
        if (status && !userMode) throw UserError("use set_user_mode for user privileges");
        if (!status && userMode) throw UserError("use set_channel_mode for channel settings");
        if (!status && !takesParameter(*type, adding)) continue;

        std::string parameter;
        if (userMode) {
            parameter = target;
        } else {
            if (next == parameters.size()) throw UserError("missing parameter for mode '" + std::string(1, c) + "'");
            parameter = modeArgument(json::Value{{"parameter", parameters[next++]}}, "parameter");
        }
        line += " " + parameter;
        // A channel key never reaches the logs or the conversation.
        shown += " " + (c == 'k' ? std::string("[redacted]") : parameter);
    }
    if (!userMode && next < parameters.size()) throw UserError("too many mode parameters");
    if (line.size() > maxModeLineBytes) throw UserError("MODE request exceeds the IRC line length limit");

    requireTaken(client()->sendRaw(line));
    record(channel.name, "(" + shown + ")", "/" + shown);
    if (userMode)
        return "mode change requested for " + channel.name + " user " + target +
               "; IRC server acceptance is not confirmed";
    return "mode change requested for " + channel.name + "; IRC server acceptance is not confirmed";
}

}  // namespace wrenlow
