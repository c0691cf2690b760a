#pragma once

#include "shell/FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// The open descriptors of the log files, so that an append costs a check and
// a write instead of walking, creating and opening the folders and the file
// every time. Not thread-safe: ProcessLogs uses it under the log lock only.
//
// Safety is that of a fresh open: every part is opened without following
// symbolic links, relative to its already opened folder. Before each write
// the name is looked up again in its folder (one fstatat); when it no longer
// names the open file (removed, renamed, replaced) everything is opened
// afresh, so a rotated or deleted log is recreated at once. Descriptors are
// closed when the day changes, on any failure, when a bot's folder is let go
// and beyond a small number of open files (least recently used first).
class LogFileCache {
public:
    // Appends the line to parts ("file" or "folder", "file") below the logs
    // folder; false when the line could not be written (it is then lost).
    bool append(const std::filesystem::path& logsFolder, const std::vector<std::string_view>& parts,
                std::string_view line, int day);
    // Closes the descriptors of one sub-folder and its files.
    void closeFolder(std::string_view folder);
    void closeAll();

private:
    struct OpenFile {
        FileDescriptor fd;
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t lastUse = 0;
    };

    // Well below the usual limit of 1024 descriptors, which the sockets share.
    static constexpr std::size_t maxOpenFiles = 256;

    int folderFor(const std::vector<std::string_view>& parts);
    OpenFile* open(const std::vector<std::string_view>& parts, const std::string& key);
    bool stillNamed(const std::vector<std::string_view>& parts, const OpenFile& file);
    void evictOne();

    std::filesystem::path logsFolder_;
    int day_ = -1;
    FileDescriptor base_;
    std::map<std::string, FileDescriptor, std::less<>> folders_;
    std::map<std::string, OpenFile, std::less<>> files_;   // "file" or "folder/file"
    std::uint64_t uses_ = 0;
};

}  // namespace wrenlow
