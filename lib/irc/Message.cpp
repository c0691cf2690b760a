/*
 * Converts between the text of a line and its parts. Message::parse walks a cleaned copy from left
 * to right with one position that the helpers move forward: tags, source, command, then
 * parameters. Message::format writes the same order back, adding the colon and the escapes that
 * parsing relies on. Source::parse and the two tag value functions also work on their own.
 */
#include "irc/Message.h"

#include "irc/Utf8.h"

#include <algorithm>

namespace wrenlow::irc {
namespace {

std::size_t skipSpaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    return pos;
}

// Leaves pos on the space that ended the word, or at the end of the line, so callers skip spaces
// before reading on. At the end it returns an empty view.
std::string_view word(std::string_view line, std::size_t& pos) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view result = line.substr(pos, end - pos);
    pos = end;
    return result;
}

// Splits "a=1;b;=x" into a with "1" and b with an empty value; the part without a key is skipped,
// as are empty parts between semicolons.
void parseTags(std::string_view text, std::vector<std::pair<std::string, std::string>>& tags) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view tag = text.substr(pos, end - pos);
        if (!tag.empty()) {
            std::size_t equals = tag.find('=');
            if (equals == std::string_view::npos)
                tags.emplace_back(std::string(tag), std::string());
            else if (equals > 0)
                tags.emplace_back(std::string(tag.substr(0, equals)), unescapeTagValue(tag.substr(equals + 1)));
        }
        // For the last tag this goes one past the size, which ends the loop.
        pos = end + 1;
    }
}

}  // namespace

Source Source::parse(std::string_view text) {
    Source source;
    // The host is cut off first, so a "!" is looked for only in front of it, and "nick@host"
    // without a user works too. A bare server name ends up whole in nick.
    std::size_t at = text.find('@');
    std::string_view beforeHost = text.substr(0, at);
    if (at != std::string_view::npos) source.host = std::string(text.substr(at + 1));
    std::size_t bang = beforeHost.find('!');
    source.nick = std::string(beforeHost.substr(0, bang));
    if (bang != std::string_view::npos) source.user = std::string(beforeHost.substr(bang + 1));
    return source;
}

std::string Source::toString() const {
    std::string text = nick;
    if (!user.empty()) text += "!" + user;
    if (!host.empty()) text += "@" + host;
    return text;
}

std::string unescapeTagValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the escaped character, so the loop does not read it a second time: two
        // backslashes give one, and the text after them stays as it is.
        if (++i == value.size()) break;  // a lone trailing backslash is dropped
        switch (value[i]) {
            case ':': out += ';'; break;
            case 's': out += ' '; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            default: out += value[i]; break;  // "\\" and any other escaped character
        }
    }
    return out;
}

std::string escapeTagValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // An equals sign needs no escape, because parseTags splits at the first one only and leaves
    // later ones in the value.
    for (char c : value) {
        switch (c) {
            case ';': out += "\\:"; break;
            case ' ': out += "\\s"; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c; break;
        }
    }
    return out;
}

// @time=2024-01-01T00:00:00Z :nick!user@host PRIVMSG #chan :hello there
std::optional<Message> Message::parse(std::string_view raw) {
    // The views below point into this copy, so it must outlive the parsing; the message itself
    // stores strings of its own.
    std::string clean = sanitizeUtf8(raw);
    std::string_view line = clean;
    Message message;
    std::size_t pos = skipSpaces(line, 0);
    if (pos < line.size() && line[pos] == '@') {
        ++pos;
        parseTags(word(line, pos), message.tags);
        pos = skipSpaces(line, pos);
    }
    if (pos < line.size() && line[pos] == ':') {
        ++pos;
        message.source = Source::parse(word(line, pos));
        pos = skipSpaces(line, pos);
    }
    std::string_view command = word(line, pos);
    // A command never starts like tags or a source; such a line cannot be printed back.
    if (command.empty() || command.front() == '@' || command.front() == ':') return std::nullopt;
    message.command.reserve(command.size());
    // Converts ASCII letters only, independent of the locale, so "privmsg" and "PRIVMSG" compare
    // equal later.
    for (char c : command) message.command += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    while (true) {
        pos = skipSpaces(line, pos);
        if (pos >= line.size()) break;
        // The rest of the line is one parameter, spaces included. A colon with nothing after it
        // still adds an empty parameter.
        if (line[pos] == ':') {
            message.params.emplace_back(line.substr(pos + 1));
            message.trailing = true;
            break;
        }
        message.params.emplace_back(word(line, pos));
    }
    return message;
}

std::string Message::format() const {
    std::string out;
    if (!tags.empty()) {
        out += '@';
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (i > 0) out += ';';
            out += tags[i].first;
            // An empty value is written as the bare key, which parseTags reads back as the same
            // empty value.
            if (!tags[i].second.empty()) out += '=' + escapeTagValue(tags[i].second);
        }
        out += ' ';
    }
    if (source) out += ':' + source->toString() + ' ';
    out += command;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i];
        out += ' ';
        bool last = i + 1 == params.size();
        // Without the colon, an empty last parameter would vanish, one with spaces would split,
        // and one starting with a colon would lose it. The trailing flag keeps a colon that was
        // received though not needed.
        if (last && (trailing || param.empty() || param.find(' ') != std::string::npos || param.front() == ':'))
            out += ':';
        out += param;
    }
    return out;
}

const std::string* Message::tag(std::string_view key) const {
    // Searched from the back, so the last of several tags with the same key wins.
    for (auto it = tags.rbegin(); it != tags.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

const std::string& Message::param(std::size_t index) const {
    // Static, so the reference returned for a missing parameter stays valid after the call.
    static const std::string empty;
    return index < params.size() ? params[index] : empty;
}

int Message::numeric() const {
    // Exactly three digits are required, so the conversion below can neither throw nor overflow:
    // "001" gives 1, "PING" gives -1.
    if (command.size() != 3 || !std::all_of(command.begin(), command.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoi(command);
}

}  // namespace wrenlow::irc
