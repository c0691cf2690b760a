#pragma once

#include "console/ConsoleColor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow {

// The channel view's scrollable transcript: chat entries turned into rows
// with a hanging indent, a scroll position that stays on the rows the reader
// looks at while newer ones arrive, and coloured senders. The refresh thread
// replaces the entries while the GUI thread draws and scrolls, so entries,
// offset and size live under the pane's own lock; nothing else is taken
// while it is held. The widget that shows it is ChatPaneRenderer.
class ChatPane {
public:
    // One chat line as received: "HH:mm", sender and body without control
    // characters (the body may hold line feeds).
    struct Entry {
        std::string time;
        std::string sender;
        std::string body;
        bool operator==(const Entry&) const = default;
    };

    // One display row: the index of its entry, the part of the body it
    // shows, whether it is the entry's first row (which also shows time and
    // sender), and the column at which the text starts.
    struct Row {
        std::size_t entry = 0;
        std::string text;
        bool first = false;
        int indent = 0;
    };

    // The keys and wheel steps the pane answers.
    enum class Key { WheelUp, WheelDown, ArrowUp, ArrowDown, PageUp, PageDown, Home, End };

    // Lines from this sender (ignoring case) are highlighted.
    explicit ChatPane(std::optional<std::string> botNickname);

    // Replaces the transcript; an equal list changes nothing. A reader who
    // has scrolled back keeps the same rows on screen.
    void setEntries(std::vector<Entry> entries);
    std::vector<Entry> entries() const;
    // Rows scrolled back from the newest; 0 follows the newest row.
    int getScrollOffset() const;
    // Positive scrolls back towards older rows.
    void scrollBy(int rows);
    void scrollToTop();
    // Scrolls for the key; always true, since every listed key is the pane's.
    bool handleKey(Key key);

    // The rows of the entries at this width (at least 1).
    static std::vector<Row> wrap(const std::vector<Entry>& entries, int width);

    // GUI thread: takes the size of the drawing area and returns what it
    // shows, one line per screen row from the top (fewer when the
    // transcript is shorter than the area).
    std::vector<DrawnLine> draw(int columns, int rows);

    // True once after every change that needs a redraw.
    bool takeRedraw() { return redraw_.exchange(false); }

    // The size assumed until the first drawing.
    static constexpr int initialWidth = 80;
    static constexpr int initialHeight = 20;

private:
    // The rows of the current entries at the current width. Wrapping a day
    // of history is the costly step, so the rows are kept until either changes.
    const std::vector<Row>& rowsLocked();
    int rowCountLocked();
    void clampScroll();
    void scrollByLocked(std::int64_t rows);
    DrawnLine drawRow(const Row& row, const Entry& entry) const;
    bool isBotSender(const std::string& sender) const;

    const std::optional<std::string> botNickname_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    std::uint64_t entriesVersion_ = 0;
    std::vector<Row> rows_;
    std::uint64_t rowsVersion_ = ~std::uint64_t{0};
    int rowsWidth_ = 0;
    int scrollOffset_ = 0;
    int width_ = initialWidth;
    int height_ = initialHeight;
    std::atomic<bool> redraw_{true};
};

}  // namespace wrenlow
