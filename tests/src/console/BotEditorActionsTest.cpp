// Save and Cancel of the editor's main window, and the launch flow around it.
#include "bot/Wrenlow.h"
#include "console/BotEditorActions.h"
#include "console/BotEditorFlows.h"
#include "console/TerminalBotEditor.h"
#include "shell/BotEditorOptions.h"
#include "shell/Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wrenlow {
namespace {

// The main window as Save and Cancel see it, over a real editor.
class FakeWindow final : public EditorWindowControl {
public:
    explicit FakeWindow(std::shared_ptr<TerminalBotEditor> editor) : editor(std::move(editor)) {}

    // Reads the live editor, so a value a test puts into a text box is part of the next change
    // set.
    json::Value collectState() override { return editor->state(); }
    bool hasUnsavedChanges() override { return editor->hasUnsavedChanges(); }
    // Only sets a flag. The editor stays readable afterwards, which lets a test compare it with
    // what was saved.
    void closeWindow() override { closed = true; }
    // Title and text are joined, so one expected string checks both: "Bot settings" and "Unable to
    // save: Select a model." become "Bot settings: Unable to save: Select a model."
    void showMessage(const std::string& title, const std::string& text) override {
        messages.push_back(title + ": " + text);
    }
    // The question goes into the same list as plain messages. The answer is No until a test sets
    // it, so a cancel over changes keeps the window open by default.
    bool confirm(const std::string& title, const std::string& text) override {
        messages.push_back(title + ": " + text);
        return answer;
    }
    void log(std::exception_ptr failure) override { logged.push_back(exceptionReport(failure)); }

    std::shared_ptr<TerminalBotEditor> editor;
    bool closed = false;
    bool answer = false;
    std::vector<std::string> messages;
    std::vector<std::string> logged;
};

// Launch mode over the defaults for a new bot. The model box starts blank, so a save is refused
// until a test fills it in.
std::shared_ptr<TerminalBotEditor> launchEditor() {
    return std::make_shared<TerminalBotEditor>(BotEditorOptions::defaults("alpha", true), "", "", true);
}

// The bot's own check in place of a stub, so the refusal texts expected below are the ones it
// really gives.
const BotEditorActions::Validate validate = &Wrenlow::validateEditorUpdate;

// The blank model stops the save before the action runs, hence the count of 0. The refusal must
// appear twice: as a message to the user and in the log.
TEST(BotEditorActions, SaveRefusedByTheValidationKeepsTheWindowOpen) {
    FakeWindow window(launchEditor());
    int saved = 0;
    BotEditorActions::save(window, validate, [&](const json::Value&) { ++saved; });
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(window.closed);
    EXPECT_EQ(window.messages, std::vector<std::string>{"Bot settings: Unable to save: Select a model."});
    ASSERT_EQ(window.logged.size(), 1u);
    EXPECT_NE(window.logged[0].find("Select a model."), std::string::npos);
}

// The check accepts the padded server and port without altering what the action gets.
TEST(BotEditorActions, SaveHandsOnTheChangeSetAsCollected) {
    FakeWindow window(launchEditor());
    window.editor->textBox("model").setValue("gpt-4o");
    window.editor->textBox("server").setValue(" irc.example.net ");
    window.editor->textBox("port").setValue(" 6697 ");
    json::Value received;
    BotEditorActions::save(window, validate, [&](const json::Value& changeSet) { received = changeSet; });
    EXPECT_TRUE(window.closed);
    EXPECT_TRUE(window.messages.empty());
    // Not the normalised copy: "preamble" is still there, blanks kept.
    EXPECT_EQ(received, window.editor->state());
    EXPECT_EQ(received.getString("server"), " irc.example.net ");
    EXPECT_TRUE(received.has("preamble"));
}

// An error from the action is handled like a refused check: same message prefix, window left open.
// The window must not close before the action has returned, or there would be nothing left to
// retry from.
TEST(BotEditorActions, FailingSaveActionIsReportedAndCanBeRetried) {
    FakeWindow window(launchEditor());
    window.editor->textBox("model").setValue("gpt-4o");
    window.editor->textBox("server").setValue("irc.example.net");
    bool refuse = true;
    auto saveAction = [&](const json::Value&) {
        if (refuse) throw UserError("Bot already exists: alpha");
    };
    BotEditorActions::save(window, validate, saveAction);
    EXPECT_FALSE(window.closed);
    EXPECT_EQ(window.messages, std::vector<std::string>{"Bot settings: Unable to save: Bot already exists: alpha"});
    refuse = false;
    BotEditorActions::save(window, validate, saveAction);
    EXPECT_TRUE(window.closed);
}

// Three outcomes: nothing changed closes without a question, a change answered No keeps the window
// and the text, the same change answered Yes closes.
TEST(BotEditorActions, CancelAsksOnlyWhenSomethingChanged) {
    FakeWindow untouched(launchEditor());
    BotEditorActions::cancel(untouched);
    EXPECT_TRUE(untouched.closed);
    EXPECT_TRUE(untouched.messages.empty());

    FakeWindow changed(launchEditor());
    changed.editor->textBox("password").setValue("x");
    BotEditorActions::cancel(changed);
    EXPECT_FALSE(changed.closed);
    EXPECT_EQ(changed.messages, std::vector<std::string>{"Discard changes: Discard unsaved bot settings?"});
    EXPECT_EQ(changed.editor->textBox("password").value(), "x");
    changed.answer = true;
    BotEditorActions::cancel(changed);
    EXPECT_TRUE(changed.closed);
}

// The console as the launch flow sees it.
class FakeScreen final : public BotEditorScreen {
public:
    // Empty means the prompt was dismissed, which is not the same as a typed identifier that gets
    // refused.
    std::optional<std::string> typed;
    std::vector<std::string> messages;
    int logged = 0;
    std::shared_ptr<TerminalBotEditor> editor;
    std::string title;
    BotEditorActions::SaveAction save;

    std::optional<std::string> askBotIdentifier() override { return typed; }
    void showMessage(const std::string& t, const std::string& text) override { messages.push_back(t + ": " + text); }
    // Returns at once and keeps what it was given, so a test inspects the editor and calls the
    // save action after the flow has returned.
    void showEditor(const std::shared_ptr<TerminalBotEditor>& shown, const std::string& t,
                    BotEditorActions::SaveAction action) override {
        editor = shown;
        title = t;
        save = std::move(action);
    }
    void log(std::exception_ptr) override { ++logged; }
};

// The stub fails the test if a launch is attempted. Dismissing the prompt ends the flow silently,
// while a refused identifier gives one message, one log entry and no editor.
TEST(BotEditorFlows, LaunchFlowChecksTheIdentifierBeforeTheEditorOpens) {
    const BotEditorFlows::LaunchBot unused = [](const std::string&, const json::Value&) { FAIL(); };
    FakeScreen cancelled;
    BotEditorFlows::runLaunchFlow(cancelled, unused);
    EXPECT_FALSE(cancelled.editor);
    EXPECT_TRUE(cancelled.messages.empty());

    // Windows treats com1 as a device name even with an extension, so "com1.log" cannot serve as a
    // file name there.
    for (const std::string refused : {"", " alpha", "usage", "com1.log", ".hidden"}) {
        FakeScreen screen;
        screen.typed = refused;
        BotEditorFlows::runLaunchFlow(screen, unused);
        EXPECT_FALSE(screen.editor) << refused;
        EXPECT_EQ(screen.messages,
                  std::vector<std::string>{"Launch Bot: Invalid or reserved bot identifier: " + refused});
        EXPECT_EQ(screen.logged, 1);
    }
}

TEST(BotEditorFlows, LaunchFlowLaunchesTheValidatedSettingsWithoutRemovals) {
    FakeScreen screen;
    screen.typed = "Alpha";
    std::vector<std::pair<std::string, json::Value>> launched;
    BotEditorFlows::runLaunchFlow(screen, [&](const std::string& botId, const json::Value& settings) {
        launched.emplace_back(botId, settings);
    });
    ASSERT_TRUE(screen.editor);
    EXPECT_EQ(screen.title, "Alpha");
    EXPECT_TRUE(screen.editor->launching());
    EXPECT_EQ(screen.editor->textBox("nickname").value(), "Alpha");
    EXPECT_EQ(screen.editor->textBox("contextDepth").value(), "15");
    EXPECT_EQ(screen.editor->textBox("model").value(), "");

    // Puts the values straight into the change set and leaves the text boxes blank. clearPassword
    // asks to remove a secret that a new bot does not have.
    auto changeSet = screen.editor->state();
    changeSet.put("model", "gpt-4o").put("server", "irc.example.net").put("clearPassword", true);
    // Bypasses BotEditorActions::save and its check, so the renaming of "preamble" to
    // "systemPreamble" seen below has to come from the flow's own action.
    screen.save(changeSet);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, "Alpha");
    const json::Value& settings = launched[0].second;
    EXPECT_EQ(settings.getString("model"), "gpt-4o");
    EXPECT_EQ(settings.getString("systemPreamble"), "");
    EXPECT_EQ(settings.getLong("port"), 6667);
    // Empty texts and the cleared secret asked for removals: none reach a new bot.
    for (const char* absent : {"password", "user", "definitionServer", "preamble", "reconnect"})
        EXPECT_FALSE(settings.has(absent)) << absent;
    for (const auto& member : settings.asObject()) EXPECT_FALSE(member.value.isNull()) << member.key;
}

}  // namespace
}  // namespace wrenlow
