/*
 * Wraps chat entries into display rows and shows a stretch of them measured back from the newest
 * row. rowsLocked() keeps the wrapped rows and wraps again when the entry version or the width
 * differs from the last time, so scrolling alone costs no wrapping. Changes to the offset end in
 * clampScroll(), which counts rows at the size that draw() last stored. Public methods that touch
 * this state take lock_ themselves; the private helpers that read or change it expect it to be
 * held already.
 */
#include "console/ChatPane.h"

#include "console/TerminalChannelView.h"
#include "tui/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <string_view>

namespace wrenlow {

namespace {

bool isSpaceSeparator(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

std::size_t columns(std::u32string_view text) {
    std::size_t used = 0;
    for (char32_t c : text) used += static_cast<std::size_t>(tui::characterWidth(c));
    return used;
}

// Where a line wider than the width breaks: the last space whose column is
// at most the width, or the point right after a wide character that still
// fits, whichever comes later. None when neither exists.
struct Break {
    std::size_t at = 0;
    bool atSpace = false;
};

// Positions are indexes into the line, while the width is compared with columns, where a wide
// character counts two. With width 4 and three wide characters, the break comes after the second,
// at index 2.
std::optional<Break> findBreak(std::u32string_view line, std::size_t width) {
    std::optional<Break> found;
    std::size_t column = 0;
    // A column equal to the width is still looked at, because a space just past the last column is
    // a valid break: "hello world" at width 5 breaks at index 5 and gives a full row "hello".
    for (std::size_t i = 0; i < line.size() && column <= width; ++i) {
        const char32_t c = line[i];
        if (isSpaceSeparator(c)) found = Break{i, true};
        const auto w = static_cast<std::size_t>(tui::characterWidth(c));
        if (w == 2 && column + w <= width) found = Break{i + 1, false};
        column += w;
    }
    return found;
}

// Word wrap of one line (no line feeds) to the width. The scroll arithmetic
// counts these rows, so the rule is exact: a line that fits is one row;
// otherwise it breaks as findBreak says, dropping the spaces at the break,
// and a line with no break at all is cut after the width (at least one
// character). A lone leading space as the only break is dropped.
std::vector<std::u32string> wordWrap(std::u32string_view rest, std::size_t width) {
    std::vector<std::u32string> rows;
    while (true) {
        if (columns(rest) <= width) {
            rows.emplace_back(rest);
            return rows;
        }
        const auto found = findBreak(rest, width);
        if (!found) {
            std::size_t take = 0;
            std::size_t used = 0;
            while (take < rest.size()) {
                const auto w = static_cast<std::size_t>(tui::characterWidth(rest[take]));
                if (used + w > width) break;
                used += w;
                ++take;
            }
            // A wide character does not fit a width of 1, and taking nothing would repeat the loop
            // forever.
            take = std::max<std::size_t>(take, 1);
            rows.emplace_back(rest.substr(0, take));
            rest.remove_prefix(take);
            if (rest.empty()) return rows;
            continue;
        }
        // Breaking here would give an empty row, so the space is dropped and the rest tried again:
        // " abcdef" at width 4 becomes "abcd" and "ef".
        if (found->atSpace && found->at == 0) {
            rest.remove_prefix(1);
            continue;
        }
        rows.emplace_back(rest.substr(0, found->at));
        rest.remove_prefix(found->at);
        while (!rest.empty() && isSpaceSeparator(rest.front())) rest.remove_prefix(1);
        // Spaces at the end of a line that was broken add no row: "aa bb" with two trailing spaces
        // gives just "aa bb" at width 5.
        if (rest.empty()) return rows;
    }
}

}  // namespace

ChatPane::ChatPane(std::optional<std::string> botNickname) : botNickname_(std::move(botNickname)) {}

// The hanging indent is the width of the time and sender prefix, but at most half the pane, so a
// long sender cannot squeeze out the body. "12:34 <bob> " is 12 columns: at width 80 the body gets
// 68, while at width 20 the indent is cut to 10 and the body gets 10.
std::vector<ChatPane::Row> ChatPane::wrap(const std::vector<Entry>& entries, int width) {
    width = std::max(1, width);
    const int indentCap = std::max(1, width / 2);
    std::vector<Row> rows;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry& entry = entries[index];
        const auto prefixWidth = tui::columnWidth(entry.time + " <" + entry.sender + "> ");
        const int indent = static_cast<int>(std::min<std::size_t>(prefixWidth, static_cast<std::size_t>(indentCap)));
        const auto available = static_cast<std::size_t>(std::max(1, width - indent));
        const auto body = tui::toUtf32(entry.body);
        const auto before = rows.size();
        std::size_t start = 0;
        // Each line feed starts a new row, even when nothing follows it: "a" with a trailing line
        // feed gives "a" and an empty row. An empty body still gives one row, which carries the
        // time and sender.
        while (true) {
            auto end = body.find(U'\n', start);
            if (end == std::u32string::npos) end = body.size();
            for (auto& piece : wordWrap(std::u32string_view(body).substr(start, end - start), available))
                rows.push_back(Row{index, tui::toUtf8(piece), rows.size() == before, indent});
            if (end == body.size()) break;
            start = end + 1;
        }
        if (rows.size() == before) rows.push_back(Row{index, std::string(), true, indent});
    }
    return rows;
}

// The reference is good only while lock_ is held and until the next wrap. rowsVersion_ starts at
// the largest value and entriesVersion_ at 0, so the first call wraps.
const std::vector<ChatPane::Row>& ChatPane::rowsLocked() {
    if (rowsVersion_ != entriesVersion_ || rowsWidth_ != width_) {
        rows_ = wrap(entries_, width_);
        rowsVersion_ = entriesVersion_;
        rowsWidth_ = width_;
    }
    return rows_;
}

int ChatPane::rowCountLocked() { return static_cast<int>(std::min<std::size_t>(rowsLocked().size(), INT_MAX)); }

// The largest offset puts the oldest row at the top: 100 rows at height 20 allow 0 to 80. When all
// rows fit, the difference is zero or negative and the offset becomes 0.
void ChatPane::clampScroll() { scrollOffset_ = std::max(0, std::min(scrollOffset_, rowCountLocked() - height_)); }

void ChatPane::setEntries(std::vector<Entry> entries) {
    std::lock_guard guard(lock_);
    if (entries == entries_) return;
    // Counted before the entries are replaced, since the growth in rows is what the offset moves
    // by. A reader 5 rows back when 100 rows become 103 ends up 8 back, on the same rows; an
    // offset of 0 stays and follows the newest.
    const int oldRows = rowCountLocked();
    entries_ = std::move(entries);
    ++entriesVersion_;
    if (scrollOffset_ >= 1) {
        const std::int64_t moved = std::int64_t{scrollOffset_} + rowCountLocked() - oldRows;
        scrollOffset_ = static_cast<int>(std::clamp<std::int64_t>(moved, 0, INT_MAX));
    }
    clampScroll();
    redraw_ = true;
}

std::vector<ChatPane::Entry> ChatPane::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

int ChatPane::getScrollOffset() const {
    std::lock_guard guard(lock_);
    return scrollOffset_;
}

// Adds in 64 bits, so a large step cannot overflow int before it is clamped.
void ChatPane::scrollByLocked(std::int64_t rows) {
    scrollOffset_ = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{scrollOffset_} + rows, 0, INT_MAX));
    clampScroll();
    redraw_ = true;
}

void ChatPane::scrollBy(int rows) {
    std::lock_guard guard(lock_);
    scrollByLocked(rows);
}

void ChatPane::scrollToTop() {
    std::lock_guard guard(lock_);
    scrollOffset_ = INT_MAX;
    clampScroll();
    redraw_ = true;
}

bool ChatPane::handleKey(Key key) {
    std::lock_guard guard(lock_);
    // A page is one row less than the height, so one row stays visible as a link between pages: 19
    // rows at height 20.
    const int page = std::max(1, height_ - 1);
    switch (key) {
        case Key::WheelUp: scrollByLocked(3); break;
        case Key::WheelDown: scrollByLocked(-3); break;
        case Key::ArrowUp: scrollByLocked(1); break;
        case Key::ArrowDown: scrollByLocked(-1); break;
        case Key::PageUp: scrollByLocked(page); break;
        case Key::PageDown: scrollByLocked(-page); break;
        // Repeats the steps of scrollToTop() because that method takes lock_, which is already
        // held here and is not recursive.
        case Key::Home:
            scrollOffset_ = INT_MAX;
            clampScroll();
            redraw_ = true;
            break;
        // Half the largest offset: always enough to reach the newest row.
        case Key::End: scrollByLocked(-(INT_MAX / 2)); break;
    }
    return true;
}

// Without a bot nickname, only lines with an empty sender count as the bot's.
bool ChatPane::isBotSender(const std::string& sender) const {
    if (!botNickname_) return sender.empty();
    return icu::UnicodeString::fromUTF8(sender).caseCompare(icu::UnicodeString::fromUTF8(*botNickname_),
                                                            U_FOLD_CASE_DEFAULT) == 0;
}

DrawnLine ChatPane::drawRow(const Row& row, const Entry& entry) const {
    DrawnLine line;
    if (row.first) {
        addClipped(line, width_, TextSegment{0, entry.time, ConsoleColor::White, false});
        const int timeLength = static_cast<int>(tui::toUtf32(entry.time).size());
        addClipped(line, width_, TextSegment{timeLength + 1, "<", ConsoleColor::BlackBright, false});
        const int x = timeLength + 2;
        // What the indent leaves after the sender's start and the closing "> ". For "12:34 <bob> "
        // that is 12 - 7 - 2 = 3 columns, just enough; with the indent capped at 10 only "b" is
        // drawn. Highlight and colour still go by the full sender.
        const auto senderColumns = static_cast<std::size_t>(std::max(0, row.indent - x - 2));
        const auto sender = tui::cutToWidth(entry.sender, senderColumns);
        if (isBotSender(entry.sender)) {
            addClipped(line, width_, TextSegment{x, sender, ConsoleColor::WhiteBright, true});
        } else {
            addClipped(line, width_, TextSegment{x, sender, TerminalChannelView::nickColor(entry.sender), false});
        }
        addClipped(line, width_,
                   TextSegment{x + static_cast<int>(tui::columnWidth(sender)), ">", ConsoleColor::BlackBright, false});
    }
    addClipped(line, width_, TextSegment{row.indent, row.text, ConsoleColor::White, false});
    return line;
}

std::vector<DrawnLine> ChatPane::draw(int columns, int rows) {
    std::lock_guard guard(lock_);
    width_ = std::max(1, columns);
    height_ = std::max(1, rows);
    // The new size may allow less scrolling than the old one, so the offset is clamped before it
    // is used.
    clampScroll();
    const auto& all = rowsLocked();
    const auto total = static_cast<std::int64_t>(all.size());
    // With 100 rows, height 20 and offset 5, the first row shown is 75 and the last 94.
    const auto first = std::max<std::int64_t>(0, total - height_ - scrollOffset_);
    std::vector<DrawnLine> lines;
    for (std::int64_t y = 0; y < height_ && first + y < total; ++y) {
        const Row& row = all[static_cast<std::size_t>(first + y)];
        lines.push_back(drawRow(row, entries_[row.entry]));
    }
    return lines;
}

}  // namespace wrenlow
