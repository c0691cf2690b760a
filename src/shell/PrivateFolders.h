#pragma once

#include <filesystem>
#include <system_error>

namespace wrenlow {

// Creates the folder and every missing folder on the way, each new one
// readable by the owner only (0700): log folders hold private conversations.
// Folders that already exist keep their mode. Returns whether the folder
// exists afterwards; the error says why not.
bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error);

}  // namespace wrenlow
