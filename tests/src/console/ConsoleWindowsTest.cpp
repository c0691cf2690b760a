// Where the keys go and how windows are drawn in the real program's console,
// in tmux: after a dialog or window closes the next key acts on the window
// the operator sees, and windows stay centred and whole when the terminal
// changes its size.
#include "support/ChildProcess.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/TmuxSession.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Display columns of a line's beginning: the frames are UTF-8, one column a character.
std::size_t columnsOf(const std::string& text) {
    std::size_t columns = 0;
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++columns;
    return columns;
}

struct Place {
    std::size_t row = 0;     // from 0
    std::size_t column = 0;  // from 0
};

std::optional<Place> find(const std::string& screen, const std::string& text) {
    const auto lines = linesOf(screen);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const auto at = lines[row].find(text);
        if (at != std::string::npos) return Place{row, columnsOf(lines[row].substr(0, at))};
    }
    return std::nullopt;
}

// The rows from the one holding the text down to the frame's bottom corner in
// its column, and the frame's width: what a window takes on screen.
struct Extent {
    Place corner;
    std::size_t width = 0;
    std::size_t height = 0;
};

std::optional<Extent> windowAt(const std::string& screen, const std::string& topLine) {
    const auto top = find(screen, topLine);
    if (!top) return std::nullopt;
    const auto lines = linesOf(screen);
    Extent extent{*top, 0, 0};
    const auto& line = lines[top->row];
    const auto start = line.find(topLine);
    const auto end = line.find("┐", start);
    if (end == std::string::npos) return std::nullopt;
    extent.width = columnsOf(line.substr(start, end - start)) + 1;
    for (std::size_t row = top->row + 1; row < lines.size(); ++row) {
        const auto corner = find(lines[row], "└");
        if (corner && corner->column == top->column) {
            extent.height = row - top->row + 1;
            return extent;
        }
    }
    return std::nullopt;
}

// The window is in the middle of the screen (rounded as the console rounds).
void expectCentred(const TmuxSession& tmux, const std::string& topLine, int columns, int rows) {
    const auto screen = tmux.screen();
    const auto window = windowAt(screen, topLine);
    ASSERT_TRUE(window) << screen;
    EXPECT_EQ(window->corner.column, (columns - window->width) / 2) << columns << "x" << rows << "\n" << screen;
    EXPECT_EQ(window->corner.row, (rows - window->height) / 2) << columns << "x" << rows << "\n" << screen;
}

// The cells of the first row that shows the text, from the text's first
// character on; empty when no row shows it.
std::vector<TmuxSession::Cell> cellsFrom(const TmuxSession& tmux, const std::string& text) {
    for (const auto& row : tmux.cells()) {
        std::string line;
        std::vector<std::size_t> starts;
        for (const auto& cell : row) {
            starts.push_back(line.size());
            line += cell.character;
        }
        const auto at = line.find(text);
        if (at == std::string::npos) continue;
        const auto first = std::find(starts.begin(), starts.end(), at);
        if (first == starts.end()) continue;
        return {row.begin() + (first - starts.begin()), row.end()};
    }
    return {};
}

const std::string keyHelp = "F2: Launch Bot | F4: Destroy Bot | F10: Master Config | F12: Shutdown";

// The program over a settings folder with the key, the web interface off
// (with a password, so it can be switched on), the given bot files and,
// when given, a usage ledger.
class ConsoleProgram {
public:
    explicit ConsoleProgram(const std::vector<std::pair<std::string, std::string>>& bots = {}, int columns = 100,
                            int rows = 30, const std::string& usageLedger = {}) {
        fs::create_directories(folder_ / "cfg");
        if (!usageLedger.empty()) {
            fs::create_directories(folder_ / "logs");
            writeFile(folder_ / "logs" / "usage.json", usageLedger);
        }
        writeFile(folder_ / "cfg" / "wrenlow.json",
                  "{\"openAiKey\": \"sk-stored\", \"apiServer\": false, \"apiPort\": " + std::to_string(freeTcpPort()) +
                      ", \"apiPassword\": \"secret-pw\"}\n");
        for (const auto& [id, text] : bots) writeFile(folder_ / "cfg" / (id + ".json"), text);
        start(columns, rows);
    }
    TmuxSession& tmux() { return *tmux_; }
    // The program again over the same folder, after the last one ended.
    void start(int columns = 100, int rows = 30) {
        tmux_.reset();
        tmux_ = std::make_unique<TmuxSession>(wrenlowBinary().string() + " -f " + (folder_ / "cfg").string() +
                                                  " -l " + (folder_ / "logs").string() +
                                                  "; echo wrenlow-exit=$?; sleep 60",
                                              columns, rows);
    }
    bool hasBotFile(const std::string& id) const { return fs::exists(folder_ / "cfg" / (id + ".json")); }

private:
    ScratchFolder folder_;
    std::unique_ptr<TmuxSession> tmux_;
};

std::string firstLine(const TmuxSession& tmux) { return linesOf(tmux.screen()).front(); }

// The bot b1 on the server, joining #lobby.
std::pair<std::string, std::string> lobbyBot(const IrcServer& server) {
    return {"b1", "{\"nickname\": \"b1\", \"server\": \"" + server.host() + "\", \"port\": " +
                      std::to_string(server.port()) + ", \"channels\": {\"#lobby\": {\"join\": true}}}"};
}

// From the main window: b1's window, its channel menu, then the view of #lobby.
void openLobbyView(const TmuxSession& tmux, const std::string& nicks) {
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Joined Channels: 1")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("│ #lobby")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("[b1] [#lobby] [" + nicks + "]")) << tmux.screen();
}

// From the main window: the disconnected bot's window, then its notes list.
void openNotesList(const TmuxSession& tmux) {
    ASSERT_TRUE(tmux.waitFor("[DISCONNECTED")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("No notes yet")) << tmux.screen();
}

// F4, whatever window is in front, and the identifier typed to confirm.
void deleteBot(const TmuxSession& tmux, const std::string& id) {
    tmux.sendKeys({"F4"});
    ASSERT_TRUE(tmux.waitFor("Enter Bot Identifier to Delete: " + id)) << tmux.screen();
    tmux.type(id);
    tmux.sendKeys({"Enter"});
}

TEST(ConsoleWindows, ChannelViewAndBotWindowKeepTheKeysAfterTheirDialogsClose) {
    IrcServer server;
    ConsoleProgram program({lobbyBot(server)});
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("[CONNECTED")) << tmux.screen();
    // The main window is a plain frame: nothing of a title bar above it.
    const auto main = find(tmux.screen(), "┌ Loaded Bots");
    ASSERT_TRUE(main) << tmux.screen();
    EXPECT_EQ(linesOf(tmux.screen())[main->row - 2].find_first_not_of(' '), std::string::npos) << tmux.screen();

    // The bot window: its identifier in the frame around its content, over
    // the whole of the main window.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("│┌ b1 ─")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Loaded Bots"), std::string::npos) << tmux.screen();
    ASSERT_TRUE(tmux.waitFor("Joined Channels: 1")) << tmux.screen();

    // The channel view: full screen, its topic bar (empty here) on the first row.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("(Join A Channel with Key)")) << tmux.screen();
    ASSERT_TRUE(tmux.waitFor("│ #lobby")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("[b1] [#lobby] [1 nicks]")) << tmux.screen();
    EXPECT_EQ(firstLine(tmux).find_first_not_of(' '), std::string::npos) << tmux.screen();

    // "Set Operator" for a nickname not in the channel; after its message the
    // view, not the bot window behind it, takes the keys, and no title bar
    // takes the place of the topic bar.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Enter Nickname")) << tmux.screen();
    tmux.type("nobody");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("nobody is not in #lobby")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("nobody is not in #lobby")) << tmux.screen();
    EXPECT_EQ(firstLine(tmux).find_first_not_of(' '), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Leave #lobby?")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Edit b1"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Right", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("Leave #lobby?")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("[b1] [#lobby] [1 nicks]")) << tmux.screen();

    // Closing the view gives the keys back to the bot window: from "Channels"
    // two buttons on is "Notes".
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Loaded Bots"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("No notes yet")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("No notes yet")) << tmux.screen();

    // Joining a channel from the menu leaves the bot window on top with the keys.
    tmux.sendKeys({"BTab", "BTab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("(Join A Channel with Key)")) << tmux.screen();
    tmux.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Enter Channel Name")) << tmux.screen();
    tmux.type("#second");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Joined Channels: 2")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("Loaded Bots"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("No notes yet")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("No notes yet")) << tmux.screen();

    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

TEST(ConsoleWindows, ChannelViewIsBlackThroughoutAndShowsTheLongestNicknameWhole) {
    IrcServer server;
    ConsoleProgram program({lobbyBot(server)});
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("[CONNECTED")) << tmux.screen();
    // The bot holds the channel's first status; the longest name has no prefix.
    IrcPerson delta(server, "deltabot");
    ASSERT_TRUE(delta.saw("REGISTERED"));
    delta.client->join("#lobby");
    ASSERT_TRUE(delta.saw("JOIN #lobby deltabot"));

    ASSERT_NO_FATAL_FAILURE(openLobbyView(tmux, "2 nicks"));
    EXPECT_TRUE(tmux.waitFor("│  deltabot")) << tmux.screen();

    // Every cell of the view is on black: the buttons' row included, but for
    // the focused button (black on red).
    const auto cells = tmux.cells();
    ASSERT_FALSE(cells.empty());
    for (std::size_t row = 1; row < cells.size(); ++row)
        for (std::size_t column = 0; column < cells[row].size(); ++column) {
            const int background = cells[row][column].background;
            EXPECT_TRUE(background == 0 || background == -1 || background == 1 || background == 9)
                << "row " << row << " column " << column << " background " << background << "\n" << tmux.screen();
        }
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

TEST(ConsoleWindows, BotListKeepsItsWholeFrameBesideItsScrollBar) {
    std::vector<std::pair<std::string, std::string>> bots;
    for (int i = 10; i < 25; ++i) {
        const auto id = "bot" + std::to_string(i);
        bots.emplace_back(id, R"({"enabled": false, "nickname": ")" + id + "\"}");
    }
    ConsoleProgram program(bots, 80, 24);
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("bot21")) << tmux.screen();
    // Scrolled to the end and back: each move draws the list anew.
    tmux.sendKeys({"End"});
    ASSERT_TRUE(tmux.waitFor("bot24")) << tmux.screen();
    tmux.sendKeys({"Up"});
    const auto screen = tmux.screen();
    const auto list = windowAt(screen, "┌ Loaded Bots");
    ASSERT_TRUE(list) << screen;
    const auto cells = tmux.cells();
    const auto right = list->corner.column + list->width - 1;
    for (std::size_t row = list->corner.row + 1; row + 1 < list->corner.row + list->height; ++row) {
        ASSERT_LT(right, cells[row].size()) << screen;
        EXPECT_EQ(cells[row][right].character, "│") << "row " << row << "\n" << screen;
        // The bar stands just inside the frame.
        EXPECT_NE(cells[row][right - 1].background, cells[row][right].background) << "row " << row << "\n" << screen;
    }
}

TEST(ConsoleWindows, RemovingABotClosesItsWindowsAndItStaysGone) {
    IrcServer server;
    ConsoleProgram program({lobbyBot(server)});
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("[CONNECTED")) << tmux.screen();
    // Its window, and over it the channel view.
    ASSERT_NO_FATAL_FAILURE(openLobbyView(tmux, "1 nicks"));

    ASSERT_NO_FATAL_FAILURE(deleteBot(tmux, "b1"));
    ASSERT_TRUE(tmux.waitForGone("[b1] [#lobby]")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForGone("Shutdown Bot")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForGone("[CONNECTED")) << tmux.screen();
    EXPECT_FALSE(program.hasBotFile("b1"));
    // The keys are the main window's again.
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();

    program.start();
    ASSERT_TRUE(program.tmux().waitFor("Loaded Bots")) << program.tmux().screen();
    EXPECT_FALSE(program.hasBotFile("b1"));
    EXPECT_EQ(program.tmux().screen().find("b1 "), std::string::npos) << program.tmux().screen();
    program.tmux().sendKeys({"F12"});
    EXPECT_TRUE(program.tmux().waitFor("wrenlow-exit=0")) << program.tmux().screen();
}

TEST(ConsoleWindows, BotWindowWidensToItsLongestLabelAndWrapsItBeyondTheScreen) {
    const std::string ledger = R"({"version": 1, "currency": "USD", "bots": {"b1": {"requests": 123456789,
        "untrackedRequests": 123456789, "costEstimate": 98765.4321098765, "tokensSpent": 9876543210123,
        "inputTokensSpent": 9876543210000, "outputTokensSpent": 123, "cachedTokensSpent": 0,
        "unpricedTokensSpent": 9876543210123, "models": {}}}})";
    const std::string usage =
        "AI Tokens: 9876543210123 | Est. USD: $98765.4321098765 | Unpriced: 9876543210123 | Untracked: 123456789";
    ConsoleProgram program({{"b1", R"({"nickname": "b1", "enabled": false})"}}, 120, 40, ledger);
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("[DISCONNECTED")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    // Wide enough: the whole line on one row, inside the frame.
    ASSERT_TRUE(tmux.waitFor(usage + " │")) << tmux.screen();
    expectCentred(tmux, "┌ b1", 120, 40);
    // Only the connection label's words are on black, not the rest of its row.
    const std::string connection = " LAUNCHING ";
    const auto label = cellsFrom(tmux, connection);
    ASSERT_GT(label.size(), connection.size() + 1) << tmux.screen();
    EXPECT_EQ(label.front().background, 0);
    EXPECT_EQ(label[connection.size() - 1].background, 0);
    EXPECT_NE(label[connection.size()].background, 0);

    // Narrower than the line: it wraps at a blank, and the window fits the screen.
    tmux.resize(80, 24);
    ASSERT_TRUE(tmux.waitFor("│ 9876543210123 | Untracked: 123456789")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("│ AI Tokens: 9876543210123 | Est. USD: $98765.4321098765 | Unpriced:")) << tmux.screen();
    const auto window = windowAt(tmux.screen(), "┌ b1");
    ASSERT_TRUE(window) << tmux.screen();
    EXPECT_LE(window->corner.column + window->width, 79u) << tmux.screen();

    // And back on one row when the screen grows again.
    tmux.resize(120, 40);
    EXPECT_TRUE(tmux.waitFor(usage + " │")) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

TEST(ConsoleWindows, RemovingABotClosesTheDialogsOfItsWindow) {
    ConsoleProgram program({{"b1", R"({"nickname": "b1", "enabled": false})"}}, 100, 30);
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(openNotesList(tmux));

    ASSERT_NO_FATAL_FAILURE(deleteBot(tmux, "b1"));
    ASSERT_TRUE(tmux.waitForGone("No notes yet")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForGone("Shutdown Bot")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForGone("[DISCONNECTED")) << tmux.screen();
    EXPECT_FALSE(program.hasBotFile("b1"));
}

TEST(ConsoleWindows, MasterConfigurationKeepsTheKeysAfterARefusalAndTheWebSwitch) {
    ConsoleProgram program;
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    tmux.sendKeys({"F10"});
    ASSERT_TRUE(tmux.waitFor("Fetch Pricing Update")) << tmux.screen();

    // An empty key is refused; after OK, Tab and Enter act on the master window.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Enter a replacement key.")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Unable to save: ")) << tmux.screen();
    // The message wraps again to a narrower screen and back.
    tmux.resize(50, 20);
    EXPECT_TRUE(tmux.waitFor("│ key without line breaks.")) << tmux.screen();
    tmux.resize(100, 30);
    EXPECT_TRUE(tmux.waitFor("Unable to save: Enter a non-empty OpenAI key without line breaks.")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Unable to save: ")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Enable API server and web interface")) << tmux.screen();

    // Switched on: the main window grows its button under the master window,
    // which keeps the keys.
    tmux.sendKeys({"Space", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Open Web Interface")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForGone("Enable API server and web interface")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Pricing updates require a preview and confirmation.")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Fetch Pricing Update")) << tmux.screen();
    // Switched off again: the button goes, the master window stays in front.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Enable API server and web interface")) << tmux.screen();
    tmux.sendKeys({"Space", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("Open Web Interface")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Fetch Pricing Update")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Shared API URL Overrides")) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

TEST(ConsoleWindows, WindowsAreCentredAgainWheneverTheTerminalChangesItsSize) {
    ConsoleProgram program({{"b1", R"({"nickname": "b1", "enabled": false})"}}, 120, 40);
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(openNotesList(tmux));
    expectCentred(tmux, "┌ Notes", 120, 40);

    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 24}, {160, 50}, {120, 40}}) {
        tmux.resize(columns, rows);
        // The notes list and the bot window under it are whole and in the
        // middle; the key-help bar stays on the last row.
        const auto settled = [&, columns = columns, rows = rows] {
            const auto screen = tmux.screen();
            const auto lines = linesOf(screen);
            const auto notes = windowAt(screen, "┌ Notes");
            return lines.size() == static_cast<std::size_t>(rows) && lines.back().rfind(keyHelp, 0) == 0 && notes &&
                   notes->corner.column == (static_cast<std::size_t>(columns) - notes->width) / 2 &&
                   windowAt(screen, "┌ b1");
        };
        EXPECT_TRUE(waitFor(settled)) << columns << "x" << rows << "\n" << tmux.screen();
        expectCentred(tmux, "┌ Notes", columns, rows);
    }
    // Still the notes list's keys: its Cancel ends it.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("No notes yet")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

}  // namespace
}  // namespace wrenlow::test
