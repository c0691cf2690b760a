#include "irc/MessageSplitter.h"

#include "irc/Utf8.h"

namespace wrenlow::irc {
namespace {

// A line on the wire is at most 512 bytes with its CRLF.
constexpr std::size_t kLineBytes = 510;
// However little room is left, each piece carries some text so splitting ends.
constexpr std::size_t kMinimumBudget = 16;

void splitLine(std::string_view line, std::size_t maxBytes, std::vector<std::string>& out) {
    while (line.size() > maxBytes) {
        std::size_t cut = utf8Boundary(line, maxBytes);
        std::size_t space = line.substr(0, cut + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0 && space <= cut) {
            out.emplace_back(line.substr(0, space));
            line.remove_prefix(space + 1);
            continue;
        }
        if (cut == 0) {  // room for less than one character: send that character alone
            cut = 1;
            while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
        }
        out.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
    }
    if (!line.empty()) out.emplace_back(line);
}

}  // namespace

std::vector<std::string> splitMessage(std::string_view text, std::size_t maxBytes) {
    std::vector<std::string> pieces;
    if (maxBytes == 0) maxBytes = 1;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        splitLine(text.substr(start, end - start), maxBytes, pieces);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return pieces;
}

std::size_t messageBudget(std::size_t maskBytes, std::string_view command, std::string_view target,
                          std::size_t ctcpOverhead) {
    // ":" mask " " command " " target " :" text
    std::size_t used = 1 + maskBytes + 1 + command.size() + 1 + target.size() + 2 + ctcpOverhead;
    return used + kMinimumBudget > kLineBytes ? kMinimumBudget : kLineBytes - used;
}

}  // namespace wrenlow::irc
