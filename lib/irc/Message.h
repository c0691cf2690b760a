#pragma once
// One IRC line parsed once: IRCv3 tags (unescaped), source, command, parameters.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlow::irc {

// The origin of a line, ":nick!user@host". A server source has only a name,
// which is kept in `nick` (user and host stay empty).
struct Source {
    std::string nick;
    std::string user;
    std::string host;

    static Source parse(std::string_view text);
    bool empty() const { return nick.empty() && user.empty() && host.empty(); }
    // "nick!user@host", leaving out the parts that are unknown.
    std::string toString() const;
    bool operator==(const Source&) const = default;
};

struct Message {
    std::vector<std::pair<std::string, std::string>> tags;  // in the order received
    std::optional<Source> source;
    std::string command;  // upper case; numerics keep their three digits
    std::vector<std::string> params;
    bool trailing = false;  // the last parameter was written with a colon

    // Parses one line without its line end. Invalid UTF-8 is replaced by U+FFFD,
    // runs of spaces between parts are accepted. No command gives nullopt.
    static std::optional<Message> parse(std::string_view line);

    // The wire form without CRLF; parse(format()) gives the same message back.
    std::string format() const;

    // The tag's value, or nullptr when the line has no such tag.
    const std::string* tag(std::string_view key) const;
    // The parameter at `index`, or "" when there are fewer.
    const std::string& param(std::size_t index) const;
    // The numeric reply code (1..999), or -1 for a named command.
    int numeric() const;
    bool operator==(const Message&) const = default;
};

// Tag value escaping of IRCv3 message tags ("\:" for ";", "\s" for space ...).
std::string unescapeTagValue(std::string_view value);
std::string escapeTagValue(std::string_view value);

}  // namespace wrenlow::irc
