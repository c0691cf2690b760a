#pragma once
// UTF-8 helpers for text that crosses the wire.

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenlow::irc {

// The text with every invalid sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);
// The largest n <= maxBytes such that text[0, n) ends on a character boundary.
std::size_t utf8Boundary(std::string_view text, std::size_t maxBytes);

}  // namespace wrenlow::irc
