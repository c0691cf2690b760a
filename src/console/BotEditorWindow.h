#pragma once

#include "console/EditorPanel.h"
#include "console/ModelLoader.h"
#include "tui/Window.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wrenlow {

class EditorCheckBox;
class TerminalBotEditor;

namespace tui {
class Layout;
class SelectList;
class TextLabel;
}  // namespace tui

// A window of the bot editor drawn from a panel: it makes a widget for every
// item, borrowing the editor's boxes while it is open and giving them back
// (with what was typed) when it goes away. GUI thread only.
class EditorPanelWindow : public tui::Window, public PanelControls {
public:
    EditorPanelWindow(finalcut::FWidget* parent, const std::string& title, std::shared_ptr<TerminalBotEditor> editor,
                      EditorPanel panel);
    ~EditorPanelWindow() override;

    void setLabelText(const std::string& id, const std::string& text) override;
    void setButtonEnabled(const std::string& id, bool enabled) override;

private:
    std::unique_ptr<tui::Layout> build(const EditorPanel& panel);
    finalcut::FWidget* buildItem(const PanelItem& item, finalcut::FSize& size);
    finalcut::FWidget* buildTextBox(const std::string& key, finalcut::FSize& size);
    finalcut::FWidget* buildCheckBox(EditorCheckBox& box, finalcut::FSize& size);

    std::shared_ptr<TerminalBotEditor> editor_;
    std::shared_ptr<PanelHandle> handle_;
    // Kept to place the widgets again when a label changes its height.
    std::unique_ptr<tui::Layout> layout_;
    // Undoes each borrowing of a box.
    std::vector<std::function<void()>> giveBack_;
    std::map<std::string, tui::TextLabel*> labels_;
    std::map<std::string, finalcut::FButton*> buttons_;
    std::set<std::string> disabledButtons_;
};

// A section of the editor: its panel with a "Done" button that closes it.
class SectionWindow final : public EditorPanelWindow {
public:
    SectionWindow(finalcut::FWidget* parent, const std::string& title, std::shared_ptr<TerminalBotEditor> editor,
                  EditorPanel panel);
};

// "Select Model": the loaded model list (a list that scrolls, standing in for
// a drop-down box); the choice goes into the editor's model box.
class ModelPickerWindow final : public tui::Window {
public:
    ModelPickerWindow(finalcut::FWidget* parent, std::shared_ptr<TerminalBotEditor> editor, ModelLoader::Choice choice,
                      std::shared_ptr<PanelHandle> section);

private:
    void useSelected();
    void finish();

    std::shared_ptr<TerminalBotEditor> editor_;
    std::vector<std::string> models_;
    std::shared_ptr<PanelHandle> section_;
    tui::SelectList* list_ = nullptr;
};

}  // namespace wrenlow
