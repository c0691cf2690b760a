#pragma once

#include "console/ConsoleColor.h"
#include "tui/FinalCut.h"

#include <vector>

namespace wrenlow {

finalcut::FColor toFColor(ConsoleColor color);

// Base of the channel view's widgets: draws lines of coloured segments that
// a plain class computed, over a filled background. GUI thread only.
class PaintedWidget : public finalcut::FWidget {
public:
    using finalcut::FWidget::FWidget;

protected:
    void paint(const std::vector<DrawnLine>& lines, ConsoleColor foreground, ConsoleColor background);
};

}  // namespace wrenlow
