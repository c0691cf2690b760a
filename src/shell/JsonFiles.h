#pragma once

#include "json/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

// Whole-file reads and atomic whole-file writes of the system's JSON files
// (settings, usage ledger, pricing table). Stateless and lock-free: writers of
// one file serialise themselves; concurrent writes never share a temporary file.
class JsonFiles {
public:
    // The JSON object the file holds. IoError when the file cannot be read, is
    // not a regular file (a named pipe is refused without waiting for a writer)
    // or is not UTF-8; IoError "Invalid JSON in <path>" (the parser's error nested as
    // its cause, never quoting the file) when the text is not one JSON object.
    static json::Value read(const std::filesystem::path& path);

    // The file's bytes as they are. IoError when it cannot be read or is not a
    // regular file (a named pipe is refused without waiting for a writer).
    static std::string readBytes(const std::filesystem::path& path);

    // Replaces the file with the object's pretty text (indent 2) and one closing
    // line feed. Missing folders are created 0700; the file is written 0600
    // (it may hold the API key and passwords). A crash leaves the old or the new
    // content, never a mixture; on failure (IoError) the target is unchanged and
    // no temporary file is left behind.
    static void write(const std::filesystem::path& path, const json::Value& object);

    // The same, skipped when the file already holds exactly that text with the
    // owner-only mode: saving many bots then costs a read per unchanged file
    // instead of a write and a sync. Returns whether the file was written.
    static bool writeIfChanged(const std::filesystem::path& path, const json::Value& object);

    // The same atomic replacement for text that is already formatted.
    static void writeText(const std::filesystem::path& path, std::string_view text);

    // The name of the file whose temporary this is, when fileName has exactly
    // the form write gives its temporaries ("." + name + digits + ".tmp");
    // an interrupted write leaves one behind.
    static std::optional<std::string> temporaryTarget(std::string_view fileName);
};

}  // namespace wrenlow
