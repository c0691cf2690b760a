/*
 * Draws text row by row, each row cut and padded to the label's width. Text is sanitized on its
 * way in, so drawing and measuring both work from the stored clean text and split it into rows
 * anew each time. A setter redraws only while the label is shown.
 */
#include "tui/TextLabel.h"

#include "tui/Text.h"

#include <algorithm>

namespace wrenlow::tui {

namespace {

// Yields one row more than there are line feeds: empty text gives one empty row, and "a\n" gives
// "a" and an empty row.
std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        rows.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

}  // namespace

TextLabel::TextLabel(finalcut::FWidget* parent, std::string text) : finalcut::FWidget(parent) {
    unsetFocusable();
    text_ = sanitize(text, LineFeeds::Keep);
}

void TextLabel::setText(std::string text) {
    auto clean = sanitize(text, LineFeeds::Keep);
    // The comparison uses the sanitized text, the form that is stored, so setting the same text
    // again costs no redraw.
    if (clean == text_) return;
    text_ = std::move(clean);
    if (isShown()) redraw();
}

void TextLabel::setColors(finalcut::FColor foreground, finalcut::FColor background) {
    colors_ = std::make_pair(foreground, background);
    if (isShown()) redraw();
}

void TextLabel::setAlignment(finalcut::Align alignment) {
    alignment_ = alignment;
    if (isShown()) redraw();
}

void TextLabel::setBoldText(bool bold) {
    bold_ = bold;
    if (isShown()) redraw();
}

finalcut::FSize TextLabel::preferredSize() const {
    const auto rows = rowsOf(text_);
    std::size_t widest = 1;
    for (const auto& row : rows) widest = std::max(widest, columnWidth(row));
    return finalcut::FSize{widest, rows.size()};
}

void TextLabel::draw() {
    const auto& theme = getColorTheme();
    const auto [foreground, background] =
        colors_.value_or(std::make_pair(theme->label_fg, theme->label_bg));
    setColor(foreground, background);
    if (bold_) finalcut::FVTermAttribute::setBold(true);
    const auto width = getWidth();
    const auto rows = rowsOf(text_);
    // Runs over the full height, so that blank rows overwrite what a longer text left there.
    for (std::size_t y = 0; y < getHeight(); ++y) {
        std::string row = y < rows.size() ? cutToWidth(rows[y], width) : std::string();
        const auto used = columnWidth(row);
        std::size_t left = 0;
        // With width 10 and 5 columns used, 2 blanks go left and 3 right. The subtraction is
        // unsigned, so the row must be cut first.
        if (alignment_ == finalcut::Align::Center) left = (width - used) / 2;
        if (alignment_ == finalcut::Align::Right) left = width - used;
        const std::string line = std::string(left, ' ') + row + std::string(width - used - left, ' ');
        print() << finalcut::FPoint{1, static_cast<int>(y) + 1} << toFString(line);
    }
    if (bold_) finalcut::FVTermAttribute::setBold(false);
}

}  // namespace wrenlow::tui
