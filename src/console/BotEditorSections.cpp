/*
 * Describes the editor's windows as data: the panel functions list labels, buttons and box keys,
 * and create no widgets. The main panel ties each section button to a function that makes that
 * section's panel, and hands the result to the openSection action. Values live in the editor's
 * boxes, which panels name by key, so a section can be closed and reopened without losing them.
 */
#include "console/BotEditorSections.h"

#include "console/TerminalBotEditor.h"
#include "shell/TextRules.h"

namespace wrenlow {

std::string BotEditorSections::windowTitle(const TerminalBotEditor& editor, const std::string& title) {
    return (editor.launching() ? "Launch " : "Edit ") + title;
}

EditorPanel BotEditorSections::mainPanel(const std::shared_ptr<TerminalBotEditor>& editor, const Actions& actions) {
    // Turns a title and a panel maker into a press handler. The maker runs at the press, not here:
    // "Timing / Context" calls timing() and passes its panel to openSection. Handlers outlive this
    // call, so they hold copies and a shared editor, never references to the parameters.
    auto open = [open = actions.openSection](std::string title, std::function<EditorPanel()> make) {
        return [open, title = std::move(title), make = std::move(make)] { open(title, make()); };
    };
    EditorPanel panel;
    panel.label("Edit sections, then Save. Cancel discards all changes.");
    panel.button("Model / Prompt", open("Model / Prompt", [editor, models = actions.models] {
                     return ModelLoader::section(editor, models);
                 }));
    panel.button("IRC Connection", open("IRC Connection", [editor] { return ircConnection(*editor); }));
    panel.button("Behavior / Enable", open("Behavior", [] { return behavior(); }));
    panel.button("Built-in GPT Tools", open("Built-in GPT Tools", [editor] { return tools(editor); }));
    for (const auto& key : TerminalBotEditor::listKeys())
        panel.button("Edit " + key, open(key, [key] { return list(key); }));
    panel.button("Timing / Context", open("Timing / Context", [] { return timing(); }));
    panel.button("AI Endpoints", open("AI Endpoints", [] { return endpoints(); }));
    // Offered only for a running bot, as a new one has no connection to renew.
    if (!editor->launching()) panel.checkBox("reconnect");

    EditorPanel bottom;
    bottom.layout = EditorPanel::Layout::Horizontal;
    bottom.button(editor->launching() ? "Launch" : "Save", actions.save);
    bottom.button("Cancel", actions.cancel);
    panel.panel(std::move(bottom));
    return panel;
}

std::string BotEditorSections::secretLabel(const TerminalBotEditor& editor, const std::string& key) {
    // A missing member, or one that is not a boolean, counts as not saved. Only this flag is read,
    // not the secret.
    const json::Value* stored = editor.options().find("has" + TextRules::capitalize(key));
    const bool saved = stored != nullptr && stored->isBool() && stored->asBool();
    return key + (saved ? " (saved)" : " (none)");
}

EditorPanel BotEditorSections::ircConnection(const TerminalBotEditor& editor) {
    EditorPanel grid = TerminalBotEditor::fields({"server", "port", "nickname", "user", "realName", "operatorName"});
    grid.label("TLS").checkBox("secure");
    for (const auto& key : TerminalBotEditor::secretKeys()) {
        // Each secret takes two rows. A blank box means "keep", so removing a stored value needs
        // the separate clear box.
        grid.label(secretLabel(editor, key)).textBox(key);
        grid.label("Blank keeps saved password").checkBox(TerminalBotEditor::clearKey(key));
    }
    grid.label("Blank USER / real name uses nickname").label("Connection changes need a reconnect.");
    return grid;
}

EditorPanel BotEditorSections::behavior() {
    EditorPanel panel;
    for (const char* key : {"acceptInvites", "greet", "privateMessages", "greetPublic", "gptEnabled", "enabled"})
        panel.checkBox(key);
    return panel;
}

EditorPanel BotEditorSections::tools(const std::shared_ptr<TerminalBotEditor>& editor) {
    // Makes a handler that sets the editor's boxes, not widgets. It holds the editor by shared
    // pointer because the button is pressed long after this function has returned.
    auto tickAll = [editor](bool checked) {
        return [editor, checked] {
            for (const auto& box : editor->toolBoxes()) box->setValue(checked);
        };
    };
    EditorPanel buttons;
    buttons.layout = EditorPanel::Layout::Horizontal;
    buttons.button("Enable all", tickAll(true)).button("Disable all", tickAll(false));
    EditorPanel grid;
    grid.layout = EditorPanel::Layout::Grid;
    // A grid has two columns, so five tools take three rows.
    for (const auto& box : editor->toolBoxes()) grid.toolBox(box->key);
    EditorPanel panel;
    panel.panel(std::move(buttons)).panel(std::move(grid));
    return panel;
}

// Every key but "aliases" gets the nickname hint, so a new list whose entries may contain spaces
// needs a case of its own.
EditorPanel BotEditorSections::list(const std::string& key) {
    EditorPanel panel;
    panel.label(key == "aliases" ? "Separate with new lines / commas. Spaces stay in the alias."
                                 : "One nickname per line, or separate with spaces / commas.");
    panel.textBox(key);
    return panel;
}

EditorPanel BotEditorSections::timing() {
    return TerminalBotEditor::fields(
        {"contextDepth", "followUpSeconds", "replyCooldownSeconds", "openQuestionSeconds", "maxToolRounds"});
}

EditorPanel BotEditorSections::endpoints() {
    EditorPanel grid = TerminalBotEditor::fields({"definitionServer", "modelsApiUrl", "responsesApiUrl"});
    // The empty label fills the second column and completes the hint's row.
    grid.label("Blank values inherit the master configuration.").label("");
    return grid;
}

}  // namespace wrenlow
