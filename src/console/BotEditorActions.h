#pragma once

#include "json/Value.h"

#include <exception>
#include <functional>

namespace wrenlow {

// What the Save and Cancel actions need of the editor's main window. They run
// on a thread of their own (they may wait for a dialog), so each of these
// reaches the GUI thread itself.
class EditorWindowControl {
public:
    virtual ~EditorWindowControl() = default;
    // The editor's change set (TerminalBotEditor::state).
    virtual json::Value collectState() = 0;
    virtual bool hasUnsavedChanges() = 0;
    virtual void closeWindow() = 0;
    // A message dialog with OK; waits for it.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
    // A message dialog with Yes and No; true only for Yes.
    virtual bool confirm(const std::string& title, const std::string& text) = 0;
    virtual void log(std::exception_ptr failure) = 0;
};

// The bottom row of the editor's main window.
class BotEditorActions {
public:
    // Refuses the change set by throwing, with a sentence for the operator.
    using SaveAction = std::function<void(const json::Value& changeSet)>;
    using Validate = std::function<json::Value(const json::Value& changeSet)>;

    // Validates the change set, hands it (as collected) to the save action
    // and closes the window; a refusal is logged and shown in "Bot settings",
    // and the window stays open with every value.
    static void save(EditorWindowControl& window, const Validate& validate, const SaveAction& saveAction);
    // Closes at once without changes, else only after Yes in "Discard changes".
    static void cancel(EditorWindowControl& window);
};

}  // namespace wrenlow
