// The bot editor in the real program's console, driven by keys in tmux.
#include "support/ChildProcess.h"
#include "support/FakeProvider.h"
#include "support/TmuxSession.h"
#include "support/WaitFor.h"

#include "json/Value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program over a settings folder holding the key (and the fake provider's
// models address) plus the given bot files.
class EditorProgram {
public:
    explicit EditorProgram(const std::string& modelsUrl,
                           const std::vector<std::pair<std::string, std::string>>& bots = {}) {
        // The folder and its files must be complete before the session starts, since the program
        // reads them when it comes up.
        fs::create_directories(folder_ / "cfg");
        writeFile(folder_ / "cfg" / "wrenlow.json",
                  "{\"openAiKey\": \"sk-stored\", \"modelsApiUrl\": \"" + modelsUrl + "\"}\n");
        for (const auto& [id, text] : bots) writeFile(folder_ / "cfg" / (id + ".json"), text);
        // The echo and the sleep keep the terminal open for a minute after the program ends, so
        // its exit status can still be read from the screen a failed wait prints.
        tmux_ = std::make_unique<TmuxSession>(wrenlowBinary().string() + " -f " + (folder_ / "cfg").string() +
                                              " -l " + (folder_ / "logs").string() +
                                              "; echo wrenlow-exit=$?; sleep 60");
    }
    TmuxSession& tmux() { return *tmux_; }
    json::Value botFile(const std::string& id) const {
        // Reads the file afresh on each call, so it can be polled until a save shows.
        return json::Value::parse(readFile(folder_ / "cfg" / (id + ".json")));
    }
    bool hasBotFile(const std::string& id) const { return fs::exists(folder_ / "cfg" / (id + ".json")); }
    bool waitForFile(const std::string& id) const {
        return waitFor([&] { return fs::exists(folder_ / "cfg" / (id + ".json")); });
    }
    std::string exceptions() const {
        // No log file counts as no exceptions: the result is then empty.
        const auto file = folder_ / "logs" / "exceptions.log";
        return fs::exists(file) ? readFile(file) : std::string();
    }
    // F2 and the identifier: the editor in launch mode.
    void launch(const std::string& id) {
        // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test too.
        ASSERT_TRUE(tmux_->waitFor("Loaded Bots")) << tmux_->screen();
        tmux_->sendKeys({"F2"});
        // Keys go to whatever has the focus, so the box must be on the screen before the
        // identifier is typed. The same holds for the waits between keys throughout these tests.
        ASSERT_TRUE(tmux_->waitFor("Bot identifier (also used for its configuration filename)")) << tmux_->screen();
        tmux_->type(id);
        tmux_->sendKeys({"Enter"});
        ASSERT_TRUE(tmux_->waitFor("Launch " + id)) << tmux_->screen();
    }
    // A disconnected bot's window, its Edit Bot button: the editor in edit mode.
    void edit() {
        // Needs a bot that stays disconnected, so the tests that come this way store "enabled"
        // false.
        ASSERT_TRUE(tmux_->waitFor("[DISCONNECTED")) << tmux_->screen();
        tmux_->sendKeys({"Enter"});
        ASSERT_TRUE(tmux_->waitFor("Shutdown Bot")) << tmux_->screen();
        // The Edit Bot button is one Tab from where the window's focus starts.
        tmux_->sendKeys({"Tab", "Enter"});
        ASSERT_TRUE(tmux_->waitFor("Edit sections, then Save. Cancel discards all changes.")) << tmux_->screen();
    }
    // Presses a key a number of times, one after the other.
    void press(const std::string& key, int times) {
        for (int i = 0; i < times; ++i) tmux_->sendKeys({key});
    }

private:
    ScratchFolder folder_;
    // Declared after folder_, so the session is destroyed before the folder its program works in.
    std::unique_ptr<TmuxSession> tmux_;
};

TEST(BotEditorProgram, F2LaunchesABotWithAModelPickedFromTheList) {
    FakeProvider provider;
    // Given with "o3" first on purpose: the test later takes the first row of the picker and
    // expects "gpt-4o".
    provider.setModels({"o3", "gpt-4o"});
    EditorProgram program(provider.modelsUrl());
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(program.launch("alpha"));
    ASSERT_TRUE(tmux.waitFor("Edit sections, then Save. Cancel discards all changes.")) << tmux.screen();
    // The reconnect choice belongs to edit mode; the next test sees it there.
    EXPECT_EQ(tmux.screen().find("Reconnect after saving"), std::string::npos);

    // Launch before a model is chosen is refused and keeps the editor.
    program.press("Tab", 9);
    // Counting the Model / Prompt button as 0, nine Tabs reach the Launch button at 9.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Unable to save: Select a model.")) << tmux.screen();
    // Closes the message; the editor underneath keeps its focus on Launch.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Unable to save")) << tmux.screen();
    // The refusal is shown to the user and also written to the exception log.
    EXPECT_NE(program.exceptions().find("Select a model."), std::string::npos);

    // Model / Prompt: load the list, take the first model.
    program.press("BTab", 9);
    // Nine steps back undo the nine forward, so this opens Model / Prompt.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Model ID (select below or enter explicitly)")) << tmux.screen();
    // From the model field to the button that loads the list.
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Select Model")) << tmux.screen();
    // The picker opens before its list has arrived; choosing earlier would find no model to take.
    ASSERT_TRUE(tmux.waitFor("Models loaded.")) << tmux.screen();
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Select Model")) << tmux.screen();
    ASSERT_TRUE(tmux.waitFor("gpt-4o")) << tmux.screen();
    // Back on the load button: the prompt, then Done.
    tmux.sendKeys({"Tab"});
    tmux.type("Be brief.");
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Model ID (select below")) << tmux.screen();

    // IRC Connection: the server, then Done (the last widget, one step back).
    tmux.sendKeys({"Tab"});
    // One Tab from Model / Prompt, button 0, leads to IRC Connection, button 1.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Blank USER / real name uses nickname")) << tmux.screen();
    // The labels tell whether a secret is stored, not what it is.
    EXPECT_TRUE(tmux.waitFor("password (none)")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("operatorPassword (none)")) << tmux.screen();
    // The section opens with the focus in the server box, so no Tab is needed first.
    tmux.type("127.0.0.1");
    // Stepping back from the first widget wraps round to the last one, Done.
    tmux.sendKeys({"BTab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Blank USER / real name uses nickname")) << tmux.screen();

    // Closing the section returns the focus to button 1, so eight Tabs reach Launch at 9.
    program.press("Tab", 8);
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Launch alpha")) << tmux.screen();
    ASSERT_TRUE(program.waitForFile("alpha"));
    EXPECT_TRUE(tmux.waitFor("alpha           [")) << tmux.screen();
    const auto stored = program.botFile("alpha");
    EXPECT_EQ(stored.getString("model"), "gpt-4o");
    EXPECT_EQ(stored.getString("systemPreamble"), "Be brief.");
    EXPECT_EQ(stored.getString("server"), "127.0.0.1");
    // Not typed anywhere in this test: the nickname is taken from the identifier, and the context
    // depth below is likewise filled in.
    EXPECT_EQ(stored.getString("nickname"), "alpha");
    EXPECT_EQ(stored.getLong("contextDepth"), 15);
    // A secret box left blank stores no key, not even an empty one.
    EXPECT_FALSE(stored.has("password"));
}

TEST(BotEditorProgram, BotWithoutServerOpensTheEditorForIt) {
    FakeProvider provider;
    // The file names no server, and that alone opens the editor: the test sends no key before it
    // appears.
    EditorProgram program(provider.modelsUrl(), {{"beta", R"({"nickname": "beta", "password": "pw"})"}});
    auto& tmux = program.tmux();
    ASSERT_TRUE(tmux.waitFor("Edit beta")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Reconnect after saving")) << tmux.screen();

    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    // The stored password turns the label to "(saved)", while the operator password, absent from
    // the file, still reads "(none)".
    ASSERT_TRUE(tmux.waitFor("password (saved)")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("operatorPassword (none)")) << tmux.screen();
    tmux.type("127.0.0.1");
    tmux.sendKeys({"BTab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("password (saved)")) << tmux.screen();

    // Cancel with a change asks first; No keeps the editor.
    program.press("Tab", 10);
    // From button 1, ten Tabs lead to Cancel at 11. The reconnect choice adds a stop in edit mode,
    // so Save sits at 10 where Launch was at 9.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Discard unsaved bot settings?")) << tmux.screen();
    // The question opens on its confirming answer; one Tab moves to No.
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Discard unsaved bot settings?")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Edit beta")) << tmux.screen();

    // Save, the button before Cancel.
    tmux.sendKeys({"BTab"});
    // The focus came back to Cancel after the question, so one step back is Save.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Edit beta")) << tmux.screen();
    // The file existed from the start, so its presence proves nothing; the wait is for the new
    // key. If it runs out, the checks below report it.
    waitFor([&] { return program.botFile("beta").has("server"); });
    const auto stored = program.botFile("beta");
    EXPECT_EQ(stored.optString("server"), "127.0.0.1");
    // A blank secret box keeps the saved secret.
    EXPECT_EQ(stored.optString("password"), "pw");
    // The file had no model. The editor filled in the default, so saving passes without a choice,
    // unlike launching a new bot.
    EXPECT_EQ(stored.optString("model"), "gpt-3.5-turbo");
}

TEST(BotEditorProgram, MultiLineBoxesOpenAtTheirFirstLineAndTypingGoesWhereTheCursorShows) {
    FakeProvider provider;
    // With a server set the editor does not open by itself, and with "enabled" false the bot stays
    // disconnected, as edit() requires.
    EditorProgram program(provider.modelsUrl(),
                          {{"b1", R"({"nickname": "b1", "server": "127.0.0.1", "enabled": false,
                                      "systemPreamble": "First rule.\nSecond rule.\nThird rule.",
                                      "ignore": ["alice", "bob"]})"}});
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(program.edit());

    // Model / Prompt: the whole prompt shows; what is typed lands before its first line.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("System prompt")) << tmux.screen();
    ASSERT_TRUE(tmux.waitFor("First rule.")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Third rule.")) << tmux.screen();
    program.press("Tab", 2);
    tmux.type("New: ");
    // The typed text stands in front of "First rule.", so the cursor was at the start of the box
    // and not at the end of its text.
    ASSERT_TRUE(tmux.waitFor("New: First rule.")) << tmux.screen();
    // In a multi-line box Tab moves on instead of being typed; the next widget is Done.
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("System prompt")) << tmux.screen();
    // Reopened, it shows what was typed.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("New: First rule.")) << tmux.screen();
    // Load button, prompt, Done: three stops from the model field, where the section opens.
    // Nothing is typed this time, so the prompt stays as it is.
    program.press("Tab", 3);
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("System prompt")) << tmux.screen();

    // Edit ignore, four buttons on: the first name shows, typing goes before it.
    program.press("Tab", 4);
    // Four Tabs from button 0, as closing the section left the focus on Model / Prompt.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("One nickname per line")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("alice")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("bob")) << tmux.screen();
    tmux.type("carol ");
    // The space typed after "carol" puts two names on one line, which matters for the list checked
    // at the end.
    ASSERT_TRUE(tmux.waitFor("carol alice")) << tmux.screen();
    tmux.sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux.waitForGone("One nickname per line")) << tmux.screen();

    // Save, six buttons on from Edit ignore.
    program.press("Tab", 6);
    // From button 4, six more Tabs give 10, the place of Save in edit mode.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Edit sections, then Save.")) << tmux.screen();
    const auto end = std::chrono::steady_clock::now() + 20s;
    // The old file can still be there when the window closes, so its content is polled until the
    // prompt begins with "New", for 20 seconds at most.
    while (program.botFile("b1").optString("systemPreamble").rfind("New", 0) != 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const auto stored = program.botFile("b1");
    EXPECT_EQ(stored.optString("systemPreamble"), "New: First rule.\nSecond rule.\nThird rule.");
    // The line "carol alice" is split at the space into two names, and the order of the box is
    // kept.
    EXPECT_EQ(stored.get("ignore"), json::Value::parse(R"(["carol", "alice", "bob"])"));
}

TEST(BotEditorProgram, RemovingTheBotClosesItsEditorAndItsSections) {
    FakeProvider provider;
    EditorProgram program(provider.modelsUrl(),
                          {{"b1", R"({"nickname": "b1", "server": "127.0.0.1", "enabled": false})"}});
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(program.edit());
    // Now three windows lie on top of each other: the bot's own, its editor and the open section.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("System prompt")) << tmux.screen();

    // F4 works from inside the section, although the focus is in one of its fields.
    tmux.sendKeys({"F4"});
    ASSERT_TRUE(tmux.waitFor("Enter Bot Identifier to Delete: b1")) << tmux.screen();
    // Deleting asks for the identifier to be typed out before Enter is accepted.
    tmux.type("b1");
    tmux.sendKeys({"Enter"});
    // The section, the editor and the bot's window must all go, since they belong to a bot that no
    // longer exists.
    ASSERT_TRUE(tmux.waitForGone("System prompt")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForGone("Edit sections, then Save.")) << tmux.screen();
    ASSERT_TRUE(tmux.waitForGone("Shutdown Bot")) << tmux.screen();
    EXPECT_TRUE(tmux.waitForGone("[DISCONNECTED")) << tmux.screen();
    EXPECT_FALSE(program.hasBotFile("b1"));
    // The main window has the keys.
    tmux.sendKeys({"F2"});
    // The prompt appears only if the focus returned to the main window and not to one that was
    // closed.
    EXPECT_TRUE(tmux.waitFor("Bot identifier (also used for its configuration filename)")) << tmux.screen();
}

TEST(BotEditorProgram, ModelLoadFailureWrapsInTheSection) {
    FakeProvider provider;
    // Stands in for the model list, so the program's own loading request gets the error.
    provider.setModelsResponse(FakeReply::httpError(500, "models are down").toHttp("", 1));
    EditorProgram program(provider.modelsUrl());
    auto& tmux = program.tmux();
    ASSERT_NO_FATAL_FAILURE(program.launch("gamma"));
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitFor("Model ID (select below or enter explicitly)")) << tmux.screen();
    tmux.sendKeys({"Tab"});
    tmux.sendKeys({"Enter"});
    // The whole report shows, the address on a row of its own, and the
    // section grows around it.
    ASSERT_TRUE(tmux.waitFor("Unable to load models: Server returned HTTP response code: 500")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor(provider.modelsUrl())) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("System prompt")) << tmux.screen();
    EXPECT_TRUE(tmux.waitFor("Done")) << tmux.screen();
    // Still the section's keys: the prompt, then Done closes it.
    program.press("Tab", 2);
    // Two Tabs from the load button, the same as without a failure: the report adds no stop of its
    // own.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForGone("Model ID (select below")) << tmux.screen();
    // The failed load leaves the editor open and usable.
    EXPECT_TRUE(tmux.waitFor("Launch gamma")) << tmux.screen();
}

}  // namespace
}  // namespace wrenlow::test
