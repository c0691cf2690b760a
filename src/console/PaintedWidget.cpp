/*
 * Paints precomputed lines of coloured segments onto a FINAL CUT widget. paint() first blanks the
 * whole area, then prints the segments over it, passing each colour through toFColor(). Segment
 * positions count from 0, the widget's from 1.
 */
#include "console/PaintedWidget.h"

#include "tui/Text.h"

namespace wrenlow {

// The target palette names its shades differently: its Brown is the dark yellow and its LightGray
// the normal white, while its Yellow and White are the bright ones.
finalcut::FColor toFColor(ConsoleColor color) {
    using finalcut::FColor;
    switch (color) {
        case ConsoleColor::Black: return FColor::Black;
        case ConsoleColor::Red: return FColor::Red;
        case ConsoleColor::Green: return FColor::Green;
        case ConsoleColor::Yellow: return FColor::Brown;
        case ConsoleColor::Blue: return FColor::Blue;
        case ConsoleColor::Magenta: return FColor::Magenta;
        case ConsoleColor::Cyan: return FColor::Cyan;
        case ConsoleColor::White: return FColor::LightGray;
        case ConsoleColor::BlackBright: return FColor::DarkGray;
        case ConsoleColor::RedBright: return FColor::LightRed;
        case ConsoleColor::GreenBright: return FColor::LightGreen;
        case ConsoleColor::YellowBright: return FColor::Yellow;
        case ConsoleColor::BlueBright: return FColor::LightBlue;
        case ConsoleColor::MagentaBright: return FColor::LightMagenta;
        case ConsoleColor::CyanBright: return FColor::LightCyan;
        case ConsoleColor::WhiteBright: return FColor::White;
    }
    // Reached only by a value outside the enumerators.
    return FColor::LightGray;
}

void PaintedWidget::paint(const std::vector<DrawnLine>& lines, ConsoleColor foreground, ConsoleColor background) {
    const auto back = toFColor(background);
    setColor(toFColor(foreground), back);
    const finalcut::FString blank(getWidth(), L' ');
    // Blanking every row first removes what a longer earlier line left behind.
    for (int y = 1; y <= static_cast<int>(getHeight()); ++y) print() << finalcut::FPoint{1, y} << blank;
    // Lines beyond the widget's height are dropped.
    for (std::size_t y = 0; y < lines.size() && y < getHeight(); ++y) {
        for (const auto& segment : lines[y]) {
            setColor(toFColor(segment.foreground), back);
            if (segment.bold) finalcut::FVTermAttribute::setBold(true);
            // The plain classes keep outside text clean; this is the last guard.
            print() << finalcut::FPoint{segment.column + 1, static_cast<int>(y) + 1}
                    << tui::toFString(tui::sanitize(segment.text));
            // Bold is switched off after each bold segment, or it would carry over into the next
            // one.
            if (segment.bold) finalcut::FVTermAttribute::setBold(false);
        }
    }
}

}  // namespace wrenlow
