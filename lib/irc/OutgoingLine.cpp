/*
 * Checks the pieces of an outgoing line and joins them. buildLine passes the command and every
 * parameter but the last through checkTarget, gives the last one the looser checkText, and runs
 * the finished line through checkRawLine. A failed check throws, so no partial line is returned.
 */
#include "irc/OutgoingLine.h"

#include "irc/Client.h"

namespace wrenlow::irc {
namespace {

// The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
bool hasBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

[[noreturn]] void refuse(std::string_view what, std::string_view why) {
    throw InvalidCommand("IRC " + std::string(what) + " " + std::string(why));
}

}  // namespace

void checkTarget(std::string_view target, std::string_view what) {
    if (target.empty()) refuse(what, "is empty");
    if (hasBreak(target)) refuse(what, "contains a line break or NUL character");
    if (target.find(' ') != std::string_view::npos) refuse(what, "contains a space");
    if (target.front() == ':') refuse(what, "starts with ':'");
}

void checkText(std::string_view text, std::string_view what) {
    if (hasBreak(text)) refuse(what, "contains a line break or NUL character");
}

void checkRawLine(std::string_view line) {
    if (line.empty()) refuse("line", "is empty");
    checkText(line, "line");
    if (line.size() > kMaxLineBytes) refuse("line", "is longer than 510 bytes");
}

std::string buildLine(std::string_view command, const std::vector<std::string>& params, bool forceTrailing) {
    checkTarget(command, "command");
    std::string line(command);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& param = params[i];
        line += ' ';
        if (i + 1 < params.size()) {
            checkTarget(param, "parameter");
        } else {
            checkText(param, "parameter");
            // The colon lets the last parameter be empty or hold spaces: PRIVMSG with "#a" and "hi
            // there" becomes "PRIVMSG #a :hi there".
            if (forceTrailing || param.empty() || param.find(' ') != std::string::npos || param.front() == ':')
                line += ':';
        }
        line += param;
    }
    // Only the joined line shows the total length; too long a line is refused, not cut.
    checkRawLine(line);
    return line;
}

}  // namespace wrenlow::irc
