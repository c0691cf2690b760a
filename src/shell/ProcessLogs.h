#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

// The process-wide log files below the logs folder. Every line any subsystem
// logs goes through logAppend; WrenlowMain derives from this class so that
// WrenlowMain::logAppend and WrenlowMain::log name these operations.
//
// Thread-safety: every operation may be called from any thread. logAppend takes
// the process-wide log lock to find (or open, creating the folders) its file,
// then that file's own lock to write the line, never both at once; these are
// always the last locks taken and nothing done under them takes another lock.
// So whole lines never mix in a file, while appends to different files (the
// bots of one channel) do not wait for each other. log builds its report
// outside the locks.
class ProcessLogs {
public:
    // Fixed at start-up, before any append. Until then appends are dropped.
    static void setLogsFolder(const std::filesystem::path& folder);
    static std::filesystem::path logsFolder();

    // Appends "[HH:mm:ss yyyy-MM-dd] " + text + line feed (local time) to the
    // file, creating missing folders. Never fails: a failure loses the line.
    // The name is "file" or "folder/file" (a bot's "botId/#chan.log"); a name
    // that would leave the logs folder ("..", ".", more folder parts, NUL, an
    // empty part, a symbolic link on the way or as the file) is dropped the same way.
    // Files are created 0600 and folders 0700 (conversations are private).
    // Open files stay open between appends (see LogFileCache).
    static void logAppend(std::string_view file, std::string_view text);
    // Closes the open log files of one sub-folder (a bot that stops).
    static void closeLogFiles(std::string_view folder);

    // Appends the exception report of the failure to "exceptions.log".
    static void log(const std::exception& failure);
    static void log(std::exception_ptr failure);
    // The report with a prefix before the message ("Connect Failure - ").
    static void log(std::string_view prefix, std::exception_ptr failure);
    // The report, with an optional prefix, to another log file (a bot's
    // "botId/exceptions.log").
    static void logTo(std::string_view file, std::string_view prefix, std::exception_ptr failure);

    // The text of an exception report: prefix + message ("null" when it has
    // none) + "\n" + the report (kind and message, then each cause), every line
    // of the report ending with a line feed.
    static std::string exceptionText(std::string_view prefix, std::exception_ptr failure);
    static std::string exceptionText(std::string_view prefix, const std::exception& failure);

    // One log line as written: "[HH:mm:ss yyyy-MM-dd] " + text + "\n", in local time.
    static std::string formatLogLine(std::chrono::system_clock::time_point when, std::string_view text);

    // Where an append of this name goes, or nothing when the name is refused
    // (checks the name only; links are refused while opening).
    static std::optional<std::filesystem::path> logFilePath(std::string_view file);
};

}  // namespace wrenlow
