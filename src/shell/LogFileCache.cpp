#include "shell/LogFileCache.h"

#include "shell/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wrenlow {

namespace {

// Conversation logs are private: owner-only files in owner-only folders.
constexpr mode_t logFileMode = 0600;
constexpr mode_t logFolderMode = 0700;

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string keyOf(const std::vector<std::string_view>& parts) {
    std::string key(parts[0]);
    if (parts.size() > 1) {
        key += '/';
        key += parts[1];
    }
    return key;
}

}  // namespace

bool LogFileCache::append(const std::filesystem::path& logsFolder, const std::vector<std::string_view>& parts,
                          std::string_view line, int day) {
    if (logsFolder != logsFolder_ || day != day_) {
        // A new day starts with fresh descriptors, so a log moved aside at
        // midnight is never written to under its old name.
        closeAll();
        logsFolder_ = logsFolder;
        day_ = day;
    }
    const std::string key = keyOf(parts);
    OpenFile* file = nullptr;
    if (auto found = files_.find(key); found != files_.end()) {
        if (stillNamed(parts, found->second)) {
            file = &found->second;
        } else {
            // Removed, renamed or replaced: its folder is looked up again too.
            files_.erase(found);
            if (parts.size() > 1) folders_.erase(std::string(parts[0]));
        }
    }
    if (!file) file = open(parts, key);
    if (!file) {
        // The logs folder itself may have gone: once more from its path.
        closeAll();
        file = open(parts, key);
    }
    if (!file) return false;
    file->lastUse = ++uses_;
    if (writeAll(file->fd.get(), line)) return true;
    files_.erase(key);
    return false;
}

bool LogFileCache::stillNamed(const std::vector<std::string_view>& parts, const OpenFile& file) {
    int folder = parts.size() == 1 ? base_.get() : folderFor(parts);
    if (folder < 0) return false;
    struct stat info {};
    std::string name(parts.back());
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_dev == file.device && info.st_ino == file.inode;
}

// The descriptor of the folder the file lives in, opened (and created) when needed.
int LogFileCache::folderFor(const std::vector<std::string_view>& parts) {
    if (!base_.valid()) {
        std::error_code ignored;
        createPrivateFolders(logsFolder_, ignored);
        base_ = FileDescriptor(::open(logsFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base_.valid()) return -1;
    }
    if (parts.size() == 1) return base_.get();
    auto found = folders_.find(parts[0]);
    if (found != folders_.end()) return found->second.get();
    std::string name(parts[0]);
    ::mkdirat(base_.get(), name.c_str(), logFolderMode);
    FileDescriptor folder(::openat(base_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return -1;
    int fd = folder.get();
    folders_.emplace(std::move(name), std::move(folder));
    return fd;
}

LogFileCache::OpenFile* LogFileCache::open(const std::vector<std::string_view>& parts, const std::string& key) {
    int folder = folderFor(parts);
    if (folder < 0) return nullptr;
    std::string name(parts.back());
    // O_NONBLOCK: a named pipe planted under a log's name must not hang the process.
    FileDescriptor fd(::openat(folder, name.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, logFileMode));
    if (!fd.valid()) return nullptr;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (files_.size() >= maxOpenFiles) evictOne();
    OpenFile& file = files_[key];
    file.fd = std::move(fd);
    file.device = info.st_dev;
    file.inode = info.st_ino;
    return &file;
}

void LogFileCache::evictOne() {
    auto oldest = files_.begin();
    for (auto at = files_.begin(); at != files_.end(); ++at)
        if (at->second.lastUse < oldest->second.lastUse) oldest = at;
    if (oldest != files_.end()) files_.erase(oldest);
}

void LogFileCache::closeFolder(std::string_view folder) {
    std::string prefix(folder);
    prefix += '/';
    for (auto at = files_.lower_bound(prefix); at != files_.end() && at->first.starts_with(prefix);)
        at = files_.erase(at);
    if (auto found = folders_.find(folder); found != folders_.end()) folders_.erase(found);
}

void LogFileCache::closeAll() {
    files_.clear();
    folders_.clear();
    base_ = FileDescriptor();
}

}  // namespace wrenlow
