#pragma once

#include "console/EditorBox.h"
#include "console/EditorPanel.h"
#include "json/Value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

namespace tui {
class GuiHost;
}
class Wrenlow;

// A text input of the editor; its size is the widget's, columns by rows.
class EditorTextBox : public EditorBox<std::string> {
public:
    EditorTextBox(std::string key, std::string text, std::size_t columns, std::size_t rows, bool masked)
        : EditorBox(std::move(text)), key(std::move(key)), columns(columns), rows(rows), masked(masked) {}
    const std::string key;
    const std::size_t columns;
    const std::size_t rows;
    // Typed characters show as "*".
    const bool masked;
    bool multiLine() const { return rows > 1; }
};

// A check box of the editor with its label.
class EditorCheckBox : public EditorBox<bool> {
public:
    EditorCheckBox(std::string key, std::string label, bool checked)
        : EditorBox(checked), key(std::move(key)), label(std::move(label)) {}
    const std::string key;
    const std::string label;
};

// The console's bot settings editor: every input box of one launch or edit,
// built from an editor options object and kept for the editor's whole life,
// while section windows borrow some of them for a while. The change set
// (state) always reads every box, shown or not.
//
// Threads: built on the flow's thread before any window shows it; after that
// the boxes are used on the GUI thread only (other threads go through
// GuiHost::call).
class TerminalBotEditor : public std::enable_shared_from_this<TerminalBotEditor> {
public:
    // Throws the JSON library's error when the options lack a key the boxes
    // need or hold it with the wrong type.
    TerminalBotEditor(json::Value options, const std::string& model, const std::string& preamble, bool launching);

    // ---- the boxes, in the order they were built ----

    const std::vector<std::unique_ptr<EditorTextBox>>& textBoxes() const { return textBoxes_; }
    const std::vector<std::unique_ptr<EditorCheckBox>>& checkBoxes() const { return checkBoxes_; }
    const std::vector<std::unique_ptr<EditorCheckBox>>& toolBoxes() const { return toolBoxes_; }
    // By key (tool name); std::out_of_range for an unknown one.
    EditorTextBox& textBox(std::string_view key) const;
    EditorCheckBox& checkBox(std::string_view key) const;
    EditorCheckBox& toolBox(std::string_view name) const;

    const json::Value& options() const { return options_; }
    const std::string& initialState() const { return initialState_; }
    bool launching() const { return launching_; }
    // The bot being edited (none while launching): its removal closes every
    // window of this editor.
    void setOwner(const void* owner) { owner_ = owner; }
    const void* owner() const { return owner_; }

    // The change set of the boxes as they stand; never fails on typed text.
    json::Value state() const;
    // The change set now differs from the one at construction (numbers by value).
    bool hasUnsavedChanges() const;

    // A two-column grid: for each key a label showing the key, then its box.
    static EditorPanel fields(const std::vector<std::string>& keys);

    // ---- the flows and the window (each needs the console) ----

    // F2: the launch flow on a thread "Terminal launch editor"; returns at once.
    // Without a console it does nothing.
    static void launch();
    // The edit flow of a running bot on a thread "Terminal bot editor";
    // returns at once. Without a console it does nothing.
    static void edit(const std::shared_ptr<Wrenlow>& bot);

    // Shows the editor's main window and waits until it closes; the save
    // action gets the change set and refuses it by throwing. Never on the GUI
    // thread.
    using SaveAction = std::function<void(const json::Value& changeSet)>;
    void show(tui::GuiHost& gui, const std::string& title, SaveAction save);

    // The key groups of the boxes.
    static const std::vector<std::string>& textKeys();
    static const std::vector<std::string>& numericKeys();
    static const std::vector<std::string>& secretKeys();
    static const std::vector<std::string>& listKeys();
    static const std::vector<std::string>& flagKeys();
    // "clear" + the secret's key with a capital first letter.
    static std::string clearKey(std::string_view secretKey);

    // How one box's text enters the change set.
    static json::Value numberValue(const std::string& text);
    static json::Value listValue(std::string_view key, const std::string& text);

private:
    void addText(const std::string& key, std::string text, std::size_t columns, std::size_t rows, bool masked = false);
    void addCheck(const std::string& key, std::string label, bool checked);

    std::vector<std::unique_ptr<EditorTextBox>> textBoxes_;
    std::vector<std::unique_ptr<EditorCheckBox>> checkBoxes_;
    std::vector<std::unique_ptr<EditorCheckBox>> toolBoxes_;
    json::Value options_;
    std::string initialState_;
    bool launching_;
    const void* owner_ = nullptr;
};

}  // namespace wrenlow
