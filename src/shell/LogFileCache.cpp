#include "shell/LogFileCache.h"

#include "shell/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow {

namespace {

// Conversation logs are private: owner-only files in owner-only folders.
constexpr mode_t logFileMode = 0600;
constexpr mode_t logFolderMode = 0700;

// Needs at least one part: {"a", "b"} gives "a/b", {"a"} gives "a".
std::string keyOf(const std::vector<std::string_view>& parts) {
    std::string key(parts[0]);
    if (parts.size() > 1) {
        key += '/';
        key += parts[1];
    }
    return key;
}

}  // namespace

LogFileCache::OpenFilePtr LogFileCache::file(const std::filesystem::path& logsFolder,
                                             const std::vector<std::string_view>& parts, int day) {
    if (logsFolder != logsFolder_ || day != day_) {
        // A new day starts with fresh descriptors, so a log moved aside at
        // midnight is never written to under its old name.
        closeAll();
        logsFolder_ = logsFolder;
        day_ = day;
    }
    const std::string key = keyOf(parts);
    if (auto found = files_.find(key); found != files_.end()) {
        // The counter only grows, so a larger lastUse means a more recent use.
        found->second->lastUse = ++uses_;
        return found->second;
    }
    OpenFilePtr opened = open(parts, key);
    if (!opened) {
        // The logs folder itself may have gone: once more from its path.
        closeAll();
        opened = open(parts, key);
    }
    if (opened) opened->lastUse = ++uses_;
    return opened;
}

// Compares pointers, not names: if another thread has already had the name opened afresh, that
// newer entry stays. For a file directly in the logs folder the second loop finds nothing, as
// base_ is not in folders_.
void LogFileCache::forget(const OpenFilePtr& file) {
    for (auto at = files_.begin(); at != files_.end(); ++at) {
        if (at->second != file) continue;
        files_.erase(at);
        break;
    }
    for (auto at = folders_.begin(); at != folders_.end(); ++at) {
        if (at->second != file->folder) continue;
        folders_.erase(at);   // the folder may have gone too: it is looked up again
        break;
    }
}

// By its whole path, not relative to its open folder: a folder renamed on
// the way (the logs folder, a bot's folder) must let go of the file too, and
// one lookup of the path checks every part of it at once.
bool LogFileCache::stillNamed(const OpenFile& file) {
    struct stat info {};
    return ::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == file.device &&
           info.st_ino == file.inode;
}

bool LogFileCache::baseStillNamed() const {
    struct stat named {};
    struct stat open {};
    return ::stat(logsFolder_.c_str(), &named) == 0 && ::fstat(base_->get(), &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The folder the file lives in, opened (and created) when needed.
LogFileCache::FolderPtr LogFileCache::folderFor(const std::vector<std::string_view>& parts) {
    // Only when a file is opened: the logs folder renamed away lets go of
    // every file and folder found through it.
    if (base_ && !baseStillNamed()) closeAll();
    if (!base_) {
        std::error_code ignored;
        createPrivateFolders(logsFolder_, ignored);
        auto base = std::make_shared<FileDescriptor>(::open(logsFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base->valid()) return nullptr;
        base_ = std::move(base);
    }
    if (parts.size() == 1) return base_;
    if (auto found = folders_.find(parts[0]); found != folders_.end()) return found->second;
    std::string name(parts[0]);
    ::mkdirat(base_->get(), name.c_str(), logFolderMode);
    auto folder = std::make_shared<FileDescriptor>(
        ::openat(base_->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->valid()) return nullptr;
    folders_.emplace(std::move(name), folder);
    return folder;
}

LogFileCache::OpenFilePtr LogFileCache::open(const std::vector<std::string_view>& parts, const std::string& key) {
    FolderPtr folder = folderFor(parts);
    if (!folder) return nullptr;
    auto file = std::make_shared<OpenFile>();
    file->folder = folder;
    file->name = std::string(parts.back());
    std::filesystem::path path = logsFolder_;
    for (std::string_view part : parts) path /= part;
    file->path = path.string();
    // O_NONBLOCK: a named pipe planted under a log's name must not hang the process.
    file->fd = FileDescriptor(::openat(folder->get(), file->name.c_str(),
                                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                                       logFileMode));
    if (!file->fd.valid()) return nullptr;
    struct stat info {};
    if (::fstat(file->fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    if (files_.size() >= maxOpenFiles) evictOne();
    files_[key] = file;
    return file;
}

void LogFileCache::evictOne() {
    auto oldest = files_.begin();
    for (auto at = files_.begin(); at != files_.end(); ++at)
        if (at->second->lastUse < oldest->second->lastUse) oldest = at;
    if (oldest != files_.end()) files_.erase(oldest);
}

// The slash in the prefix matters: closing "bob" drops "bob/x" but not "bobby/x" or a file named
// "bob". The map is sorted, so the matches lie side by side.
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
    base_.reset();
}

}  // namespace wrenlow
