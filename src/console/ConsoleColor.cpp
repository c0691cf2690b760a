/*
 * Cuts a segment to the columns right of its start: width 10 and column 7 leave three columns for
 * text.
 */
#include "console/ConsoleColor.h"

#include "tui/Text.h"

namespace wrenlow {

void addClipped(DrawnLine& line, int width, TextSegment segment) {
    if (segment.column < 0 || segment.column >= width || segment.text.empty()) return;
    segment.text = tui::cutToWidth(segment.text, static_cast<std::size_t>(width - segment.column));
    if (!segment.text.empty()) line.push_back(std::move(segment));
}

}  // namespace wrenlow
