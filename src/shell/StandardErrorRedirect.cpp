/*
 * Switches descriptor 2 to a file and back, with saved_ holding a duplicate of the earlier
 * standard error meanwhile and -1 otherwise.
 */
#include "shell/StandardErrorRedirect.h"

#include "shell/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace wrenlow {

namespace {

// What was written so far goes where it was meant to go.
void flushStandardError() noexcept {
    std::cerr.flush();
    std::fflush(stderr);
}

}  // namespace

bool StandardErrorRedirect::redirect(const std::filesystem::path& file) noexcept {
    if (saved_ >= 0) return true;
    FileDescriptor target(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) return false;
    // The duplicate is made before dup2 overwrites descriptor 2, since restore has no other way
    // back.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved < 0) return false;
    flushStandardError();
    if (::dup2(target.get(), STDERR_FILENO) < 0) {
        ::close(saved);
        return false;
    }
    saved_ = saved;
    return true;
}

void StandardErrorRedirect::restore() noexcept {
    // The exchange hands the duplicate to one caller only, so two restores cannot both close it.
    const int saved = saved_.exchange(-1);
    if (saved < 0) return;
    flushStandardError();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

}  // namespace wrenlow
