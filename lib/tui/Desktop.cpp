/*
 * Provides a background window that covers the whole desktop, with one-row bars at its top and
 * bottom. adjustSize derives all three geometries from the current desktop size.
 */
#include "tui/Desktop.h"

namespace wrenlow::tui {

Desktop::Desktop(finalcut::FWidget* parent) : finalcut::FWindow(parent) {
    topBar_.setColors(finalcut::FColor::Black, finalcut::FColor::Red);
    bottomBar_.setColors(finalcut::FColor::Black, finalcut::FColor::Red);
    adjustSize();
}

void Desktop::adjustSize() {
    finalcut::FWindow::adjustSize();
    const auto width = getDesktopWidth();
    const auto height = getDesktopHeight();
    setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{width, height}, false);
    topBar_.setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{width, 1}, false);
    // Rows count from 1, so the last row equals the height: 24 on a desktop of 24 rows.
    bottomBar_.setGeometry(finalcut::FPoint{1, static_cast<int>(height)}, finalcut::FSize{width, 1}, false);
}

void Desktop::draw() {
    setColor(finalcut::FColor::LightGray, finalcut::FColor::Black);
    const finalcut::FString blank(getWidth(), L' ');
    for (int y = 1; y <= static_cast<int>(getHeight()); ++y) print() << finalcut::FPoint{1, y} << blank;
}

// The empty body keeps the base class handler from running when the background is pressed.
void Desktop::onMouseDown(finalcut::FMouseEvent*) {}

}  // namespace wrenlow::tui
