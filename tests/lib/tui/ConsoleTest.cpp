// End-to-end checks of lib/tui: the probe program runs a GuiHost in tmux (or
// in an xterm under Xvfb) and writes what happened to a file.
#include "support/ChildProcess.h"
#include "support/TmuxSession.h"
#include "support/VirtualDisplay.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;

// TUI_PROBE is a macro that must expand to a string. The path is used in two ways: as the start of
// a shell command for tmux, and directly as the program for runChild and ChildProcess.
const std::string probe = TUI_PROBE;

// Waits until the probe's record holds the line.
bool recorded(const std::filesystem::path& file, const std::string& line,
              std::chrono::milliseconds deadline = 20s) {
    // The file is checked first because the probe may not have created it yet. The added newline
    // makes the match reach the end of a line, so "chosen 1" is not found in "chosen 12" or in a
    // line still being written. The start of the line is not checked.
    return waitFor([&] { return std::filesystem::exists(file) && readFile(file).find(line + "\n") != std::string::npos; },
                   deadline);
}

// The parts are joined with plain spaces and no quoting, so neither the scenario nor the path may
// hold blanks or shell characters. The result is a shell command: one test appends further
// commands to it.
std::string probeCommand(const std::string& scenario, const std::filesystem::path& record) {
    return probe + " " + scenario + " " + record.string();
}

// The ampersands in the expected texts must appear on the screen as they are, not be taken as
// hotkey marks. Waiting for the dialog comes first, because keys sent before it is drawn could be
// lost.
TEST(Console, MessageDialogTakesItsButtonsButNeverTheHostKeys) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    TmuxSession tmux(probeCommand("message", record));
    ASSERT_TRUE(tmux.waitFor("Fish & chips are tasty")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("PROBE READY & WAITING")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("F2: Record | F12: Quit")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Probe")) << tmux.screen();

    // The host's keys reach the hook while the dialog has the focus; Escape
    // leaves the dialog open.
    tmux.sendKeys({"F2"});
    // Each key is awaited in the record before the next is sent, so a missing line points to the
    // key that failed.
    ASSERT_TRUE(recorded(record, "key F2"));
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(recorded(record, "key Escape"));
    EXPECT_TRUE(tmux.waitFor("Fish & chips are tasty")) << tmux.screen();

    // Modified function keys are not the host's: they go to the dialog.
    tmux.sendKeys({"S-F12"});
    tmux.sendKeys({"C-F2"});
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    // Tab has to move the focus to the No button before Enter presses it, so this answer also
    // shows that the two modified keys before it left the dialog open and its focus in place.
    ASSERT_TRUE(recorded(record, "answer No")) << readFile(record) << tmux.screen();
    ASSERT_TRUE(recorded(record, "ended"));
    // This absence means something only after "ended": Shift-F12 was sent before the Enter that
    // closed the dialog, so a hook call for it would have been recorded by now.
    EXPECT_EQ(readFile(record).find("key F12"), std::string::npos);
}

// Typing 12a34567 leaves 12345: the letter is dropped and input stops after five digits. The
// second field differs between screen and result, showing stars but handing back the real text.
TEST(Console, TextInputKeepsToItsPatternAndMasksSecrets) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    TmuxSession tmux(probeCommand("input", record));
    ASSERT_TRUE(tmux.waitFor("Digits only")) << tmux.screen();
    tmux.type("12a34567");
    ASSERT_TRUE(tmux.waitFor("12345")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    // The brackets make the match exact. The screen check above would also accept 1234567, but
    // "text [12345]" would not.
    ASSERT_TRUE(recorded(record, "text [12345]")) << readFile(record);

    ASSERT_TRUE(tmux.waitFor("Secret")) << tmux.screen();
    tmux.type("abc");
    ASSERT_TRUE(tmux.waitFor("***")) << tmux.screen();
    // Three stars on the screen mean that the three letters have been handled, so an unmasked
    // letter sequence would be visible by now.
    EXPECT_EQ(tmux.screen().find("abc"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(recorded(record, "secret [abc]")) << readFile(record);
    ASSERT_TRUE(recorded(record, "ended"));
}

// Indexes count from zero: one Down from the first item and then Space gives "chosen 1", the
// second item.
TEST(Console, ListSelectShowsSanitisedItemsAndAnswersWithTheIndex) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    TmuxSession tmux(probeCommand("list", record));
    ASSERT_TRUE(tmux.waitFor("(Join A Channel)")) << tmux.screen();
    // The text holds the printable rest of a colour sequence. A raw escape byte would have made
    // the terminal swallow "[31m" as a colour change, so seeing it shows that the byte was
    // removed.
    EXPECT_TRUE(tmux.waitFor("#two[31m")) << tmux.screen();
    tmux.sendKeys({"Down"});
    tmux.sendKeys({"Space"});
    ASSERT_TRUE(recorded(record, "chosen 1")) << readFile(record) << tmux.screen();
    ASSERT_TRUE(recorded(record, "ended"));
}

// The upper window starts in front with its focus on the button that raises the lower one. Tab and
// Enter pairs then walk through the buttons, so this test depends on the tab order in both
// windows.
TEST(Console, OpeningAnOpenWindowBringsItToTheFrontAndClosingItHandsTheKeysBack) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    TmuxSession tmux(probeCommand("stack", record));
    ASSERT_TRUE(tmux.waitFor("Upper button")) << tmux.screen();
    // Plain frames with the title in the top line; no title bar, no menu button.
    EXPECT_TRUE(tmux.waitFor("┌ Upper ─")) << tmux.screen();
    EXPECT_EQ(tmux.screen().find(" - "), std::string::npos) << tmux.screen();
    // The lower window must be hidden at first, otherwise finding its text after Enter would prove
    // nothing.
    EXPECT_EQ(tmux.screen().find("LOWER-WINDOW"), std::string::npos) << tmux.screen();
    // Nor do FINAL CUT's keys for that menu open it.
    tmux.sendKeys({"S-F10", "C-^"});

    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("LOWER-WINDOW")) << tmux.screen();
    // The menu keys were sent before the Enter that raised this window, so they have been handled
    // by now and an opened menu would show.
    EXPECT_EQ(tmux.screen().find("Move/Size"), std::string::npos) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("┌ Lower ─")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(recorded(record, "lower pressed")) << tmux.screen();

    // Closed: the upper window is in front again with its own focus.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("LOWER-WINDOW")) << tmux.screen();
    // One Tab from the button that had the focus before reaches the next one. If the focus had
    // been reset or lost, "upper pressed" would not follow.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(recorded(record, "upper pressed")) << readFile(record) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(recorded(record, "ended"));
}

// The cursor starts behind the existing "first", so typing " line" extends it. Backspace turns
// "second" into "secon", and Enter starts a new line while the area has the focus.
TEST(Console, TextAreaEditsSeveralLines) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    TmuxSession tmux(probeCommand("area", record));
    ASSERT_TRUE(tmux.waitFor("first")) << tmux.screen();
    tmux.type(" line");
    tmux.sendKeys({"Enter"});
    tmux.type("second");
    tmux.sendKeys({"BSpace"});
    tmux.sendKeys({"Enter"});
    tmux.type("third & last");
    tmux.sendKeys({"Enter"});
    tmux.type("fourth");
    // Three rows show at a time: the first line has scrolled away.
    ASSERT_TRUE(tmux.waitFor("fourth")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForGone("first line")) << tmux.screen();
    // Tab leaves the area first; an Enter sent without it would add a fifth line instead of
    // pressing the button.
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    // The record joins the lines with "|", which shows the line breaks and that the line scrolled
    // out of view is still part of the text.
    ASSERT_TRUE(recorded(record, "area [first line|secon|third & last|fourth]")) << readFile(record);
}

TEST(Console, F12FromTheHookEndsTheLoopAndRestoresTheTerminal) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    // The echo prints the probe's exit status on the restored screen, and the sleep keeps the
    // shell and its tmux session alive long enough to read it.
    TmuxSession tmux(probeCommand("keys", record) + "; echo probe-exit=$?; sleep 30");
    ASSERT_TRUE(tmux.waitFor("PROBE READY")) << tmux.screen();
    tmux.sendKeys({"F12"});
    ASSERT_TRUE(recorded(record, "ended")) << readFile(record);
    ASSERT_TRUE(tmux.waitFor("probe-exit=0")) << tmux.screen();
    // Back in the shell's normal screen: the console is gone.
    EXPECT_TRUE(tmux.waitForGone("PROBE READY")) << tmux.screen();
}

// The probe must survive the failed start to write the reason to its record and end with its own
// status 3. If the process were ended inside the start, the record would lack that line.
TEST(Console, WithoutATerminalStartFailsWithAnErrorInsteadOfExiting) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    auto result = runChild(probe, {"keys", record.string()}, folder.path(), {}, 30s);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(readFile(record).find("console error: No terminal"), std::string::npos) << readFile(record);
}

TEST(Console, WindowModeWithoutADisplayFailsLikeAnyConsoleSetUp) {
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    // The empty DISPLAY replaces an inherited one, so the test also works on a desktop, where a
    // real window would open otherwise.
    auto result = runChild(probe, {"keys", record.string(), "--window"}, folder.path(), {{"DISPLAY", ""}}, 30s);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(readFile(record).find("console error: Unable to open the console window: no display"),
              std::string::npos)
        << readFile(record);
}


TEST(Console, WindowModeOpensANamedXtermAndClosingItEndsTheProgram) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    ScratchFolder folder;
    const auto record = folder / "record.txt";
    ChildProcess program(probe, {"keys", record.string(), "--window"}, folder.path(), {{"DISPLAY", display.name()}});
    // The window's id is read from the record once "started" is there, so the probe has to write
    // its "window" line before that one.
    ASSERT_TRUE(recorded(record, "started")) << readFile(record);
    const auto text = readFile(record);
    const auto at = text.find("window ");
    ASSERT_NE(at, std::string::npos) << text;
    // The id starts behind the 7 characters of "window " and runs to the end of the line. For
    // "window 0x200000a" at position 0 the newline is at 16, which gives 16 - 0 - 7 = 9
    // characters.
    const auto windowId = text.substr(at + 7, text.find('\n', at) - at - 7);

    auto info = runChild("/usr/bin/xwininfo", {"-display", display.name(), "-id", windowId}, folder.path(), {}, 20s);
    EXPECT_NE(info.out.find("\"WRENLOW\""), std::string::npos) << info.out << info.err;
    EXPECT_NE(info.out.find("Absolute upper-left X:  40"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Absolute upper-left Y:  40"), std::string::npos) << info.out;

    // xkill cuts the window's connection to the display instead of asking it to close, so the
    // program has to notice the loss by itself and still end with status 0.
    auto kill = runChild("/usr/bin/xkill", {"-display", display.name(), "-id", windowId}, folder.path(), {}, 20s);
    ASSERT_EQ(kill.status, 0) << kill.err;
    auto result = program.wait(20s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(recorded(record, "window closed")) << readFile(record);
}

}  // namespace
}  // namespace wrenlow::test
