#pragma once

#include <string>
#include <string_view>

namespace wrenlow::json {

// Appends the text as a JSON string literal: quotes, backslash and control
// characters escaped, everything else kept as UTF-8 (invalid bytes become
// U+FFFD, so the result is always valid JSON).
void appendQuoted(std::string& out, std::string_view text);

}  // namespace wrenlow::json
