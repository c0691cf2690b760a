#pragma once

#include "tui/FinalCut.h"
#include "tui/TextEditBuffer.h"

#include <string>

namespace wrenlow::tui {

// A multi-line text box: typing, Enter for a new line, Backspace and Delete,
// the arrows, Home, End, Page Up and Page Down, scrolling with the cursor. Tab
// leaves it, and so do Up on its first line and Down on its last. GUI thread only.
class TextArea : public finalcut::FWidget {
public:
    explicit TextArea(finalcut::FWidget* parent, const std::string& text = {});

    std::string text() const { return buffer_.text(); }
    // Replaces the text; the box shows it from its first line, the cursor at its start.
    void setText(const std::string& text);

    void onKeyPress(finalcut::FKeyEvent* event) override;
    void onMouseDown(finalcut::FMouseEvent* event) override;
    void onFocusIn(finalcut::FFocusEvent* event) override;
    void onFocusOut(finalcut::FFocusEvent* event) override;

private:
    void draw() override;
    bool edit(finalcut::FKey key);
    void scrollToCursor();

    TextEditBuffer buffer_;
    std::size_t top_ = 0;
    std::size_t left_ = 0;
};

}  // namespace wrenlow::tui
