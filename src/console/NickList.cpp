#include "console/NickList.h"

#include "tui/Text.h"

#include <algorithm>

namespace wrenlow {

namespace {

constexpr int narrowest = 10;
constexpr int widest = 22;
// The separator line at column 0, the prefix at 2, the nickname from 3.
const std::string separator = "\u2502";
constexpr int prefixColumn = 2;
constexpr int nicknameColumn = 3;

}  // namespace

NickList::NickList() : nicks_(std::make_shared<const Nicks>()) {}

void NickList::setNicks(Nicks nicks) {
    auto fresh = std::make_shared<const Nicks>(std::move(nicks));
    {
        std::lock_guard guard(lock_);
        // The old list ends up in fresh, so if this was its last owner it is destroyed after the
        // lock is released.
        nicks_.swap(fresh);
    }
    redraw_ = true;
}

std::shared_ptr<const NickList::Nicks> NickList::nicks() const {
    std::lock_guard guard(lock_);
    return nicks_;
}

int NickList::preferredWidth(const Nicks& nicks) {
    // The prefix has its own column whatever its length, so only the
    // nickname decides how far a row reaches.
    std::size_t longest = 0;
    for (const auto& nick : nicks) longest = std::max(longest, tui::columnWidth(tui::sanitize(nick.nickname)));
    return static_cast<int>(std::min<std::size_t>(widest, std::max<std::size_t>(narrowest, nicknameColumn + longest)));
}

std::vector<DrawnLine> NickList::draw(const Nicks& nicks, int columns, int rows) {
    std::vector<DrawnLine> lines(static_cast<std::size_t>(std::max(0, rows)));
    for (std::size_t y = 0; y < lines.size(); ++y) {
        DrawnLine& line = lines[y];
        addClipped(line, columns, TextSegment{0, separator, ConsoleColor::Red, false});
        // Rows below the last nickname keep just the separator, so the line runs the full height.
        if (y >= nicks.size()) continue;
        const Nick& nick = nicks[y];
        // Only the highest status shows: the first prefix character.
        const auto prefix = tui::toUtf32(tui::sanitize(nick.prefix));
        const std::string mark = prefix.empty() ? std::string(" ") : tui::toUtf8(prefix.substr(0, 1));
        addClipped(line, columns, TextSegment{prefixColumn, mark, ConsoleColor::WhiteBright, true});
        addClipped(line, columns, TextSegment{nicknameColumn, tui::sanitize(nick.nickname), ConsoleColor::White, false});
    }
    return lines;
}

}  // namespace wrenlow
