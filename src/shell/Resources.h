#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace wrenlow::resources {

// A file stored inside the program at build time (the folder web/wrenlow).
struct Resource {
    std::string_view path;   // "/wrenlow/default-pricing.json"
    std::string_view bytes;
};

const std::vector<Resource>& all();

// The resource of exactly this path.
std::optional<std::string_view> find(std::string_view path);

}  // namespace wrenlow::resources
