/*
 * Turns ISUPPORT tokens into typed settings and answers questions about modes, prefixes and
 * channel names from them. withTokens copies the current value, changes the copy token by token
 * and returns it, so the original stays as it was. The constructor sends its defaults through
 * applyToken, the same parser that server tokens use. Besides the typed fields, the text of each
 * accepted token is kept for token().
 */
#include "irc/ServerInfo.h"

#include <algorithm>
#include <charconv>

namespace wrenlow::irc {
namespace {

const char* const kDefaultPrefix = "(ov)@+";
const char* const kDefaultChanModes = "beI,k,l,imnpst";
const char* const kDefaultChanTypes = "#&";
const char* const kDefaultCaseMapping = "rfc1459";
const char* const kDefaultModes = "3";
// MODES without a value means "no limit"; the line length still bounds a batch.
constexpr int kUnlimitedModes = 100;

// ISUPPORT values escape special bytes as \xHH (NETWORK=Example\x20Net).
std::string unescapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both hex digits must be present and valid, otherwise the backslash is copied as an
        // ordinary character. "\x20" becomes one space, while "\x2G" stays as written.
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
            unsigned code = 0;
            auto [end, ec] = std::from_chars(value.data() + i + 2, value.data() + i + 4, code, 16);
            if (ec == std::errc() && end == value.data() + i + 4) {
                out += static_cast<char>(code);
                // Three here and one from the loop step past the four characters of the escape.
                i += 3;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// An empty value is valid and means the server has no status modes; nullopt means the value is
// malformed. "(ov)@+" pairs by position: o with @, then v with +.
std::optional<std::vector<StatusMode>> parsePrefix(std::string_view value) {
    std::vector<StatusMode> modes;
    if (value.empty()) return modes;
    std::size_t close = value.find(')');
    if (value.front() != '(' || close == std::string_view::npos) return std::nullopt;
    std::string_view letters = value.substr(1, close - 1);
    std::string_view prefixes = value.substr(close + 1);
    if (letters.size() != prefixes.size()) return std::nullopt;
    for (std::size_t i = 0; i < letters.size(); ++i) modes.push_back({letters[i], prefixes[i]});
    return modes;
}

}  // namespace

ServerInfo::ServerInfo() {
    applyToken("PREFIX", kDefaultPrefix);
    applyToken("CHANMODES", kDefaultChanModes);
    applyToken("CHANTYPES", kDefaultChanTypes);
    applyToken("CASEMAPPING", kDefaultCaseMapping);
    applyToken("MODES", kDefaultModes);
    tokens_.clear();
}

// :server 005 me CHANTYPES=# PREFIX=(qaohv)~&@%+ NETWORK=Example :are supported by this server
ServerInfo ServerInfo::withTokens(const std::vector<std::string>& tokens, std::vector<std::string>* warnings) const {
    ServerInfo next = *this;
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        bool ok;
        if (token.front() == '-') {
            std::string name = token.substr(1);
            next.tokens_.erase(name);
            // Built once, on the first withdrawal. The constructor does not call withTokens, so
            // this initialisation cannot re-enter itself.
            static const ServerInfo defaults;
            if (name == "PREFIX") next.statusModes_ = defaults.statusModes_;
            else if (name == "CHANMODES") std::copy(std::begin(defaults.chanModes_), std::end(defaults.chanModes_), next.chanModes_);
            else if (name == "CHANTYPES") next.channelTypes_ = defaults.channelTypes_;
            else if (name == "CASEMAPPING") next.caseMapping_ = defaults.caseMapping_;
            else if (name == "MODES") next.maxModes_ = defaults.maxModes_;
            else if (name == "NETWORK") next.network_.clear();
            ok = true;
        } else {
            std::size_t equals = token.find('=');
            // Without '=' the position is npos, so the name is the whole token and value stays
            // nullopt.
            std::string name = token.substr(0, equals);
            std::optional<std::string> value;
            if (equals != std::string::npos) value = unescapeValue(std::string_view(token).substr(equals + 1));
            ok = next.applyToken(name, value);
            // Stored only after applyToken accepts it, so token() does not report a refused value.
            // A later token with the same name replaces the earlier one.
            if (ok) next.tokens_[name] = value.value_or("");
        }
        // One bad token does not stop the rest of the line. The warning quotes at most 64 bytes of
        // it.
        if (!ok && warnings) warnings->push_back("Unusable ISUPPORT token " + token.substr(0, 64));
    }
    return next;
}

// Returns false for a value it cannot use. Names it does not know return true, so withTokens still
// records them. A missing value and an empty one are treated alike.
bool ServerInfo::applyToken(const std::string& name, const std::optional<std::string>& value) {
    std::string text = value.value_or("");
    if (name == "PREFIX") {
        auto modes = parsePrefix(text);
        if (!modes) return false;
        statusModes_ = std::move(*modes);
    } else if (name == "CHANMODES") {
        // Collected locally so that a refused value leaves chanModes_ untouched.
        std::string groups[4];
        std::size_t group = 0;
        for (char c : text) {
            if (c == ',') {
                if (++group >= 4) break;  // later groups are extensions this client does not know
            } else {
                groups[group] += c;
            }
        }
        // group counts the commas, so three are required, though any group may be empty: ",,,imn"
        // is accepted.
        if (group < 3) return false;
        std::copy(std::begin(groups), std::end(groups), chanModes_);
    } else if (name == "CHANTYPES") {
        channelTypes_ = text;
    } else if (name == "CASEMAPPING") {
        bool known;
        // Assigned even when the name is unknown; the false result then only keeps the token out
        // of tokens_ and raises the warning.
        caseMapping_ = parseCaseMapping(text, &known);
        return known;
    } else if (name == "MODES") {
        if (text.empty()) {
            maxModes_ = kUnlimitedModes;
            return true;
        }
        int count = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The whole text must be a number of at least 1, so "3x", "0" and a value too large for
        // int are all refused.
        if (ec != std::errc() || end != text.data() + text.size() || count < 1) return false;
        maxModes_ = std::min(count, kUnlimitedModes);
    } else if (name == "NETWORK") {
        network_ = text;
    }
    return true;
}

bool ServerInfo::isStatusMode(char mode) const { return statusRank(mode) >= 0; }

std::optional<char> ServerInfo::prefixForMode(char mode) const {
    for (const StatusMode& status : statusModes_)
        if (status.mode == mode) return status.prefix;
    return std::nullopt;
}

std::optional<char> ServerInfo::modeForPrefix(char prefix) const {
    for (const StatusMode& status : statusModes_)
        if (status.prefix == prefix) return status.mode;
    return std::nullopt;
}

// The index is the rank, so with "(ov)@+" o gives 0 and v gives 1. A smaller number means a higher
// status.
int ServerInfo::statusRank(char mode) const {
    for (std::size_t i = 0; i < statusModes_.size(); ++i)
        if (statusModes_[i].mode == mode) return static_cast<int>(i);
    return -1;
}

std::optional<ChannelModeType> ServerInfo::channelModeType(char mode) const {
    // The array index doubles as the enum value, so the order of groups in chanModes_ must match
    // the order of ChannelModeType. A letter listed in two groups gets the earlier type.
    for (int i = 0; i < 4; ++i)
        if (chanModes_[i].find(mode) != std::string::npos) return static_cast<ChannelModeType>(i);
    return std::nullopt;
}

const std::string& ServerInfo::channelModes(ChannelModeType type) const { return chanModes_[static_cast<int>(type)]; }

bool ServerInfo::isChannelName(std::string_view name) const {
    // A type character alone, such as "#", is not a name. The length 6 keeps the final NUL in the
    // set of forbidden characters.
    return name.size() > 1 && channelTypes_.find(name.front()) != std::string::npos &&
           name.find_first_of(std::string_view(" ,\x07\r\n\0", 6)) == std::string_view::npos;
}

std::optional<std::string> ServerInfo::token(std::string_view name) const {
    auto it = tokens_.find(name);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

}  // namespace wrenlow::irc
