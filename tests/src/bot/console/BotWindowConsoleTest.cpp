// A bot's status window and notes dialogs in the real program, in tmux.
#include "support/ChildProcess.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/TmuxSession.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

namespace fs = std::filesystem;

// One walk through the console with a single bot: open its window, write a note through the
// dialogs, close everything and quit. The steps build on each other, so a wait is an ASSERT where
// the keys after it would otherwise go to the wrong screen.
TEST(BotWindowConsole, ShowsTheStatusAndSavesANoteFromTheNotesList) {
    ScratchFolder folder;
    fs::create_directories(folder / "cfg");
    writeFile(folder / "cfg" / "wrenlow.json", "{\n  \"openAiKey\": \"sk-stored\"\n}\n");
    // The bot is disabled and names no server, so the console is expected to show it as
    // disconnected both before and after its window was open.
    writeFile(folder / "cfg" / "b1.json", "{\n  \"nickname\": \"b1\",\n  \"enabled\": false\n}\n");
    // The shell prints the exit status right after the program ends, and the sleep keeps the
    // terminal open long enough for that line to be read from the screen.
    TmuxSession tmux(wrenlowBinary().string() + " -f " + (folder / "cfg").string() + " -l " +
                         (folder / "logs").string() + "; echo wrenlow-exit=$?; sleep 60",
                     100, 40);
    ASSERT_TRUE(tmux.waitFor("[DISCONNECTED 0/0/0]")) << tmux.screen();

    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("AI Tokens: 0 | Est. USD: $0 | Unpriced: 0 | Untracked: 0")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("LAUNCHING"));
    EXPECT_TRUE(tmux.waitFor("Joined Channels: 0"));
    EXPECT_TRUE(tmux.waitFor("Messages Handled: 0 / 0"));
    EXPECT_TRUE(tmux.waitFor("Errors: 0"));
    EXPECT_TRUE(tmux.waitFor("Shutdown Bot"));

    // The focus starts on "Channels"; "Notes" is two buttons further.
    tmux.sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("No notes yet")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("(New Note)"));
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("New Note")) << tmux.screen();
    ASSERT_TRUE(tmux.waitFor("File name (after prefix)")) << tmux.screen();
    tmux.type("todo.txt");
    tmux.sendKeys({"Tab"});
    tmux.type("abc");
    // The first Tab went from the file name to the text; this one leaves the text for the button
    // that saves.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitFor("1 note(s) in ")) << tmux.screen();
    // Three letters were typed, but the saved text ends with a newline, which makes four bytes.
    EXPECT_TRUE(tmux.waitFor("4 B")) << tmux.screen();
    EXPECT_EQ(readFile(folder / "logs" / "b1" / "notes" / "todo.txt"), "abc\n");
    EXPECT_NE(readFile(folder / "logs" / "b1" / "tools.log").find("(CONSOLE SAVE NOTE) todo.txt"), std::string::npos);

    // The list's Cancel ends it; then Escape closes the bot window.
    tmux.sendKeys({"Tab", "Enter"});
    // The list has to be gone before Escape is sent, or the key would go to the list instead of
    // the bot window behind it.
    ASSERT_TRUE(tmux.waitForGone("1 note(s) in ")) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("Shutdown Bot")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("[DISCONNECTED 0/0/0]")) << tmux.screen();
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

// "Reconnect" pressed again and again on a connected bot: each press brings
// the bot back into its channel, and the console goes on answering keys.
TEST(BotWindowConsole, ReconnectPressedAgainAndAgainBringsTheBotBackEachTime) {
    IrcServer server;
    IrcPerson bob(server, "bob");
    ASSERT_TRUE(bob.saw("REGISTERED"));
    // A server tells joins only to the members of a channel, so bob must be in #talk before the
    // program starts.
    bob.client->join("#talk");
    ASSERT_TRUE(bob.saw("JOIN #talk bob"));
    auto botJoins = [&] {
        const std::vector<std::string> lines = bob.lines();
        // This counts over all lines bob has received so far; the number is never reset between
        // presses.
        return std::count(lines.begin(), lines.end(), "JOIN #talk b1");
    };
    auto botJoinsReach = [&](long count) {
        return waitFor([&] { return botJoins() >= count; }, std::chrono::seconds(30));
    };

    ScratchFolder folder;
    fs::create_directories(folder / "cfg");
    writeFile(folder / "cfg" / "wrenlow.json", "{\n  \"openAiKey\": \"sk-stored\"\n}\n");
    writeFile(folder / "cfg" / "b1.json", "{\"nickname\": \"b1\", \"server\": \"" + server.host() + "\", \"port\": " +
                                              std::to_string(server.port()) +
                                              ", \"channels\": {\"#talk\": {\"join\": true}}}\n");
    TmuxSession tmux(wrenlowBinary().string() + " -f " + (folder / "cfg").string() + " -l " +
                         (folder / "logs").string() + "; echo wrenlow-exit=$?; sleep 60",
                     100, 40);
    ASSERT_TRUE(tmux.waitFor("[CONNECTED 0/0/0]")) << tmux.screen();
    ASSERT_TRUE(botJoinsReach(1));

    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Shutdown Bot")) << tmux.screen();
    // The focus starts on "Channels"; "Reconnect" is three buttons further.
    tmux.sendKeys({"Tab", "Tab", "Tab"});
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        tmux.sendKeys({"Enter"});
        // The first connection already gave one join, so press 1 waits for 2 joins and press 4 for
        // 5. Waiting here also keeps a press from landing while the previous reconnect is still
        // under way. The focus stays on the button, so Enter alone repeats it.
        ASSERT_TRUE(botJoinsReach(press + 1)) << tmux.screen();
    }

    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("Shutdown Bot")) << tmux.screen();
    // Leaving with status 0 shows that the console still handles keys after four reconnects.
    tmux.sendKeys({"F12"});
    EXPECT_TRUE(tmux.waitFor("wrenlow-exit=0")) << tmux.screen();
}

}  // namespace
}  // namespace wrenlow::test
