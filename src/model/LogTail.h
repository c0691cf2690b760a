#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace wrenlow {

// What the model is shown of a log file: the whole text, or only its last
// lines joined with "\n", and of that at most the last maxCharacters UTF-16
// units behind the marker "(truncated)...". Log files only grow, so the file is
// read backwards from its end and only as far as the result needs: a read
// holds a few blocks in memory however large the file is. Stateless; safe
// from any thread.
class LogTail {
public:
    static constexpr std::size_t maxCharacters = 8000;
    static constexpr std::string_view truncatedMarker = "(truncated)...";

    // lines of 1 or more keeps that many of the last lines (line ends are
    // "\n" or "\r\n"; empty lines at the end do not count); less keeps all.
    // Malformed UTF-8 becomes U+FFFD. IoError when the file cannot be read.
    static std::string read(const std::filesystem::path& file, std::int64_t lines);
};

}  // namespace wrenlow
