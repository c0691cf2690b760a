#include "tui/XtermWindow.h"

#include "tui/ConsoleError.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace wrenlow::tui {

namespace {

// xterm needs a moment to reach the display and write its window id; a display
// that does not answer within this time counts as none.
constexpr auto windowStartLimit = std::chrono::seconds(15);
// Setting the icon talks to a display that has just answered xterm.
constexpr auto iconLimit = std::chrono::seconds(5);

[[noreturn]] void fail(const std::string& what) {
    throw ConsoleError("Unable to open the console window: " + what);
}

std::string systemError(int error) { return std::strerror(error); }

// Setting the descriptor to -1 makes a second call do nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The first line on the terminal is the window id that xterm writes in slave mode.
std::string readWindowId(int terminal, pid_t xterm) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + windowStartLimit;
    while (true) {
        // Worked out anew on every pass, so signals and single bytes don't extend the limit: after
        // 3 seconds poll gets at most 12000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) fail("xterm did not open a window in time");
        pollfd waitFor{terminal, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail(systemError(errno));
        // A timeout goes back to the deadline check above, which then fails.
        if (ready == 0) continue;
        char c;
        // Reading one byte at a time stops right behind the line feed and leaves later input in
        // the terminal.
        const auto got = ::read(terminal, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            int status = 0;
            ::waitpid(xterm, &status, 0);
            fail("xterm ended before it showed a window (is the display reachable?)");
        }
        if (c == '\n') return line;
        // Bounds a line that never ends: 65 characters are accepted, and a 66th that is no line
        // feed fails.
        if (line.size() > 64) fail("xterm did not report its window");
        line.push_back(c);
    }
}

// Starts the program with the words as its command line and its standard
// streams on /dev/null: its complaints would scribble over the console that
// launched us. Returns the spawn error (0 on success).
int spawnQuietly(std::vector<std::string> words, pid_t& pid) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The caller's threads may block signals (a program that waits for its
    // shutdown signals on a thread of its own); the child must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// _NET_WM_ICON: width, height, then the ARGB pixels, as xprop reads a list of cardinals.
std::string iconProperty(const ArgbImage& icon) {
    std::string value = std::to_string(icon.width) + "," + std::to_string(icon.height);
    for (const auto pixel : icon.pixels) value += "," + std::to_string(pixel);
    return value;
}

// Empty when the icon is set, else why not.
std::string setIcon(const std::string& windowId, const ArgbImage& icon) {
    pid_t pid = -1;
    const int spawned = spawnQuietly(
        {"xprop", "-id", windowId, "-f", "_NET_WM_ICON", "32c", "-set", "_NET_WM_ICON", iconProperty(icon)}, pid);
    if (spawned != 0) return "xprop: " + systemError(spawned);
    const auto deadline = std::chrono::steady_clock::now() + iconLimit;
    int status = 0;
    while (true) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) return "xprop: " + systemError(errno);
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return "xprop did not finish in time";
        }
        ::usleep(10000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "xprop failed";
    return {};
}

}  // namespace

std::unique_ptr<XtermWindow> XtermWindow::open(const XtermWindowOptions& options,
                                               std::function<void()> onClosed,
                                               const ThreadStarter& startThread) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') fail("no display (DISPLAY is not set)");

    // The controlling side stays open across exec for xterm only; ours closes.
    int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0) fail(systemError(errno));
    char name[128];
    if (::grantpt(controller) != 0 || ::unlockpt(controller) != 0 ||
        ::ptsname_r(controller, name, sizeof name) != 0) {
        const int error = errno;
        closeFd(controller);
        fail(systemError(error));
    }
    int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        const int error = errno;
        closeFd(controller);
        fail(systemError(error));
    }

    std::string path(name);
    const auto slash = path.rfind('/');
    const std::string slaveOption = "-S" + path.substr(slash + 1) + "/" + std::to_string(controller);
    const std::string geometry = std::to_string(options.columns) + "x" + std::to_string(options.rows) + "+" +
                                 std::to_string(options.x) + "+" + std::to_string(options.y);
    pid_t pid = -1;
    const int spawned = spawnQuietly(
        {options.program, "-T", options.title, "-n", options.title, "-geometry", geometry, slaveOption}, pid);
    closeFd(controller);
    if (spawned != 0) {
        closeFd(terminal);
        fail(options.program + ": " + systemError(spawned));
    }

    std::unique_ptr<XtermWindow> window(new XtermWindow());
    window->pid_ = pid;
    window->terminal_ = terminal;
    try {
        window->windowId_ = "0x" + readWindowId(terminal, pid);
    } catch (...) {
        window->pid_ = -1;  // already reaped, or ends with the terminal
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, WNOHANG);
        throw;
    }

    if (!options.icon.pixels.empty()) {
        const auto failure = setIcon(window->windowId_, options.icon);
        if (!failure.empty() && options.iconFailed) options.iconFailed(failure);
    }

    winsize size{};
    if (::ioctl(terminal, TIOCGWINSZ, &size) == 0 && size.ws_col == 0) {
        size.ws_col = static_cast<unsigned short>(options.columns);
        size.ws_row = static_cast<unsigned short>(options.rows);
        ::ioctl(terminal, TIOCSWINSZ, &size);
    }

    XtermWindow* self = window.get();
    window->watcher_ = startThread("Console window", [self, onClosed = std::move(onClosed)] {
        // Closing the window ends xterm and hangs up the terminal.
        pollfd hangUp{self->terminal_, 0, 0};
        while (::poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
        }
        int status = 0;
        while (::waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
        }
        const bool ours = self->closing_.load();
        self->closed_ = true;
        if (!ours && onClosed) onClosed();
    });
    return window;
}

// The duplicates stay open on the terminal even after the destructor closes terminal_.
void XtermWindow::attachStandardStreams() {
    if (::dup2(terminal_, STDIN_FILENO) < 0 || ::dup2(terminal_, STDOUT_FILENO) < 0)
        fail(systemError(errno));
}

XtermWindow::~XtermWindow() {
    // Set before the signal, so that the watcher sees the owner's closing and skips the callback.
    closing_ = true;
    if (pid_ > 0 && !closed_) ::kill(pid_, SIGTERM);
    if (watcher_.joinable()) {
        // The closed callback may drop the last owner on the watcher itself.
        if (watcher_.get_id() == std::this_thread::get_id()) {
            // A thread can't join itself, and destroying a joinable std::thread would end the
            // process.
            watcher_.detach();
        } else {
            watcher_.join();
        }
    }
    // Closed after the join, since the watcher polls this descriptor.
    closeFd(terminal_);
}

}  // namespace wrenlow::tui
