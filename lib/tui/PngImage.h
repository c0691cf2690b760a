#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace wrenlow::tui {

// A picture as 32-bit ARGB pixels (alpha in the top byte), row by row from
// the top left: the form an X window's icon takes.
struct ArgbImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// Decodes the bytes of a PNG file with 8 bits per sample (grey, grey with
// alpha, RGB, RGBA or a palette), not interlaced, at most 1024 pixels each
// way. Throws std::runtime_error saying what it cannot read.
ArgbImage decodePng(std::string_view bytes);

}  // namespace wrenlow::tui
