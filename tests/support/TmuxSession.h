#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace wrenlow::test {

// A program running in its own tmux server (a socket name unique to this
// test), so console tests read the screen as the operator would see it.
class TmuxSession {
public:
    // Runs command (a shell command line) in a detached session of this size,
    // with TERM=xterm-256color and the given extra environment.
    explicit TmuxSession(const std::string& command, int columns = 80, int rows = 24,
                         const std::map<std::string, std::string>& environment = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The visible screen, one line per row.
    std::string screen() const;
    // One cell as drawn: its character and its colours as numbers of the
    // 256-colour palette (0 black, 7 white, 15 bright white), -1 for the
    // terminal's default.
    struct Cell {
        std::string character;
        int foreground = -1;
        int background = -1;
    };
    // The visible screen cell by cell, one vector per row (a row ends after
    // its last cell that is not a default blank).
    std::vector<std::vector<Cell>> cells() const;
    // Polls the screen until it holds the text; false at the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // Polls until the screen no longer holds the text.
    bool waitForGone(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // tmux key names ("F2", "Enter", "Escape", "S-F12", "C-F2", "Down").
    void sendKeys(const std::vector<std::string>& keys) const;
    // Literal text, typed character by character.
    void type(const std::string& text) const;
    // Gives the terminal a new size, as an operator resizing the window would.
    void resize(int columns, int rows) const;
    // Whether the program is still running.
    bool alive() const;

private:
    std::string tmux(const std::vector<std::string>& arguments) const;

    std::string socket_;
};

}  // namespace wrenlow::test
