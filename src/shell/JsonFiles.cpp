#include "shell/JsonFiles.h"

#include "shell/Errors.h"
#include "shell/FileDescriptor.h"
#include "shell/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// Settings files hold the API key and passwords: only the owner may read them.
constexpr mode_t fileMode = 0600;

[[noreturn]] void throwIo(const std::string& what, const fs::path& path, int error) {
    throw IoError(what + " " + path.string() + ": " + std::strerror(error));
}

bool isUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size()) return false;
    for (int32_t index = 0; index < length;) {
        UChar32 codePoint;
        U8_NEXT(bytes, index, length, codePoint);
        if (codePoint < 0) return false;
    }
    return true;
}

// Creates the missing folders on the way, each owner-only.
void createFolders(const fs::path& folder) {
    std::error_code error;
    if (!createPrivateFolders(folder, error)) throwIo("Unable to create folder", folder, error.value());
}

void writeAll(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throwIo("Unable to write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

constexpr std::string_view temporaryPrefix = ".";
constexpr std::string_view temporarySuffix = ".tmp";
// The random number is at most 2^63 - 1.
constexpr std::size_t maxTemporaryDigits = 19;

// A new, empty temporary file beside the target: "." + name + digits + ".tmp".
std::pair<int, fs::path> createTemporary(const fs::path& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        fs::path candidate = target.parent_path() /
                             (std::string(temporaryPrefix) + target.filename().string() +
                              std::to_string(random() >> 1) + std::string(temporarySuffix));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
        if (fd >= 0) return {fd, candidate};
        if (errno != EEXIST) throwIo("Unable to create temporary file for", target, errno);
    }
}

// Makes the rename itself durable, so a power cut after write() returns cannot
// bring back the old file. Best effort: the new content is in place by now, so
// a failure here must not be reported as a failed write.
void syncFolder(const fs::path& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::optional<std::string> JsonFiles::temporaryTarget(std::string_view fileName) {
    if (!fileName.starts_with(temporaryPrefix) || !fileName.ends_with(temporarySuffix)) return std::nullopt;
    std::string_view middle = fileName.substr(temporaryPrefix.size());
    middle.remove_suffix(temporarySuffix.size());
    std::size_t digits = 0;
    while (digits < middle.size() && std::isdigit(static_cast<unsigned char>(middle[middle.size() - 1 - digits])))
        ++digits;
    if (digits == 0 || digits > maxTemporaryDigits || digits == middle.size()) return std::nullopt;
    return std::string(middle.substr(0, middle.size() - digits));
}

// A named pipe or a device in the settings or notes folder would block the
// read (and start-up, or the model worker) for ever, so the file is opened
// without waiting and anything but a regular file is refused before the first read.
std::string JsonFiles::readBytes(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) throwIo("Unable to read", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throwIo("Unable to read", path, errno);
    if (!S_ISREG(status.st_mode)) throw IoError("Unable to read " + path.string() + ": not a regular file");
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwIo("Unable to read", path, errno);
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

json::Value JsonFiles::read(const fs::path& path) {
    std::string text = readBytes(path);
    if (!isUtf8(text)) throw IoError("Input is not valid UTF-8: " + path.string());
    try {
        json::Value value = json::Value::parse(text);
        if (!value.isObject()) throw JsonError("A JSON text must begin with '{'");
        return value;
    } catch (const std::exception&) {
        std::throw_with_nested(IoError("Invalid JSON in " + path.string()));
    }
}

void JsonFiles::write(const fs::path& path, const json::Value& object) {
    std::string text = object.pretty();
    text += '\n';
    writeText(path, text);
}

bool JsonFiles::writeIfChanged(const fs::path& path, const json::Value& object) {
    std::string text = object.pretty();
    text += '\n';
    struct stat status {};
    bool same = ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                (status.st_mode & 07777) == fileMode && static_cast<std::size_t>(status.st_size) == text.size();
    if (same) {
        try {
            same = readBytes(path) == text;
        } catch (const IoError&) {
            same = false;  // unreadable: the write below reports what is wrong
        }
    }
    if (same) return false;
    writeText(path, text);
    return true;
}

void JsonFiles::writeText(const fs::path& path, std::string_view text) {
    const fs::path target = fs::absolute(path);
    createFolders(target.parent_path());
    auto [fd, temporary] = createTemporary(target);
    FileDescriptor file(fd);
    try {
        writeAll(file.get(), text, temporary);
        // The data must be on disk before the rename makes it the file's content.
        if (::fsync(file.get()) != 0) throwIo("Unable to sync", temporary, errno);
        if (file.close() != 0) throwIo("Unable to write", temporary, errno);
        if (::rename(temporary.c_str(), target.c_str()) != 0) throwIo("Unable to replace", target, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(target.parent_path());
}

}  // namespace wrenlow
