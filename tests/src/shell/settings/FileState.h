#pragma once

#include "support/ChildProcess.h"

#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>

namespace wrenlow::testing {

inline unsigned permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every file below a folder with its bytes and modification time, to show that
// a refused operation changed nothing.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string state = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":";
        if (entry.is_regular_file()) state += test::readFile(entry.path());
        files[entry.path().string()] = state;
    }
    return files;
}

}  // namespace wrenlow::testing
