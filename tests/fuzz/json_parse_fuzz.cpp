// Whatever the parser accepts must print to text that parses back to an
// equal value, compact and pretty alike; whatever it refuses must be refused
// with JsonError alone.
#include "json/Value.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    wrenlow::json::Value parsed;
    try {
        parsed = wrenlow::json::Value::parse(text);
    } catch (const wrenlow::json::JsonError&) {
        return 0;
    }
    for (const std::string& printed : {parsed.dump(), parsed.pretty()}) {
        wrenlow::json::Value again = wrenlow::json::Value::parse(printed);
        if (!(again == parsed) || again.dump() != parsed.dump()) std::abort();
    }
    return 0;
}
