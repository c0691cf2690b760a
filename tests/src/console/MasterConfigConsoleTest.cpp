// The master configuration window in the real program, in tmux.
#include "support/ChildProcess.h"
#include "support/TmuxSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

// Drives the built program with keystrokes in tmux and reads the screen back to check the master
// window and its dialogs. After keys that open or close a window, the test waits for text to
// appear or vanish before it goes on, since the next keys act on whichever window then has the
// focus. The settings file starts with a key only, so reading it again near the end shows whether
// the refused dialog wrote anything about a port.
TEST(MasterConfigConsole, WebSettingsRefusalStaysOpenAndUsageTotalsShow) {
    ScratchFolder folder;
    fs::create_directories(folder / "cfg");
    writeFile(folder / "cfg" / "wrenlow.json", "{\n  \"openAiKey\": \"sk-stored\"\n}\n");
    TmuxSession tmux(wrenlowBinary().string() + " -f " + (folder / "cfg").string() + " -l " +
                         (folder / "logs").string() + "; echo wrenlow-exit=$?; sleep 60",
                     100, 40);
    ASSERT_TRUE(tmux.waitFor("Loaded Bots")) << tmux.screen();
    tmux.sendKeys({"F10"});
    ASSERT_TRUE(tmux.waitFor("Master Configuration")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Pricing updates require a preview and confirmation."));
    EXPECT_TRUE(tmux.waitFor("Fetch Pricing Update"));

    // Web Interface Settings: the port box starts at the default; port 0 is refused.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Enable API server and web interface")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("6553")) << tmux.screen();
    // Four backspaces clear the four digits of 6553, so that the typed 0 stands alone; with a 6
    // left in front the box would hold 60, a port in range.
    tmux.sendKeys({"Tab", "BSpace", "BSpace", "BSpace", "BSpace"});
    tmux.type("0");
    tmux.sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("API port must be between 1 and 65535.")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("API port must be between 1 and 65535.")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Enable API server and web interface"));
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("Enable API server and web interface")) << tmux.screen();

    // Usage Totals, four buttons below.
    tmux.sendKeys({"Tab", "Tab", "Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("Historical Usage")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("\"costEstimate\": 0")) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Historical Usage")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("Master Configuration")) << tmux.screen();

    // The file began without apiPort, so its absence shows that neither the refused save nor
    // closing the dialog wrote one.
    EXPECT_EQ(readFile(folder / "cfg" / "wrenlow.json").find("apiPort"), std::string::npos);
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

}  // namespace
}  // namespace wrenlow::test
