#pragma once

#include <atomic>
#include <filesystem>

namespace wrenlow {

// While the console draws on the terminal, text written to standard error
// (a failure report of some thread) would land on its screen and stay there
// until a window over it closes. For that time standard error goes to a file
// of the logs folder instead, and back to the terminal once the console has
// let go of it, so what the console's own failure paths print afterwards
// reaches the operator. Any thread; the switch itself is one dup2.
class StandardErrorRedirect {
public:
    StandardErrorRedirect() = default;
    StandardErrorRedirect(const StandardErrorRedirect&) = delete;
    StandardErrorRedirect& operator=(const StandardErrorRedirect&) = delete;
    ~StandardErrorRedirect() { restore(); }

    // Appends standard error to the file (made 0600, a symbolic link refused).
    // False, with standard error unchanged, when the file cannot be opened.
    bool redirect(const std::filesystem::path& file) noexcept;
    // Standard error is the one it was before redirect; nothing when it is.
    void restore() noexcept;

private:
    std::atomic<int> saved_{-1};
};

}  // namespace wrenlow
