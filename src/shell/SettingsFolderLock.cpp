/*
 * Takes the one-process lock on a settings folder while the object is constructed, so a
 * constructor that returns means the lock is held.
 */
#include "shell/SettingsFolderLock.h"

#include "shell/Errors.h"
#include "shell/PrivateFolders.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace wrenlow {

SettingsFolderLock::SettingsFolderLock(const std::filesystem::path& folder) {
    std::error_code error;
    if (!createPrivateFolders(folder, error))
        throw IoError("Unable to create the settings folder " + folder.string() + ": " + error.message());
    // A flock lasts until every copy of its descriptor is closed, so O_CLOEXEC keeps a program
    // started by exec from holding the folder after this process ends.
    folder_ = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid())
        throw IoError("Unable to open the settings folder " + folder.string() + ": " + std::strerror(errno));
    while (::flock(folder_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            throw IoError("The settings folder " + folder.string() + " is in use by another process.");
        throw IoError("Unable to lock the settings folder " + folder.string() + ": " + std::strerror(errno));
    }
}

}  // namespace wrenlow
