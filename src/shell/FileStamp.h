#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

namespace wrenlow {

// What tells that a file is still the one read before: its identity (device
// and inode), size, modification and change time. A file whose times lie
// within a second of the read is not trusted to be unchanged afterwards,
// because an edit inside one tick of the file system's clock could keep all
// the stamps: such a file is read anew next time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool regular = false;
    std::chrono::system_clock::time_point takenAt;   // not compared

    // The stamp of the file (through a final link when follow), or none when
    // it cannot be looked at.
    static std::optional<FileStamp> of(const std::filesystem::path& path, bool follow);
    bool operator==(const FileStamp& other) const;
    // True when what is read after the stamp was taken is the content that
    // these stamps stand for.
    bool settled() const;
};

}  // namespace wrenlow
