#pragma once

#include "tui/FinalCut.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::tui {

// A framed list of text rows where Enter, Space or a double click chooses the
// current row. Rows are sanitised outside text; indexes count from 0.
// FINAL CUT puts the list's scroll bar where its frame's right edge is, so the
// edge is drawn one column further right, by a widget of its own beside the
// list, and the bar has a column inside the frame. GUI thread only.
class SelectList : public finalcut::FListBox {
public:
    explicit SelectList(finalcut::FWidget* parent, const std::string& title = {});

    // Replaces the rows when they differ, keeping the current row where it can.
    void setRows(const std::vector<std::string>& rows);
    const std::vector<std::string>& rows() const { return rows_; }
    // The current row, none for an empty list.
    std::optional<std::size_t> current() const;
    void setCurrent(std::size_t index);
    void onChosen(std::function<void(std::size_t)> chosen) { chosen_ = std::move(chosen); }

    // The list's size for an inner area of columns by rows: the frame adds
    // two each way, and the scroll bar one column.
    static finalcut::FSize sizeFor(std::size_t columns, std::size_t rows);

    // The size includes the frame's right edge.
    void setGeometry(const finalcut::FPoint& position, const finalcut::FSize& size, bool adjust = true) override;
    void onKeyPress(finalcut::FKeyEvent* event) override;
    void onMouseDoubleClick(finalcut::FMouseEvent* event) override;

private:
    class Edge;

    void drawBorder() override;
    void choose();

    Edge* edge_ = nullptr;
    std::vector<std::string> rows_;
    std::function<void(std::size_t)> chosen_;
};

}  // namespace wrenlow::tui
