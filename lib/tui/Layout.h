#pragma once

#include "tui/FinalCut.h"

#include <functional>
#include <memory>
#include <vector>

namespace wrenlow::tui {

// Geometry helpers: FINAL CUT places every widget at fixed coordinates, so
// windows describe their content as rows, columns and grids and let the layout
// compute the positions and the space it needs. Coordinates are those of the
// parent's client area, starting at 1, 1.
class Layout {
public:
    virtual ~Layout() = default;
    virtual finalcut::FSize size() const = 0;
    // Sets the geometry of every widget, starting at origin.
    virtual void place(const finalcut::FPoint& origin) const = 0;
};

enum class Alignment { Start, Centre };

// Widgets one after the other, top to bottom (a column) or left to right (a row).
class Box final : public Layout {
public:
    enum class Direction { Vertical, Horizontal };
    explicit Box(Direction direction, std::size_t spacing = 0, Alignment alignment = Alignment::Start);

    Box& add(finalcut::FWidget& widget, const finalcut::FSize& size);
    // A widget whose size can change: it is measured whenever the box is.
    Box& add(finalcut::FWidget& widget, std::function<finalcut::FSize()> measure);
    Box& add(std::unique_ptr<Layout> nested);
    Box& addSpace(std::size_t cells);

    finalcut::FSize size() const override;
    void place(const finalcut::FPoint& origin) const override;

private:
    struct Item {
        finalcut::FWidget* widget = nullptr;
        finalcut::FSize size;
        std::unique_ptr<Layout> nested;
        std::function<finalcut::FSize()> measure;
        finalcut::FSize extent() const {
            if (nested) return nested->size();
            return measure ? measure() : size;
        }
    };

    Direction direction_;
    std::size_t spacing_;
    Alignment alignment_;
    std::vector<Item> items_;
};

std::unique_ptr<Box> column(std::size_t spacing = 0, Alignment alignment = Alignment::Start);
std::unique_ptr<Box> row(std::size_t spacing = 0, Alignment alignment = Alignment::Start);

// Cells in rows of a fixed number of columns; each column is as wide as its
// widest cell and each row as high as its highest.
class Grid final : public Layout {
public:
    explicit Grid(std::size_t columns, std::size_t columnSpacing = 1, std::size_t rowSpacing = 0);

    Grid& add(finalcut::FWidget& widget, const finalcut::FSize& size);
    Grid& add(finalcut::FWidget& widget, std::function<finalcut::FSize()> measure);
    Grid& addEmpty(const finalcut::FSize& size = finalcut::FSize{0, 1});

    finalcut::FSize size() const override;
    void place(const finalcut::FPoint& origin) const override;

private:
    struct Cell {
        finalcut::FWidget* widget = nullptr;
        finalcut::FSize size;
        std::function<finalcut::FSize()> measure;
        finalcut::FSize extent() const { return measure ? measure() : size; }
    };
    std::vector<std::size_t> columnWidths() const;
    std::vector<std::size_t> rowHeights() const;

    std::size_t columns_;
    std::size_t columnSpacing_;
    std::size_t rowSpacing_;
    std::vector<Cell> cells_;
};

}  // namespace wrenlow::tui
