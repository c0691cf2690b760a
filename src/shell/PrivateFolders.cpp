/*
 * Creates missing folders from the top down by recursing to the parent first.
 */
#include "shell/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace wrenlow {

namespace fs = std::filesystem;

bool createPrivateFolders(const fs::path& folder, std::error_code& error) {
    error.clear();
    if (fs::is_directory(folder, error)) return true;
    const fs::path parent = folder.parent_path();
    // The root is its own parent, which ends the recursion.
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent, error)) return false;
    // EEXIST is accepted because another thread or process may have created it meanwhile; the
    // check below rejects a non-folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error.assign(errno, std::generic_category());
        return false;
    }
    if (!fs::is_directory(folder, error)) {
        if (!error) error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

}  // namespace wrenlow
