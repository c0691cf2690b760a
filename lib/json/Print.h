#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenlow::json {

// Appends the text as a JSON string literal: quotes, backslash and control
// characters escaped, everything else kept as UTF-8 (invalid bytes become
// U+FFFD, so the result is always valid JSON).
void appendQuoted(std::string& out, std::string_view text);

// The first position at or after `from` where one of the next eight bytes may
// be a control character, '"' or '\\' (or where fewer than eight are left):
// what lies before it stands in a JSON string literal as it is. Lets printers
// and scanners pass over plain text eight bytes at a time.
std::size_t skipPlainRun(std::string_view text, std::size_t from);

}  // namespace wrenlow::json
