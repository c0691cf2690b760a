#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenlow::json {

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace wrenlow::json
