/*
 * Takes and compares file stamps, so a caller can tell whether a file read earlier needs reading
 * again.
 */
#include "shell/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>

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

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path, bool follow) {
    // Read before the stat call, so a delay between the two can only make settled() stricter.
    auto takenAt = std::chrono::system_clock::now();
    struct stat info {};
    // Without follow a symbolic link is stamped itself, and regular is then false.
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, S_ISREG(info.st_mode), takenAt};
}

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed) && regular == other.regular;
}

bool FileStamp::settled() const {
    // The later of both times counts. Changed at 10.0 s, a stamp taken at 10.9 s is not settled,
    // one at 11.1 s is.
    return std::max(instant(modified), instant(changed)) + settleTime < takenAt;
}

}  // namespace wrenlow
