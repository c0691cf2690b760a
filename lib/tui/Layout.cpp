/*
 * Computes widget positions in two passes: size() adds up what the content needs, and place()
 * walks the same items again and sets their geometry. A Box runs along one axis and may hold other
 * layouts, while a Grid fills its cells row by row. Measured items are asked again in each pass,
 * so a measure function should give the same answer until placing is done. Widgets are held by
 * plain pointer and must outlive the layout.
 */
#include "tui/Layout.h"

#include <algorithm>

namespace wrenlow::tui {

using finalcut::FPoint;
using finalcut::FSize;

Box::Box(Direction direction, std::size_t spacing, Alignment alignment)
    : direction_(direction), spacing_(spacing), alignment_(alignment) {}

Box& Box::add(finalcut::FWidget& widget, const FSize& size) {
    items_.push_back(Item{&widget, size, nullptr, nullptr});
    return *this;
}

Box& Box::add(finalcut::FWidget& widget, std::function<FSize()> measure) {
    items_.push_back(Item{&widget, FSize{}, nullptr, std::move(measure)});
    return *this;
}

Box& Box::add(std::unique_ptr<Layout> nested) {
    items_.push_back(Item{nullptr, FSize{}, std::move(nested), nullptr});
    return *this;
}

// The space is an item without a widget, so the box's spacing still applies on both sides: in a
// column with spacing 1, addSpace(2) between two widgets leaves 1 + 2 + 1 = 4 empty rows.
Box& Box::addSpace(std::size_t cells) {
    items_.push_back(
        Item{nullptr, direction_ == Direction::Vertical ? FSize{0, cells} : FSize{cells, 0}, nullptr, nullptr});
    return *this;
}

// Sums the extents along the direction and takes the largest across it. Spacing counts only
// between items: a column with spacing 1 and heights 1, 3 and 1 is 1 + 1 + 3 + 1 + 1 = 7 high. An
// empty box is 0 by 0.
FSize Box::size() const {
    std::size_t along = 0;
    std::size_t across = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto extent = items_[i].extent();
        const bool vertical = direction_ == Direction::Vertical;
        along += vertical ? extent.getHeight() : extent.getWidth();
        across = std::max(across, vertical ? extent.getWidth() : extent.getHeight());
        if (i + 1 < items_.size()) along += spacing_;
    }
    return direction_ == Direction::Vertical ? FSize{across, along} : FSize{along, across};
}

void Box::place(const FPoint& origin) const {
    const auto whole = size();
    int x = origin.getX();
    int y = origin.getY();
    for (const auto& item : items_) {
        const auto extent = item.extent();
        FPoint at{x, y};
        // Centring works across the direction only. In a column 20 wide an item 11 wide moves
        // right by (20 - 11) / 2 = 4 cells. The unsigned subtraction relies on no item being
        // larger than the whole, which size() ensures through its maximum.
        if (alignment_ == Alignment::Centre) {
            if (direction_ == Direction::Vertical) {
                at.setX(x + static_cast<int>((whole.getWidth() - extent.getWidth()) / 2));
            } else {
                at.setY(y + static_cast<int>((whole.getHeight() - extent.getHeight()) / 2));
            }
        }
        if (item.nested) {
            item.nested->place(at);
        } else if (item.widget != nullptr) {
            item.widget->setGeometry(at, extent, false);
        }
        if (direction_ == Direction::Vertical) {
            y += static_cast<int>(extent.getHeight() + spacing_);
        } else {
            x += static_cast<int>(extent.getWidth() + spacing_);
        }
    }
}

std::unique_ptr<Box> column(std::size_t spacing, Alignment alignment) {
    return std::make_unique<Box>(Box::Direction::Vertical, spacing, alignment);
}

std::unique_ptr<Box> row(std::size_t spacing, Alignment alignment) {
    return std::make_unique<Box>(Box::Direction::Horizontal, spacing, alignment);
}

// At least one column, since the cell index is divided by columns_ and size() subtracts one from
// the column count.
Grid::Grid(std::size_t columns, std::size_t columnSpacing, std::size_t rowSpacing)
    : columns_(std::max<std::size_t>(1, columns)), columnSpacing_(columnSpacing), rowSpacing_(rowSpacing) {}

Grid& Grid::add(finalcut::FWidget& widget, const FSize& size) {
    cells_.push_back(Cell{&widget, size, nullptr});
    return *this;
}

Grid& Grid::add(finalcut::FWidget& widget, std::function<FSize()> measure) {
    cells_.push_back(Cell{&widget, FSize{}, std::move(measure)});
    return *this;
}

// Takes up a position in the row order, so the cells after it keep their columns; its size still
// counts towards its column and row.
Grid& Grid::addEmpty(const FSize& size) {
    cells_.push_back(Cell{nullptr, size, nullptr});
    return *this;
}

std::vector<std::size_t> Grid::columnWidths() const {
    std::vector<std::size_t> widths(columns_, 0);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        widths[i % columns_] = std::max(widths[i % columns_], cells_[i].extent().getWidth());
    return widths;
}

std::vector<std::size_t> Grid::rowHeights() const {
    // Rounds up so that a partly filled last row counts: 7 cells in 3 columns give (7 + 2) / 3 = 3
    // rows.
    std::vector<std::size_t> heights((cells_.size() + columns_ - 1) / columns_, 0);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        heights[i / columns_] = std::max(heights[i / columns_], cells_[i].extent().getHeight());
    return heights;
}

FSize Grid::size() const {
    // Without this an empty grid would still report the spacing between its columns as width.
    if (cells_.empty()) return FSize{0, 0};
    const auto widths = columnWidths();
    const auto heights = rowHeights();
    std::size_t width = 0;
    for (auto w : widths) width += w;
    width += columnSpacing_ * (widths.size() - 1);
    std::size_t height = 0;
    for (auto h : heights) height += h;
    if (!heights.empty()) height += rowSpacing_ * (heights.size() - 1);
    return FSize{width, height};
}

void Grid::place(const FPoint& origin) const {
    const auto widths = columnWidths();
    const auto heights = rowHeights();
    int y = origin.getY();
    for (std::size_t r = 0; r < heights.size(); ++r) {
        int x = origin.getX();
        for (std::size_t c = 0; c < columns_; ++c) {
            const auto index = r * columns_ + c;
            // The last row may have fewer cells than columns. Missing and empty cells place
            // nothing, but x still moves on, which keeps the columns aligned.
            if (index < cells_.size() && cells_[index].widget != nullptr)
                cells_[index].widget->setGeometry(FPoint{x, y}, cells_[index].extent(), false);
            x += static_cast<int>(widths[c] + columnSpacing_);
        }
        y += static_cast<int>(heights[r] + rowSpacing_);
    }
}

}  // namespace wrenlow::tui
