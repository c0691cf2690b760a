#pragma once

#include <string>
#include <string_view>

namespace wrenlow::json {

// The pretty form (indent of 2, as Value::pretty) of a compact JSON text as
// Value::dump writes it, laid out character by character: one pass over the
// text, no parse and no second print of the value. Text that is not compact
// JSON comes out laid out as far as its brackets go; nothing is dropped.
std::string reindent(std::string_view compact);

}  // namespace wrenlow::json
