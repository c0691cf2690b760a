/*
 * Starts the operating system's URL opener as a child process and blocks until it ends. open picks
 * the words from the system name, and run spawns them with the standard streams on /dev/null and
 * an empty signal mask. A failed spawn or wait becomes an IoError; an exit status goes back to the
 * caller of run, and open turns a nonzero one into an IoError.
 */
#include "shell/BrowserLauncher.h"

#include "shell/Errors.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace wrenlow {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The error number is an argument because posix_spawnp returns it instead of setting errno.
[[noreturn]] void throwSystemError(const std::string& what, int error) {
    throw IoError(what + ": " + std::strerror(error));
}

// Owns posix_spawn's set-up objects so every path releases them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Our threads block the shutdown signals; the opener must not inherit that.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would destroy the same spawn objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::vector<std::string> BrowserLauncher::command(std::string_view osName, std::string_view address) {
    if (startsWith(osName, "Windows")) return {"rundll32", "url.dll,FileProtocolHandler", std::string(address)};
    if (startsWith(osName, "Mac")) return {"open", std::string(address)};
    return {"xdg-open", std::string(address)};
}

std::string BrowserLauncher::osName() {
#if defined(__APPLE__)
    return "Mac OS X";
#else
    struct utsname name {};
    // A failed uname gives an empty name, which command maps to xdg-open.
    if (uname(&name) != 0) return "";
    return name.sysname;
#endif
}

int BrowserLauncher::run(const std::vector<std::string>& words) {
    if (words.empty()) throw IoError("No program to run");
    SpawnSetup setup;
    // The opener's chatter must not land on the console screen.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // The pointers lead into the caller's strings, which outlive the spawn; the cast only
    // satisfies the parameter type of posix_spawnp.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) throwSystemError("Cannot run program \"" + words[0] + "\"", error);

    int status = 0;
    // A signal handler can interrupt the wait; giving up then would leave the child unreaped and
    // its status unread.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throwSystemError("Waiting for \"" + words[0] + "\" failed", errno);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal is reported the way shells do it: SIGKILL (9) gives 137, so open
    // sees a failure.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void BrowserLauncher::open(std::string_view address) {
    const int status = run(command(osName(), address));
    if (status != 0) throw IoError("Browser launcher exited with status " + std::to_string(status));
}

}  // namespace wrenlow
