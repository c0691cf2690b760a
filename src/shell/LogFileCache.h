#pragma once

#include "shell/AdaptiveMutex.h"
#include "shell/FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// The open descriptors of the log files, so that an append costs a check and
// a write instead of walking, creating and opening the folders and the file
// every time.
//
// Two kinds of lock: the cache itself (which files are open, the folders on
// the way) is used under the process-wide log lock only, and held there for
// lookups alone; each open file has a lock of its own under which one line
// at a time is checked and written. So lines never mix within a file, the
// folders are never created twice at once, and the bots of one busy channel,
// each writing its own file, do not queue on each other's writes. Neither
// lock is held while the other is taken.
//
// Safety is that of a fresh open: every part is opened without following
// symbolic links, relative to its already opened folder. Before each write
// the configured path is looked up again (one lstat); when it no longer
// names the open file (the file or a folder on the way removed, renamed,
// replaced) the caller forgets it and it is opened afresh, so a rotated or
// deleted log, or a renamed folder, is recreated at its path at once.
// Descriptors are let go when the day changes, on any failure, when a bot's
// folder is let go and beyond a number of open files (least recently used
// first); a writer still using one keeps it open until its line is written.
class LogFileCache {
public:
    struct OpenFile {
        AdaptiveMutex writing;   // one line at a time into this file
        FileDescriptor fd;
        std::shared_ptr<const FileDescriptor> folder;   // where `name` lives, for the check
        std::string name;
        std::string path;   // the configured whole path, for the check
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t lastUse = 0;   // under the log lock
    };
    using OpenFilePtr = std::shared_ptr<OpenFile>;

    // Under the log lock: the open file for parts ("file" or "folder", "file")
    // below the logs folder, opened (its folders created 0700, the file 0600)
    // when needed; null when it cannot be opened.
    OpenFilePtr file(const std::filesystem::path& logsFolder, const std::vector<std::string_view>& parts, int day);
    // Under the log lock: drops the file (and the folder it was found in) when
    // it is still the one kept, so the next file() opens the name afresh.
    void forget(const OpenFilePtr& file);
    // Under the file's own lock: whether its name still names it.
    static bool stillNamed(const OpenFile& file);

    // Under the log lock: lets go of one sub-folder and its files, or of all.
    void closeFolder(std::string_view folder);
    void closeAll();

private:
    using FolderPtr = std::shared_ptr<const FileDescriptor>;

    // Well below the usual limit of 1024 descriptors, which the sockets share.
    static constexpr std::size_t maxOpenFiles = 256;

    FolderPtr folderFor(const std::vector<std::string_view>& parts);
    bool baseStillNamed() const;
    OpenFilePtr open(const std::vector<std::string_view>& parts, const std::string& key);
    void evictOne();

    std::filesystem::path logsFolder_;
    int day_ = -1;
    FolderPtr base_;
    std::map<std::string, FolderPtr, std::less<>> folders_;
    std::map<std::string, OpenFilePtr, std::less<>> files_;   // "file" or "folder/file"
    std::uint64_t uses_ = 0;
};

}  // namespace wrenlow
