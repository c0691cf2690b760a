#include "shell/ProcessLogs.h"

#include "shell/Errors.h"
#include "shell/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// The process-wide log lock: always the last lock taken.
std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

// Guards the folder itself, which is set once at start-up but read by every append.
std::mutex& folderLock() {
    static std::mutex lock;
    return lock;
}

fs::path& folderSetting() {
    static fs::path folder;
    return folder;
}

// A name built from a channel or a nickname must stay directly in its folder.
bool isPlainName(std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

// "file" or "folder/file".
std::vector<std::string_view> splitLogName(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        parts.push_back(name);
    } else {
        parts.push_back(name.substr(0, slash));
        std::string_view rest = name.substr(slash + 1);
        if (rest.find('/') != std::string_view::npos) return {};
        parts.push_back(rest);
    }
    for (std::string_view part : parts)
        if (!isPlainName(part)) return {};
    return parts;
}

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

void appendAt(int directory, std::string_view name, std::string_view line) {
    std::string fileName(name);
    FileDescriptor file(
        ::openat(directory, fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.valid()) writeAll(file.get(), line);
}

// Opens each part below the logs folder without following symbolic links, so
// a link planted in the folder cannot redirect a write elsewhere.
void appendLocked(const fs::path& folder, const std::vector<std::string_view>& parts, std::string_view line) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    FileDescriptor base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) return;
    if (parts.size() == 1) {
        appendAt(base.get(), parts[0], line);
        return;
    }
    std::string subFolder(parts[0]);
    ::mkdirat(base.get(), subFolder.c_str(), 0777);
    FileDescriptor sub(::openat(base.get(), subFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.valid()) appendAt(sub.get(), parts[1], line);
}

}  // namespace

void ProcessLogs::setLogsFolder(const fs::path& folder) {
    std::lock_guard lock(folderLock());
    folderSetting() = folder.empty() ? folder : fs::absolute(folder);
}

fs::path ProcessLogs::logsFolder() {
    std::lock_guard lock(folderLock());
    return folderSetting();
}

std::string ProcessLogs::formatLogLine(std::chrono::system_clock::time_point when, std::string_view text) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    char stamp[64] = "";
    if (::localtime_r(&seconds, &local)) std::strftime(stamp, sizeof stamp, "%H:%M:%S %Y-%m-%d", &local);
    std::string line;
    line.reserve(text.size() + 24);
    line += '[';
    line += stamp;
    line += "] ";
    line += text;
    line += '\n';
    return line;
}

std::optional<fs::path> ProcessLogs::logFilePath(std::string_view file) {
    std::vector<std::string_view> parts = splitLogName(file);
    fs::path folder = logsFolder();
    if (parts.empty() || folder.empty()) return std::nullopt;
    for (std::string_view part : parts) folder /= part;
    return folder;
}

void ProcessLogs::logAppend(std::string_view file, std::string_view text) {
    try {
        std::vector<std::string_view> parts = splitLogName(file);
        fs::path folder = logsFolder();
        if (parts.empty() || folder.empty()) return;
        std::lock_guard lock(logLock());
        appendLocked(folder, parts, formatLogLine(std::chrono::system_clock::now(), text));
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

std::string ProcessLogs::exceptionText(std::string_view prefix, const std::exception& failure) {
    std::string text(prefix);
    text += exceptionMessage(failure);
    text += '\n';
    text += exceptionReport(failure);
    text += '\n';
    return text;
}

std::string ProcessLogs::exceptionText(std::string_view prefix, std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& caught) {
        return exceptionText(prefix, caught);
    } catch (...) {
    }
    std::string text(prefix);
    text += "null\n";
    text += exceptionReport(failure);
    text += '\n';
    return text;
}

void ProcessLogs::log(const std::exception& failure) {
    try {
        logAppend("exceptions.log", exceptionText("", failure));
    } catch (...) {
    }
}

void ProcessLogs::log(std::exception_ptr failure) { logTo("exceptions.log", "", failure); }

void ProcessLogs::log(std::string_view prefix, std::exception_ptr failure) { logTo("exceptions.log", prefix, failure); }

void ProcessLogs::logTo(std::string_view file, std::string_view prefix, std::exception_ptr failure) {
    try {
        logAppend(file, exceptionText(prefix, failure));
    } catch (...) {
    }
}

}  // namespace wrenlow
