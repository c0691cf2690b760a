#include "TmuxSession.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Applies one SGR sequence's parameters ("38;5;196", "0", "" ...) to the pen.
void applyGraphicRendition(const std::string& parameters, TmuxSession::Cell& pen) {
    std::vector<int> codes;
    std::size_t start = 0;
    while (start <= parameters.size()) {
        const auto end = std::min(parameters.find(';', start), parameters.size());
        codes.push_back(end > start ? std::stoi(parameters.substr(start, end - start)) : 0);
        start = end + 1;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code == 0) {
            pen.foreground = pen.background = -1;
        } else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
            (code == 38 ? pen.foreground : pen.background) = codes[i + 2];
            i += 2;
        } else if ((code == 38 || code == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
            i += 4;  // direct colours are not used by the console
        } else if (code >= 30 && code <= 37) {
            pen.foreground = code - 30;
        } else if (code == 39) {
            pen.foreground = -1;
        } else if (code >= 40 && code <= 47) {
            pen.background = code - 40;
        } else if (code == 49) {
            pen.background = -1;
        } else if (code >= 90 && code <= 97) {
            pen.foreground = code - 90 + 8;
        } else if (code >= 100 && code <= 107) {
            pen.background = code - 100 + 8;
        }
    }
}

}  // namespace

std::vector<std::vector<TmuxSession::Cell>> TmuxSession::cells() const {
    const std::string drawn = tmux({"capture-pane", "-p", "-e", "-t", "0"});
    std::vector<std::vector<Cell>> rows(1);
    Cell pen;
    for (std::size_t at = 0; at < drawn.size();) {
        const unsigned char c = static_cast<unsigned char>(drawn[at]);
        if (c == '\n') {
            rows.emplace_back();
            ++at;
        } else if (c == 0x1b && at + 1 < drawn.size() && drawn[at + 1] == '[') {
            const auto end = drawn.find_first_of("ABCDEFGHJKSTfmhlsu", at + 2);
            if (end == std::string::npos) break;
            if (drawn[end] == 'm') applyGraphicRendition(drawn.substr(at + 2, end - at - 2), pen);
            at = end + 1;
        } else {
            std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            Cell cell = pen;
            cell.character = drawn.substr(at, length);
            rows.back().push_back(std::move(cell));
            at += length;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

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
