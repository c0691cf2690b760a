#include "tui/TextArea.h"

#include "tui/Text.h"

#include <algorithm>
#include <cstdint>

namespace wrenlow::tui {

using finalcut::FKey;

namespace {

// What a piece of a line looks like on screen: a control character (a tab
// from a pasted text, say) shows as one blank, so every character keeps a cell
// of its own and nothing reaches the terminal that could drive it.
std::string display(std::u32string_view piece) {
    std::u32string shown(piece);
    for (auto& c : shown)
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = U' ';
    return toUtf8(shown);
}

}  // namespace

TextArea::TextArea(finalcut::FWidget* parent, const std::string& text) : finalcut::FWidget(parent), buffer_(text) {
    setFocusable();
    setVisibleCursor();
}

void TextArea::setText(const std::string& text) {
    // A text given to a box that is not yet laid out must still show from its
    // first line once it is: the cursor waits at the start, where the view is.
    buffer_.setText(text);
    buffer_.toStart();
    top_ = 0;
    left_ = 0;
    if (isShown()) redraw();
}

// Returns whether the key was used, which is true even if nothing moved, as for Left at the start
// of the text. Up and Down pass on the buffer's own answer instead, so on the first or last line
// they are left to the base class.
bool TextArea::edit(FKey key) {
    const auto code = static_cast<std::uint32_t>(key);
    // One line less than the height, so a line of the old page stays in view: a height of 10 moves
    // by 9. A box one line high still moves by 1.
    const auto page = std::max<std::size_t>(1, getHeight() > 1 ? getHeight() - 1 : 1);
    switch (key) {
        case FKey::Return:
        case FKey::Enter: buffer_.newLine(); return true;
        case FKey::Backspace:
        case FKey::Erase: buffer_.erasePrevious(); return true;
        case FKey::Del_char: buffer_.eraseNext(); return true;
        case FKey::Left: buffer_.left(); return true;
        case FKey::Right: buffer_.right(); return true;
        case FKey::Up: return buffer_.up();
        case FKey::Down: return buffer_.down();
        case FKey::Home: buffer_.home(); return true;
        case FKey::End: buffer_.end(); return true;
        case FKey::Page_up: buffer_.up(page); return true;
        case FKey::Page_down: buffer_.down(page); return true;
        default: break;
    }
    // Must come before the range test below, which would insert 0x7F as a character.
    if (code == 0x7F) {
        buffer_.erasePrevious();
        return true;
    }
    if (code >= 0x20 && code < 0x01000000) {
        buffer_.insert(static_cast<char32_t>(code));
        return true;
    }
    return false;
}

void TextArea::onKeyPress(finalcut::FKeyEvent* event) {
    if (!edit(event->key())) {
        finalcut::FWidget::onKeyPress(event);
        return;
    }
    event->accept();
    scrollToCursor();
    redraw();
}

// A click only takes the focus; the text cursor stays where it was.
void TextArea::onMouseDown(finalcut::FMouseEvent*) {
    if (!hasFocus()) {
        setFocus();
        redraw();
    }
}

// draw() picks its colours by focus, so gaining or losing it needs a redraw.
void TextArea::onFocusIn(finalcut::FFocusEvent*) { redraw(); }
void TextArea::onFocusOut(finalcut::FFocusEvent*) { redraw(); }

void TextArea::scrollToCursor() {
    const auto height = std::max<std::size_t>(1, getHeight());
    const auto width = std::max<std::size_t>(1, getWidth());
    if (buffer_.line() < top_) top_ = buffer_.line();
    if (buffer_.line() >= top_ + height) top_ = buffer_.line() - height + 1;
    // Horizontal offset in characters; the cursor keeps one column of its own.
    if (buffer_.column() < left_) left_ = buffer_.column();
    const auto& line = buffer_.lines()[buffer_.line()];
    // Goes one character at a time because widths differ. In a box 10 wide with the cursor after
    // 12 narrow characters, left_ stops at 3: 9 columns of text and one for the cursor.
    while (left_ < buffer_.column() &&
           columnWidth(display(std::u32string_view(line).substr(left_, buffer_.column() - left_))) + 1 > width)
        ++left_;
}

void TextArea::draw() {
    const auto& theme = getColorTheme();
    if (hasFocus()) {
        setColor(theme->inputfield_active_focus_fg, theme->inputfield_active_focus_bg);
    } else {
        setColor(theme->inputfield_active_fg, theme->inputfield_active_bg);
    }
    const auto width = getWidth();
    const auto& lines = buffer_.lines();
    for (std::size_t y = 0; y < getHeight(); ++y) {
        std::string shown;
        const auto index = top_ + y;
        if (index < lines.size() && left_ < lines[index].size())
            shown = cutToWidth(display(std::u32string_view(lines[index]).substr(left_)), width);
        // Blanks overwrite what was drawn before, also on rows past the last line and where a wide
        // character did not fit at the edge.
        shown += std::string(width - columnWidth(shown), ' ');
        print() << finalcut::FPoint{1, static_cast<int>(y) + 1} << toFString(shown);
    }
    const auto& line = lines[buffer_.line()];
    const auto before = buffer_.column() > left_
                            ? columnWidth(display(std::u32string_view(line).substr(left_, buffer_.column() - left_)))
                            : 0;
    setCursorPos(finalcut::FPoint{static_cast<int>(before) + 1, static_cast<int>(buffer_.line() - top_) + 1});
}

}  // namespace wrenlow::tui
