// The main window in tmux, over the probe's stand-in for the main object.
#include "support/ChildProcess.h"
#include "support/TmuxSession.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;

// The name goes unquoted into a shell command below, so it must be a path the shell reads as one
// word.
const std::string probe = MAIN_WINDOW_PROBE;

// Totals in which nothing has been spent, which the title shows as "$0 USD". Tests that need
// another title overwrite the file while the probe runs.
const std::string zeroTotals =
    R"({"requests":0,"untrackedRequests":0,"costEstimate":0,"tokensSpent":0,"inputTokensSpent":0,)"
    R"("outputTokensSpent":0,"cachedTokensSpent":0,"unpricedTokensSpent":0,"currency":"USD"})";

// A probe in tmux with its folder of state files.
class MainWindowConsole {
public:
    // The totals file is written before the probe starts, so the first title already has its
    // numbers. The shell then prints the probe's exit status where a test can wait for it, and the
    // sleep keeps the terminal open long enough to read it. The flags are pasted in as they are,
    // so spaces separate them.
    explicit MainWindowConsole(const std::string& flags = "") {
        writeFile(folder_ / "totals.json", zeroTotals);
        tmux_ = std::make_unique<TmuxSession>(probe + " " + folder_.path().string() + " " + flags +
                                              "; echo probe-exit=$?; sleep 60");
    }

    TmuxSession& tmux() { return *tmux_; }
    const ScratchFolder& folder() const { return folder_; }

    // The probe's record of calls, one per line. A missing file means that nothing has been
    // recorded yet and reads as empty text.
    std::string calls() const {
        const auto file = folder_ / "calls.txt";
        return std::filesystem::exists(file) ? readFile(file) : std::string();
    }
    // The newline is part of the search, so a line still being written does not count, and
    // "removeBot alpha" would not match a call for "alpha2".
    bool called(const std::string& line, std::chrono::milliseconds deadline = 20s) const {
        return waitFor([&] { return calls().find(line + "\n") != std::string::npos; }, deadline);
    }
    // Keys are read one at a time; a marker key the probe records shows
    // that every key before it was handled.
    void settle() {
        // Counting first lets a test settle more than once: with one launchBotEditor line already
        // there, the wait ends at the second, not at the old one.
        const auto before = count("launchBotEditor");
        tmux_->sendKeys({"F2"});
        waitFor([&] { return count("launchBotEditor") != before; });
    }

private:
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        const auto text = calls();
        // Each search begins one character past the last match, so that match is not counted
        // again.
        for (auto at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
        return n;
    }

    // Members are destroyed in reverse order, so the tmux session goes before the folder that its
    // probe reads and writes. Keep this declaration first.
    ScratchFolder folder_;
    std::unique_ptr<TmuxSession> tmux_;
};

TEST(MainWindowConsole, ShowsTitleKeyHelpAndBotRows) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("WRENLOW | Total Cost Estimate: $0 USD")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("F2: Launch Bot | F4: Destroy Bot | F10: Master Config | F12: Shutdown"));
    EXPECT_TRUE(tmux.waitFor("Loaded Bots"));
    // The state starts in a fixed column: 15 for the identifier and one space. "alpha" gets ten
    // spaces of padding, while "a_very_long_bot" fills all 15.
    EXPECT_TRUE(tmux.waitFor("alpha           [CONNECTED]")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("beta            [DISCONNECTED]"));
    EXPECT_TRUE(tmux.waitFor("a_very_long_bot [ERROR]"));
    // The rows are already on the screen, so the button's absence is not just a window still being
    // drawn. No api-running file exists in this folder.
    EXPECT_EQ(tmux.screen().find("Open Web Interface"), std::string::npos);

    // The title follows the usage totals.
    writeFile(console.folder() / "totals.json",
              R"({"costEstimate":0.0000005,"untrackedRequests":1,"unpricedTokensSpent":0})");
    // No key is pressed, so the window has to pick up the new file by itself. The cost 0.0000005
    // appears as 5E-7, the one untracked request adds "(incomplete)", and USD is shown although
    // this file names no currency.
    EXPECT_TRUE(tmux.waitFor("WRENLOW | Total Cost Estimate: $5E-7 USD (incomplete)")) << tmux.screen();
}

TEST(MainWindowConsole, DeleteDialogRemovesOnlyOnTheExactIdentifier) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("alpha           [CONNECTED]")) << tmux.screen();
    tmux.sendKeys({"F4"});
    ASSERT_TRUE(tmux.waitFor("Enter Bot Identifier to Delete: alpha")) << tmux.screen();
    // Escape is the main window's key; the dialog stays.
    tmux.sendKeys({"Escape"});
    // Differs from the identifier only in the case of its first letter.
    tmux.type("Alpha");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Enter Bot Identifier to Delete")) << tmux.screen();
    // The dialog closes on a wrong identifier too, so its going proves nothing. Only after the
    // marker key can a missing removeBot line be taken as a refusal.
    console.settle();
    EXPECT_EQ(console.calls().find("removeBot"), std::string::npos) << console.calls();

    tmux.sendKeys({"F4"});
    ASSERT_TRUE(tmux.waitFor("Enter Bot Identifier to Delete: alpha")) << tmux.screen();
    tmux.type("alpha");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(console.called("removeBot alpha")) << console.calls();
    // The text includes the state column, so this waits for the bot's row to go and cannot match
    // the name in the dialog.
    EXPECT_TRUE(tmux.waitForGone("alpha           [CONNECTED]")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("beta            [DISCONNECTED]")) << tmux.screen();
}

TEST(MainWindowConsole, F4WithoutBotsDoesNothing) {
    MainWindowConsole console("--no-bots");
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    tmux.sendKeys({"F4"});
    // Nothing visible is expected from F4, so there is nothing to wait for. The marker key shows
    // that it was handled before the screen is checked.
    console.settle();
    EXPECT_EQ(tmux.screen().find("Enter Bot Identifier"), std::string::npos) << tmux.screen();
    EXPECT_TRUE(tmux.alive());
    // The probe records logged errors as lines starting with "log ", so this also rules out an
    // error that was caught and logged.
    EXPECT_EQ(console.calls().find("log "), std::string::npos) << console.calls();
}

TEST(MainWindowConsole, EnterOpensTheBotWindowAndEscapeClosesIt) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("beta            [DISCONNECTED]")) << tmux.screen();
    // The selection starts on the first row, alpha, and one step down reaches beta.
    tmux.sendKeys({"Down"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(console.called("openBotWindow beta")) << console.calls();
    ASSERT_TRUE(tmux.waitFor("Status of beta")) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("Status of beta")) << tmux.screen();
    // The selection outlives the bot's window: Space below opens beta again without another Down.
    EXPECT_TRUE(tmux.waitFor("beta            [DISCONNECTED]"));
    // Space opens it as well.
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(tmux.waitFor("Status of beta")) << tmux.screen();
}

TEST(MainWindowConsole, FunctionKeysCallTheScreensAndModifiedOnesDoNot) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    // The modified keys go first. Once F10's call is recorded, they have been read as well, and
    // the check for shutdown at the end means something.
    tmux.sendKeys({"S-F12"});
    tmux.sendKeys({"C-F2"});
    tmux.sendKeys({"F10"});
    ASSERT_TRUE(console.called("showMasterConfig")) << console.calls();
    console.settle();
    ASSERT_TRUE(console.called("launchBotEditor"));
    EXPECT_TRUE(tmux.alive());
    EXPECT_EQ(console.calls().find("shutdown"), std::string::npos) << console.calls();
}

TEST(MainWindowConsole, FailedShutdownSaveIsShownAndTheConsoleGoesOn) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    // An empty file works as a switch: saving fails while it exists and succeeds again once it is
    // removed.
    writeFile(console.folder() / "save-fails", "");
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(tmux.waitFor("Unable to save bot configuration")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Permission denied")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Unable to save bot configuration")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("alpha           [CONNECTED]"));

    std::filesystem::remove(console.folder() / "save-fails");
    // The second F12 has to save and leave, which shows that the failed attempt left the console
    // fit to shut down.
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(console.called("shutdown")) << console.calls();
    // Printed by the shell after the probe has ended, so it proves a normal exit and not just a
    // recorded call.
    EXPECT_TRUE(tmux.waitFor("probe-exit=0")) << tmux.screen();
}

TEST(MainWindowConsole, KeyDialogIsMaskedAndShowsTheRefusal) {
    MainWindowConsole console("--ask-key");
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("Enter a replacement key. Cancel keeps the saved key.")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Edit OpenAI Key"));
    tmux.sendKeys({"Escape"});
    // Two spaces are input, but blank input, and are refused just as a missing key would be.
    tmux.type("  ");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Unable to save: Enter an OpenAI key.")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("OpenAI Key"));
    EXPECT_TRUE(console.called("log wrenlow::UserError: Enter an OpenAI key.")) << console.calls();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Unable to save")) << tmux.screen();
    // The refused text must not reach the main object. The refusal is already logged and dismissed
    // by now, so the key would have been recorded before this.
    EXPECT_EQ(console.calls().find("updateOpenAiKey"), std::string::npos);
}

TEST(MainWindowConsole, KeyDialogSavesWhatWasTyped) {
    MainWindowConsole console("--ask-key");
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("Edit OpenAI Key")) << tmux.screen();
    tmux.type("sk-secret");
    // One asterisk for each of the nine characters of "sk-secret". Waiting for all nine means the
    // whole key has been drawn before the screen is searched for its plain text.
    ASSERT_TRUE(tmux.waitFor("*********")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("sk-secret"), std::string::npos);
    tmux.sendKeys({"Enter"});
    EXPECT_TRUE(console.called("updateOpenAiKey sk-secret")) << console.calls();
}

TEST(MainWindowConsole, WebInterfaceButtonFollowsTheServer) {
    MainWindowConsole console;
    auto& tmux = console.tmux();
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    writeFile(console.folder() / "api-running", "");
    ASSERT_TRUE(tmux.waitFor("Open Web Interface")) << tmux.screen();
    // Moves the focus from the bot list to the button. Without it, Enter would open the selected
    // bot's window.
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(console.called("openWebInterface")) << console.calls() << tmux.screen();
    std::filesystem::remove(console.folder() / "api-running");
    // The button also goes without a key press, once the file that stands for the running server
    // is removed.
    EXPECT_TRUE(tmux.waitForGone("Open Web Interface")) << tmux.screen();
}

}  // namespace
}  // namespace wrenlow::test
