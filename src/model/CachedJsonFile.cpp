#include "model/CachedJsonFile.h"

#include "shell/JsonFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace wrenlow {

namespace {

// Longer than any file system's timestamp tick.
constexpr std::chrono::seconds settleTime{1};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::chrono::system_clock::time_point instant(const timespec& time) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(time.tv_sec) +
                                                                        std::chrono::nanoseconds(time.tv_nsec)));
}

}  // namespace

bool CachedJsonFile::Stamp::operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::shared_ptr<const json::Value> CachedJsonFile::read() {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        content_.reset();
        return std::make_shared<const json::Value>(JsonFiles::read(path_));   // raises the reader's own error
    }
    Stamp now{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    if (content_ && settled_ && now == stamp_) return content_;

    auto readAt = std::chrono::system_clock::now();
    content_.reset();
    auto content = std::make_shared<const json::Value>(JsonFiles::read(path_));
    stamp_ = now;
    auto latest = std::max(instant(now.modified), instant(now.changed));
    settled_ = latest + settleTime < readAt;
    content_ = content;
    return content;
}

}  // namespace wrenlow
