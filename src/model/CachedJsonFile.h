#pragma once

#include "json/Value.h"
#include "shell/FileStamp.h"

#include <filesystem>
#include <memory>

namespace wrenlow {

// A JSON file read whole with JsonFiles::read, read again only when its
// identity (device and inode), size, modification or change time differ from
// the last read, so a file that is needed for every response costs one stat
// while nobody touches it and a hand edit still counts at the next use.
// A file changed within the last second is read anew each time (FileStamp).
// Not thread-safe: the owner serialises the reads.
class CachedJsonFile {
public:
    explicit CachedJsonFile(std::filesystem::path path) : path_(std::move(path)) {}

    // The file's object as JsonFiles::read gives it, with its failures.
    std::shared_ptr<const json::Value> read();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    FileStamp stamp_;
    bool settled_ = false;   // the stamps are old enough to be trusted
    std::shared_ptr<const json::Value> content_;
};

}  // namespace wrenlow
