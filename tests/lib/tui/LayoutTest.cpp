/*
 * Checks the sizes that layout boxes compute and the origins they hand to their children, without
 * drawing anything. Pieces of fixed size append each origin to a vector owned by the test, so its
 * order is the order of placing.
 */
#include "tui/Layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wrenlow::tui {
namespace {

using finalcut::FPoint;
using finalcut::FSize;

// A fixed-size piece that remembers where it was put.
class Piece final : public Layout {
public:
    Piece(std::size_t width, std::size_t height, std::vector<FPoint>& placed)
        : size_{width, height}, placed_(placed) {}
    FSize size() const override { return size_; }
    void place(const FPoint& origin) const override { placed_.push_back(origin); }

private:
    FSize size_;
    // A reference lets the const place method record; the vector must outlive the piece.
    std::vector<FPoint>& placed_;
};

TEST(Layout, ColumnsStackWithSpacingAndCentreWhenAsked) {
    std::vector<FPoint> placed;
    auto box = column(1, Alignment::Centre);
    box->add(std::make_unique<Piece>(10, 2, placed));
    box->add(std::make_unique<Piece>(4, 1, placed));
    box->addSpace(3);
    box->add(std::make_unique<Piece>(6, 1, placed));
    // The width is that of the widest piece. The space of 3 counts as an item with spacing on both
    // sides, which makes the height 10.
    EXPECT_EQ(box->size(), (FSize{10, 2 + 1 + 1 + 1 + 3 + 1 + 1}));
    box->place(FPoint{2, 1});
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], (FPoint{2, 1}));
    EXPECT_EQ(placed[1], (FPoint{5, 4}));   // centred: (10 - 4) / 2 = 3 in
    EXPECT_EQ(placed[2], (FPoint{4, 10}));  // after the space of 3 and its spacing
}

TEST(Layout, RowsNestAndEmptyBoxesTakeNoRoom) {
    std::vector<FPoint> placed;
    auto inner = column();
    inner->add(std::make_unique<Piece>(3, 1, placed));
    inner->add(std::make_unique<Piece>(5, 1, placed));
    auto outer = row(2);
    outer->add(std::make_unique<Piece>(4, 1, placed));
    outer->add(std::move(inner));
    EXPECT_EQ(outer->size(), (FSize{4 + 2 + 5, 2}));
    outer->place(FPoint{1, 1});
    // The inner column starts at x = 1 + 4 + 2 = 7, and its pieces touch, as it has no spacing.
    EXPECT_EQ(placed, (std::vector<FPoint>{{1, 1}, {7, 1}, {7, 2}}));
    EXPECT_EQ(column(4)->size(), (FSize{0, 0}));
}

TEST(Layout, GridColumnsTakeTheirWidestCell) {
    Grid grid(2, 1, 0);
    grid.addEmpty(FSize{6, 1}).addEmpty(FSize{38, 1});
    grid.addEmpty(FSize{12, 1}).addEmpty(FSize{12, 1});
    // Cells fill row by row, so the fifth starts a third row, which may stay incomplete. Its
    // height of 3 sets that row's height.
    grid.addEmpty(FSize{4, 3});
    EXPECT_EQ(grid.size(), (FSize{12 + 1 + 38, 1 + 1 + 3}));
    EXPECT_EQ(Grid(3).size(), (FSize{0, 0}));
}

}  // namespace
}  // namespace wrenlow::tui
