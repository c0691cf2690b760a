#pragma once

#include "tui/FinalCut.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::tui {

// A framed list of text rows where Enter, Space or a double click chooses the
// current row. Rows are sanitised outside text; indexes count from 0.
// GUI thread only.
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

    // The list's size for an inner area of columns by rows (the frame adds two each way).
    static finalcut::FSize sizeFor(std::size_t columns, std::size_t rows);

    void onKeyPress(finalcut::FKeyEvent* event) override;
    void onMouseDoubleClick(finalcut::FMouseEvent* event) override;

private:
    void choose();

    std::vector<std::string> rows_;
    std::function<void(std::size_t)> chosen_;
};

}  // namespace wrenlow::tui
