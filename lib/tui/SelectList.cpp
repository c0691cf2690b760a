/*
 * Keeps a cleaned copy of the rows beside the list widget and turns Enter, Space and double clicks
 * into a call of the chosen callback. The widget counts its items from 1 while callers count from
 * 0, so setRows, current and setCurrent convert between the two.
 */
#include "tui/SelectList.h"

#include "tui/Text.h"

namespace wrenlow::tui {

using finalcut::FKey;

SelectList::SelectList(finalcut::FWidget* parent, const std::string& title) : finalcut::FListBox(parent) {
    if (!title.empty()) setText(toFString(sanitize(title)));
}

void SelectList::setRows(const std::vector<std::string>& rows) {
    std::vector<std::string> clean;
    clean.reserve(rows.size());
    for (const auto& row : rows) clean.push_back(sanitize(row));
    // Compared after cleaning, so a refresh with equal rows leaves the selection and the screen
    // alone.
    if (clean == rows_) return;
    // Read before rows_ changes, because current() checks the widget's item against rows_.
    const auto keep = current();
    rows_ = std::move(clean);
    clear();
    for (const auto& row : rows_) insert(toFString(row));
    // With index 4 current and three new rows, min(4, 2) + 1 selects item 3, the last.
    if (!rows_.empty()) setCurrentItem(std::min(keep.value_or(0), rows_.size() - 1) + 1);
    if (isShown()) redraw();
}

std::optional<std::size_t> SelectList::current() const {
    if (rows_.empty()) return std::nullopt;
    const auto item = currentItem();
    if (item < 1 || item > rows_.size()) return std::nullopt;
    return item - 1;
}

void SelectList::setCurrent(std::size_t index) {
    if (index < rows_.size()) setCurrentItem(index + 1);
    if (isShown()) redraw();
}

finalcut::FSize SelectList::sizeFor(std::size_t columns, std::size_t rows) {
    return finalcut::FSize{columns + 2, rows + 2};
}

void SelectList::onKeyPress(finalcut::FKeyEvent* event) {
    const auto key = event->key();
    if (key == FKey::Enter || key == FKey::Return || key == FKey::Space) {
        choose();
        event->accept();
        return;
    }
    finalcut::FListBox::onKeyPress(event);
}

void SelectList::onMouseDoubleClick(finalcut::FMouseEvent* event) {
    finalcut::FListBox::onMouseDoubleClick(event);
    choose();
}

void SelectList::choose() {
    if (auto index = current(); index && chosen_) chosen_(*index);
}

}  // namespace wrenlow::tui
