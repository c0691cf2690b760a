#pragma once
// Splits a text into pieces that each fit one IRC line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

// The text's own line breaks (LF, CRLF, CR) start new pieces; empty lines are
// skipped. A longer line is cut by UTF-8 bytes, never inside a character, at
// the last space that fits (the space is dropped) or, without one, at the
// last character that fits. Each piece has at most maxBytes bytes.
std::vector<std::string> splitMessage(std::string_view text, std::size_t maxBytes);

// The bytes left for the text of "PRIVMSG <target> :<text>" once the server
// has put ":<mask> " in front when relaying it, with the CTCP wrapper
// (e.g. "\x01ACTION " and "\x01") when ctcpOverhead says so.
std::size_t messageBudget(std::size_t maskBytes, std::string_view command, std::string_view target,
                          std::size_t ctcpOverhead = 0);

}  // namespace wrenlow::irc
