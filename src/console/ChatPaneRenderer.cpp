/*
 * Shows a ChatPane as a focusable widget and passes input on to it. Keys and wheel steps become
 * ChatPane::Key values; the pane moves its own offset and sets its redraw mark, which pull() turns
 * into a redraw of the widget. draw() then hands the pane the current size, which it also uses for
 * wrapping and paging, and paints the lines it returns.
 */
#include "console/ChatPaneRenderer.h"

#include "console/ChatPane.h"

#include <optional>

namespace wrenlow {

namespace {

// The pane looks at the key alone: with Shift, Ctrl or Alt it scrolls the same.
std::optional<ChatPane::Key> paneKey(finalcut::FKey key) {
    using finalcut::FKey;
    switch (key) {
        case FKey::Up: case FKey::Shift_up: case FKey::Ctrl_up: case FKey::Meta_up:
            return ChatPane::Key::ArrowUp;
        case FKey::Down: case FKey::Shift_down: case FKey::Ctrl_down: case FKey::Meta_down:
            return ChatPane::Key::ArrowDown;
        case FKey::Page_up: case FKey::Shift_page_up: case FKey::Ctrl_page_up: case FKey::Meta_page_up:
            return ChatPane::Key::PageUp;
        case FKey::Page_down: case FKey::Shift_page_down: case FKey::Ctrl_page_down: case FKey::Meta_page_down:
            return ChatPane::Key::PageDown;
        case FKey::Home: case FKey::Shift_home: case FKey::Ctrl_home: case FKey::Meta_home:
            return ChatPane::Key::Home;
        case FKey::End: case FKey::Shift_end: case FKey::Ctrl_end: case FKey::Meta_end:
            return ChatPane::Key::End;
        // No pane key, so onKeyPress() leaves the event to the base class.
        default: return std::nullopt;
    }
}

}  // namespace

ChatPaneRenderer::ChatPaneRenderer(finalcut::FWidget* parent, ChatPane& pane) : PaintedWidget(parent), pane_(pane) {
    setFocusable(true);
    unsetVisibleCursor();
}

void ChatPaneRenderer::pull() {
    // The mark is taken first, so it is cleared even while the widget is hidden; draw() asks the
    // pane for its current rows whenever it runs.
    if (pane_.takeRedraw() && isShown()) redraw();
}

void ChatPaneRenderer::draw() {
    // Taken before reading, so a change that arrives meanwhile is drawn with the next look.
    pane_.takeRedraw();
    paint(pane_.draw(static_cast<int>(getWidth()), static_cast<int>(getHeight())), ConsoleColor::White,
          ConsoleColor::Black);
}

void ChatPaneRenderer::onKeyPress(finalcut::FKeyEvent* event) {
    if (auto key = paneKey(event->key()); key && pane_.handleKey(*key)) {
        event->accept();
        // Shows the scrolling at once instead of at the window's next timer tick.
        pull();
        return;
    }
    PaintedWidget::onKeyPress(event);
}

void ChatPaneRenderer::onWheel(finalcut::FWheelEvent* event) {
    if (event->getWheel() == finalcut::MouseWheel::Up) {
        pane_.handleKey(ChatPane::Key::WheelUp);
    } else if (event->getWheel() == finalcut::MouseWheel::Down) {
        pane_.handleKey(ChatPane::Key::WheelDown);
    } else {
        PaintedWidget::onWheel(event);
        return;
    }
    pull();
}

void ChatPaneRenderer::onMouseDown(finalcut::FMouseEvent* event) {
    // Keys reach the pane only while it has the focus, so a click brings them back to it.
    if (!hasFocus()) setFocus();
    PaintedWidget::onMouseDown(event);
}

}  // namespace wrenlow
