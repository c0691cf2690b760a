/*
 * Finds an embedded resource by comparing its path with the entries in turn.
 */
#include "shell/Resources.h"

namespace wrenlow::resources {

std::optional<std::string_view> find(std::string_view path) {
    for (const Resource& resource : all()) {
        if (resource.path == path) return resource.bytes;
    }
    return std::nullopt;
}

}  // namespace wrenlow::resources
