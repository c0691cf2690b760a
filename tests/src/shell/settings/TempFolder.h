/*
 * Gives tests a private folder on disk and small helpers to fill and inspect it. A TempFolder
 * object owns its directory from construction to destruction, so paths taken from it are useless
 * once it is gone. The free functions work on whole files at a time, and a test can compare two
 * snapshots, taken before and after an operation, to see if anything changed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace wrenlow::testing {

// A fresh folder per test, removed with everything in it afterwards.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // path_ may be set only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload does not report failures by throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline unsigned permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: mode 0100600
    // gives 0600.
    return info.st_mode & 07777;
}

// Every file below a folder with its bytes and modification time, to show that
// a refused operation changed nothing.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    // A missing folder and an empty one give the same empty map.
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // lstat reads the link itself, while is_regular_file and readFile follow it, so a link to
        // a file is recorded with its own time and the target's bytes.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string state = std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":";
        if (entry.is_regular_file()) state += readFile(entry.path());
        files[entry.path().string()] = state;
    }
    return files;
}

}  // namespace wrenlow::testing
