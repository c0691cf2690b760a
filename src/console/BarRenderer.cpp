/*
 * Polls a Bar for changes and paints its current text.
 */
#include "console/BarRenderer.h"

#include "console/Bar.h"

namespace wrenlow {

BarRenderer::BarRenderer(finalcut::FWidget* parent, Bar& bar) : PaintedWidget(parent), bar_(bar) { unsetFocusable(); }

void BarRenderer::pull() {
    // The flag is cleared even while the widget is hidden; a later draw reads the current text
    // anyway.
    if (bar_.takeRedraw() && isShown()) redraw();
}

void BarRenderer::draw() {
    std::vector<DrawnLine> lines{{TextSegment{0, Bar::line(bar_.text(), static_cast<int>(getWidth())),
                                              ConsoleColor::Black, false}}};
    paint(lines, ConsoleColor::Black, ConsoleColor::Red);
}

}  // namespace wrenlow
