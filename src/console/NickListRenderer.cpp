/*
 * Carries a NickList's shared rows to the screen: pull() turns its redraw flag into a repaint, and
 * draw() paints the lines it computes.
 */
#include "console/NickListRenderer.h"

#include "console/NickList.h"

namespace wrenlow {

NickListRenderer::NickListRenderer(finalcut::FWidget* parent, NickList& list) : PaintedWidget(parent), list_(list) {
    unsetFocusable();
}

void NickListRenderer::pull() {
    if (list_.takeRedraw() && isShown()) redraw();
}

int NickListRenderer::preferredWidth() const { return NickList::preferredWidth(*list_.nicks()); }

void NickListRenderer::draw() {
    // Holding this pointer keeps the rows alive if the refresh thread swaps them mid-draw.
    const auto nicks = list_.nicks();
    paint(NickList::draw(*nicks, static_cast<int>(getWidth()), static_cast<int>(getHeight())), ConsoleColor::White,
          ConsoleColor::Black);
}

}  // namespace wrenlow
