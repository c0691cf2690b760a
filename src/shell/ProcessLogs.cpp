#include "shell/ProcessLogs.h"

#include "shell/AdaptiveMutex.h"
#include "shell/Errors.h"
#include "shell/LocalTime.h"
#include "shell/LogFileCache.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// The process-wide log lock: always the last lock taken. It guards the open
// files and folders, held for lookups; each file's own lock then guards its
// write (see LogFileCache).
AdaptiveMutex& logLock() {
    static AdaptiveMutex& lock = *new AdaptiveMutex();   // never destroyed: threads log to the end
    return lock;
}

// Guards the folder itself, which is set once at start-up but read by every
// append. Both are never destroyed, as the log lock: threads log to the end.
std::mutex& folderLock() {
    static std::mutex& lock = *new std::mutex();
    return lock;
}

fs::path& folderSetting() {
    static fs::path& folder = *new fs::path();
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

// The descriptors are shared by every append and guarded by the log lock.
LogFileCache& openLogs() {
    // Never destroyed: detached threads may log while the process ends.
    static LogFileCache& cache = *new LogFileCache();
    return cache;
}

std::tm localTime(std::chrono::system_clock::time_point when) {
    return localTimeOf(std::chrono::system_clock::to_time_t(when));
}

// Writes the number zero-padded to `width` digits ending just before `end`.
void putDigits(char* end, int value, int width) {
    for (int i = 0; i < width; ++i) {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "[HH:mm:ss yyyy-MM-dd] " + text + "\n", the stamp written by hand: strftime
// costs more than the rest of a log append together.
std::string formatLine(const std::tm& local, std::string_view text) {
    char stamp[] = "[00:00:00 0000-00-00] ";
    putDigits(stamp + 3, local.tm_hour, 2);
    putDigits(stamp + 6, local.tm_min, 2);
    putDigits(stamp + 9, local.tm_sec, 2);
    putDigits(stamp + 14, (local.tm_year + 1900) % 10000, 4);
    putDigits(stamp + 17, local.tm_mon + 1, 2);
    putDigits(stamp + 20, local.tm_mday, 2);
    std::string line;
    line.reserve(text.size() + sizeof stamp);
    line.append(stamp, sizeof stamp - 1);
    line += text;
    line += '\n';
    return line;
}

}  // namespace

// Appends read the folder under the log lock, which they take anyway; other
// readers take the folder lock.
void ProcessLogs::setLogsFolder(const fs::path& folder) {
    fs::path absolute = folder.empty() ? folder : fs::absolute(folder);
    std::lock_guard appends(logLock());
    std::lock_guard lock(folderLock());
    folderSetting() = std::move(absolute);
}

fs::path ProcessLogs::logsFolder() {
    std::lock_guard lock(folderLock());
    return folderSetting();
}

std::string ProcessLogs::formatLogLine(std::chrono::system_clock::time_point when, std::string_view text) {
    return formatLine(localTime(when), text);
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
        if (parts.empty()) return;
        const std::tm local = localTime(std::chrono::system_clock::now());
        const std::string line = formatLine(local, text);
        const int day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
        // Twice at most: a file whose name has come to mean another file is
        // forgotten and its name opened afresh.
        for (int attempt = 0; attempt < 2; ++attempt) {
            LogFileCache::OpenFilePtr open;
            {
                std::lock_guard lock(logLock());
                const fs::path& folder = folderSetting();
                if (folder.empty()) return;
                open = openLogs().file(folder, parts, day);
            }
            if (!open) return;
            bool writeFailed = false;
            {
                std::lock_guard writing(open->writing);
                if (LogFileCache::stillNamed(*open)) {
                    if (writeAll(open->fd.get(), line)) return;
                    writeFailed = true;   // not tried again: the line is lost, the file let go
                }
            }
            std::lock_guard lock(logLock());
            openLogs().forget(open);
            if (writeFailed) return;
        }
    } catch (...) {
        // A log line is never worth a failure of its caller.
    }
}

void ProcessLogs::closeLogFiles(std::string_view folder) {
    std::lock_guard lock(logLock());
    openLogs().closeFolder(folder);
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
