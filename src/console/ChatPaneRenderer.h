#pragma once

#include "console/PaintedWidget.h"

namespace wrenlow {

class ChatPane;

// The widget of a ChatPane: draws its rows, gives it the scrolling keys and
// the mouse wheel, and shows no text cursor. The one focusable part of the
// channel view. GUI thread only.
class ChatPaneRenderer final : public PaintedWidget {
public:
    ChatPaneRenderer(finalcut::FWidget* parent, ChatPane& pane);

    // Redraws when the pane changed since the last look.
    void pull();
    static finalcut::FSize preferredSize() { return finalcut::FSize{40, 10}; }

    void onKeyPress(finalcut::FKeyEvent* event) override;
    void onWheel(finalcut::FWheelEvent* event) override;
    void onMouseDown(finalcut::FMouseEvent* event) override;

private:
    void draw() override;

    ChatPane& pane_;
};

}  // namespace wrenlow
