#pragma once
// Building outgoing lines so that no argument can change the command.
// Every refusal throws InvalidCommand with a message that does not repeat
// the refused text (it may hold a password or a model's output).

#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

// Without CRLF.
constexpr std::size_t kMaxLineBytes = 510;

// A nickname, channel or other single word: not empty, no space, no ':' at
// its start, no CR, LF or NUL.
void checkTarget(std::string_view target, std::string_view what);
// Free text for a trailing parameter: no CR, LF or NUL.
void checkText(std::string_view text, std::string_view what);
// A whole raw line: not empty, no CR, LF or NUL, at most 510 bytes.
void checkRawLine(std::string_view line);
// "COMMAND p1 p2 :last"; only the last parameter may hold spaces or start
// with ':' (it is made trailing then, or always when forceTrailing).
std::string buildLine(std::string_view command, const std::vector<std::string>& params, bool forceTrailing = false);

}  // namespace wrenlow::irc
