#pragma once

#include "shell/FileDescriptor.h"

#include <filesystem>

namespace wrenlow {

// One process per settings folder. Two processes on one folder would each
// write back what they hold, undoing the other's changes, and the start of
// the second would remove the first's temporaries while it writes them.
//
// The lock is an exclusive advisory lock (flock) on the folder itself, so it
// writes nothing into the folder, is the same lock whatever link or relative
// path reaches the folder, and goes with the process however it ends.
class SettingsFolderLock {
public:
    // Creates the folder (owner-only) when missing and takes the lock, held
    // as long as this object lives. IoError "The settings folder <folder> is
    // in use by another process." when another process holds it, or the error
    // of opening the folder.
    explicit SettingsFolderLock(const std::filesystem::path& folder);

private:
    FileDescriptor folder_;
};

}  // namespace wrenlow
