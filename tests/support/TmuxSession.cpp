/*
 * Drives a terminal program through the tmux command line: the constructor starts a detached
 * session, and later calls send it input, read its screen or ask about its pane. They build an
 * argument list and pass it to tmux(), which runs one shell command and returns its standard
 * output. The socket name is the only state an object keeps, and it ties these separate commands
 * to one server. Waiting is done by polling the screen.
 */
#include "TmuxSession.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace wrenlow::test {

namespace {

// Keeps socket names apart within one process; the process id in the name keeps processes apart.
std::atomic<int> sessionCount{0};

// Single quotes make the shell pass a word on unchanged. An inner quote closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, int columns, int rows,
                         const std::map<std::string, std::string>& environment)
    : socket_("wrenlow-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessionCount++)) {
    // Reading /dev/null as the configuration keeps the user's own tmux settings out of the
    // session.
    std::vector<std::string> arguments = {"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns),
                                          "-y", std::to_string(rows), "-e", "TERM=xterm-256color"};
    for (const auto& [name, value] : environment) {
        arguments.push_back("-e");
        arguments.push_back(name + "=" + value);
    }
    arguments.push_back(command);
    tmux(arguments);
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) const {
    std::string line = "tmux -L " + quote(socket_);
    for (const auto& argument : arguments) line += " " + quote(argument);
    // With error output dropped, a command that fails with only an error message returns an empty
    // string, which alive() relies on.
    line += " 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run tmux");
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

std::string TmuxSession::screen() const { return tmux({"capture-pane", "-p", "-t", "0"}); }

bool TmuxSession::waitFor(const std::string& text, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool TmuxSession::waitForGone(const std::string& text, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (screen().find(text) == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments = {"send-keys", "-t", "0"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

// Without -l, tmux would take a text such as "Enter" for the key of that name.
void TmuxSession::type(const std::string& text) const { tmux({"send-keys", "-t", "0", "-l", text}); }

void TmuxSession::resize(int columns, int rows) const {
    tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::alive() const { return !tmux({"list-panes", "-t", "0"}).empty(); }

}  // namespace wrenlow::test
