#include "console/BotEditorActions.h"

#include "shell/Errors.h"

namespace wrenlow {

void BotEditorActions::save(EditorWindowControl& window, const Validate& validate, const SaveAction& saveAction) {
    try {
        const json::Value changeSet = window.collectState();
        // Only decides whether Save goes on: the save action gets the change
        // set as collected and normalises it itself.
        validate(changeSet);
        saveAction(changeSet);
    } catch (const std::exception& failure) {
        window.log(std::current_exception());
        window.showMessage("Bot settings", "Unable to save: " + exceptionMessage(failure));
        return;
    }
    window.closeWindow();
}

void BotEditorActions::cancel(EditorWindowControl& window) {
    if (window.hasUnsavedChanges() && !window.confirm("Discard changes", "Discard unsaved bot settings?")) return;
    window.closeWindow();
}

}  // namespace wrenlow
