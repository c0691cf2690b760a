/*
 * A list box that reports the chosen row through a callback and draws its right frame edge in a
 * separate widget beside it, leaving the list's own last column to the scroll bar. setGeometry
 * keeps the two side by side. Rows are sanitised before they are kept and inserted; callers count
 * them from 0, while the list box counts from 1, and current and setCurrent convert.
 */
#include "tui/SelectList.h"

#include "tui/Text.h"

#include <algorithm>

namespace wrenlow::tui {

using finalcut::FKey;
using finalcut::FPoint;
using finalcut::FSize;

// The frame's right edge, in the list's own colours.
class SelectList::Edge final : public finalcut::FWidget {
public:
    Edge(finalcut::FWidget* parent, const SelectList& list) : finalcut::FWidget(parent), list_(list) {
        unsetFocusable();
    }

private:
    void draw() override {
        // Colours are read at each draw, so the edge follows later changes to the list's colours.
        setColor(list_.getForegroundColor(), list_.getBackgroundColor());
        const auto height = static_cast<int>(getHeight());
        for (int y = 1; y <= height; ++y)
            print() << FPoint{1, y} << toFString(y == 1 ? "\u2510" : y == height ? "\u2518" : "\u2502");
    }

    const SelectList& list_;
};

SelectList::SelectList(finalcut::FWidget* parent, const std::string& title) : finalcut::FListBox(parent) {
    if (!title.empty()) setText(toFString(sanitize(title)));
    // A sibling of the list, not its child, because it lies in the column to the right of it.
    edge_ = new Edge(parent, *this);
}

void SelectList::setGeometry(const FPoint& position, const FSize& size, bool adjust) {
    // At least two columns, one for the list and one for the edge. At x 5 with width 20 the list
    // covers columns 5 to 23 and the edge sits at 24.
    const auto width = std::max<std::size_t>(size.getWidth(), 2);
    finalcut::FListBox::setGeometry(position, FSize{width - 1, size.getHeight()}, adjust);
    edge_->setGeometry(FPoint{position.getX() + static_cast<int>(width) - 1, position.getY()},
                       FSize{1, size.getHeight()}, adjust);
}

// The list's own right column belongs to the scroll bar: the frame goes on
// past it to the edge.
void SelectList::drawBorder() {
    finalcut::drawListBorder(this, finalcut::FRect{FPoint{1, 1}, getSize()});
    const auto right = static_cast<int>(getWidth());
    const auto height = static_cast<int>(getHeight());
    for (int y = 1; y <= height; ++y)
        print() << FPoint{right, y} << toFString(y == 1 || y == height ? "\u2500" : " ");
}

void SelectList::setRows(const std::vector<std::string>& rows) {
    std::vector<std::string> clean;
    clean.reserve(rows.size());
    for (const auto& row : rows) clean.push_back(sanitize(row));
    // Unchanged rows return early, leaving the selection and the display untouched.
    if (clean == rows_) return;
    // Must be read before rows_ is replaced and the list cleared, as current depends on both.
    const auto keep = current();
    rows_ = std::move(clean);
    clear();
    for (const auto& row : rows_) insert(toFString(row));
    // Keeps the selected position, not its text, clamped to the last row: index 7 with five new
    // rows becomes index 4, item 5.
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
    // An inner size of 50 by 10 gives 53 by 12; one of the three extra columns goes to the edge in
    // setGeometry.
    return finalcut::FSize{columns + 3, rows + 2};
}

void SelectList::onKeyPress(finalcut::FKeyEvent* event) {
    const auto key = event->key();
    if (key == FKey::Enter || key == FKey::Return || key == FKey::Space) {
        choose();
        // Accepted even when there was nothing to choose; other keys go to the list box.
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
    // Does nothing when the list is empty or no callback is set.
    if (auto index = current(); index && chosen_) chosen_(*index);
}

}  // namespace wrenlow::tui
