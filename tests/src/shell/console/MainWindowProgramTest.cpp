// The real program's console: start-up, the key dialog, F12, window mode.
#include "support/ChildProcess.h"
#include "support/TmuxSession.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both folders lie inside the scratch folder, and neither is created here. Extra arguments follow
// the logs path directly, so they must begin with a space. As with the probe, the shell prints the
// exit status and then sleeps to keep the screen readable.
std::string programCommand(const ScratchFolder& folder, const std::string& extra = "") {
    return wrenlowBinary().string() + " -f " + (folder / "cfg").string() + " -l " + (folder / "logs").string() +
           extra + "; echo wrenlow-exit=$?; sleep 60";
}

// With a key already stored, start-up goes to the main window without the key dialog, which would
// otherwise take the test's keys.
void storeKey(const ScratchFolder& folder) {
    fs::create_directories(folder / "cfg");
    writeFile(folder / "cfg" / "wrenlow.json", "{\n  \"openAiKey\": \"sk-stored\"\n}\n");
}

TEST(MainWindowProgram, AsksForTheMissingKeyAndF12SavesIt) {
    ScratchFolder folder;
    TmuxSession tmux(programCommand(folder));
    ASSERT_TRUE(tmux.waitFor("Edit OpenAI Key")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("WRENLOW | Total Cost Estimate: $0 USD")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("F2: Launch Bot | F4: Destroy Bot | F10: Master Config | F12: Shutdown"));
    tmux.type("sk-typed-key");
    tmux.sendKeys({"Enter"});
    // F12 belongs to the main window, so the dialog must be gone before it is pressed.
    ASSERT_TRUE(tmux.waitForGone("Edit OpenAI Key")) << tmux.screen();
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
    // The file is read only after the exit status has appeared, when the program can no longer be
    // writing it.
    EXPECT_NE(readFile(folder / "cfg" / "wrenlow.json").find("\"openAiKey\": \"sk-typed-key\""), std::string::npos)
        << readFile(folder / "cfg" / "wrenlow.json");
}

TEST(MainWindowProgram, F12WhenTheSettingsCannotBeSavedKeepsRunning) {
    ScratchFolder folder;
    storeKey(folder);
    TmuxSession tmux(programCommand(folder));
    // The settings must have been loaded before their folder is swapped, or the test would
    // exercise a failed start instead of a failed save.
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    // A file where the settings folder must be: every write fails (permissions
    // do not stop root).
    const auto settings = folder / "cfg";
    // Renamed rather than deleted, so that the same settings can be put back for the second F12.
    fs::rename(settings, folder / "cfg.saved");
    writeFile(settings, "not a folder");
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(tmux.waitFor("Unable to save bot configuration")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Unable to save bot configuration")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();

    fs::remove(settings);
    fs::rename(folder / "cfg.saved", settings);
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

TEST(MainWindowProgram, StandardErrorGoesToTheLogsFolderWhileTheConsoleHasTheTerminal) {
    // A port held here: the web server's start, after the console's, fails
    // and prints its report to standard error.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound on all interfaces, the same address the server asks for, so the two collide. The port
    // stays zero from the initialiser, which lets the system pick a free one.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof address;
    // Only now is the chosen port known. The call overwrites the address, and the port has to be
    // turned from network byte order before it is printed.
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto port = std::to_string(ntohs(address.sin_port));

    ScratchFolder folder;
    fs::create_directories(folder / "cfg");
    // The text is split around the port so that it becomes a bare JSON number: port 40123 gives
    // "apiPort": 40123.
    writeFile(folder / "cfg" / "wrenlow.json", R"({"openAiKey": "sk-stored", "apiServer": true, "apiPort": )" + port +
                                                   R"(, "apiPassword": "pw"})");
    TmuxSession tmux(programCommand(folder));
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    const auto log = folder / "logs" / "stderr.log";
    const std::string report = "Failed to bind to 0.0.0.0:" + port;
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The log may not exist yet or may hold only part of the report, so both cases count as not
    // ready until the deadline.
    while ((!fs::exists(log) || readFile(log).find(report) == std::string::npos) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    // A missing file yields npos and fails here like a missing report, instead of failing while
    // being read.
    EXPECT_NE(fs::exists(log) ? readFile(log).find(report) : std::string::npos, std::string::npos);
    EXPECT_EQ(tmux.screen().find(report), std::string::npos) << tmux.screen();
    // The comparison is exact: the owner may read and write, and group and others get nothing. The
    // mask leaves out the set-id and sticky bits.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The web server's failed start does not end the program, which still shuts down with status
    // zero.
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
    ::close(held);
}

// The window's id, from the display's list of top-level windows.
std::string findWindow(const std::string& display, const std::string& title, const fs::path& folder) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        auto tree = runChild("/usr/bin/xwininfo", {"-display", display, "-root", "-tree"}, folder, {}, 20s);
        // The quotes make the whole title match, so a window whose title merely contains the word
        // is passed over.
        const auto at = tree.out.find("\"" + title + "\"");
        if (at != std::string::npos) {
            // If the match is on the first line, rfind returns npos, and adding one wraps it to 0,
            // the start of the text.
            const auto lineStart = tree.out.rfind('\n', at) + 1;
            // Takes the line from its start to the first space after the number, then drops the
            // indentation: a line such as "     0x200007 "WRENLOW": ..." gives "0x200007".
            const auto id = tree.out.substr(lineStart, tree.out.find(' ', tree.out.find("0x", lineStart)) - lineStart);
            return id.substr(id.find("0x"));
        }
        std::this_thread::sleep_for(100ms);
    }
    // No window appeared in time. The caller must check for the empty id before passing it on.
    return {};
}

// Whether the program running in this folder draws on a terminal of its own
// yet (its standard input, /dev/null at first, becomes the xterm's terminal
// once the window has taken it).
bool windowTaken(const fs::path& folder) {
    return waitFor([&] {
        for (const auto& process : fs::directory_iterator("/proc")) {
            std::error_code error;
            // Entries that are not processes, and processes that end during the scan, give an
            // error and are skipped. The link holds a resolved path, so the folder passed in must
            // be canonical or nothing will match.
            if (fs::read_symlink(process.path() / "cwd", error) != folder || error) continue;
            // Other programs started in the same folder, such as a terminal, must not be taken for
            // the program itself.
            if (fs::read_symlink(process.path() / "exe", error) != fs::canonical(wrenlowBinary()) || error) continue;
            const auto input = fs::read_symlink(process.path() / "fd" / "0", error).string();
            if (!error && input.rfind("/dev/pts/", 0) == 0) return true;
        }
        return false;
    });
}

TEST(MainWindowProgram, WindowModeEndsWithStatusZeroWhenTheWindowIsClosed) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    ScratchFolder folder;
    storeKey(folder);
    // Kept to compare byte for byte after the exit.
    const auto before = readFile(folder / "cfg" / "wrenlow.json");
    // The working folder matters: windowTaken finds the process by it.
    ChildProcess program(wrenlowBinary(),
                         {"-f", (folder / "cfg").string(), "-l", (folder / "logs").string(), "-g"},
                         folder.path(), {{"DISPLAY", display.name()}});
    const auto window = findWindow(display.name(), "WRENLOW", folder.path());
    ASSERT_FALSE(window.empty());
    // Having a window is not enough. Closing it before the program has moved to the new terminal
    // would test start-up rather than the running window.
    ASSERT_TRUE(windowTaken(fs::canonical(folder.path())));
    auto info = runChild("/usr/bin/xwininfo", {"-display", display.name(), "-id", window}, folder.path(), {}, 20s);
    EXPECT_NE(info.out.find("Absolute upper-left X:  40"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Absolute upper-left Y:  40"), std::string::npos) << info.out;
    // The program's own icon: 32 by 32 pixels, among them its opaque brand green (0, 228, 119).
    auto icon = runChild("/usr/bin/xprop", {"-display", display.name(), "-id", window, "-f", "_NET_WM_ICON", "32c",
                                            "_NET_WM_ICON"},
                         folder.path(), {}, 20s);
    // The property starts with the width and height, followed by one number for each pixel.
    EXPECT_NE(icon.out.find("_NET_WM_ICON(CARDINAL) = 32, 32, "), std::string::npos) << icon.out;
    // A pixel packs alpha, red, green and blue into one number: FF, 00, E4 (228) and 77 (119) make
    // 4278248567 in decimal, the form asked for with "32c". The commas on both sides keep it from
    // matching part of a longer number.
    EXPECT_NE(icon.out.find(", " + std::to_string(0xFF00E477u) + ","), std::string::npos) << icon.out.substr(0, 200);

    // This cuts the window's connection to the display instead of asking it to close, so the
    // program has to notice the loss and end by itself.
    auto kill = runChild("/usr/bin/xkill", {"-display", display.name(), "-id", window}, folder.path(), {}, 20s);
    ASSERT_EQ(kill.status, 0) << kill.err;
    auto result = program.wait(30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    // Closing the window saves nothing: "-g" would have reached the file.
    EXPECT_EQ(readFile(folder / "cfg" / "wrenlow.json"), before);
}

}  // namespace
}  // namespace wrenlow::test
