#pragma once

#include <string>
#include <vector>

namespace wrenlow {

// The sixteen colours of an ANSI terminal, so the channel view's drawing
// logic can be described and tested without the console library.
enum class ConsoleColor {
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White,
    BlackBright,
    RedBright,
    GreenBright,
    YellowBright,
    BlueBright,
    MagentaBright,
    CyanBright,
    WhiteBright,
};

// One run of text on a screen row, at a column counted from 0 inside the
// component; the text is already cut to the component's width.
struct TextSegment {
    int column = 0;
    std::string text;
    ConsoleColor foreground = ConsoleColor::White;
    bool bold = false;

    bool operator==(const TextSegment&) const = default;
};

// The segments of one screen row, drawn in order (later ones cover earlier ones).
using DrawnLine = std::vector<TextSegment>;

// Adds the segment unless nothing of it fits into the width.
void addClipped(DrawnLine& line, int width, TextSegment segment);

}  // namespace wrenlow
