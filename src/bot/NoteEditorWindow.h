#pragma once

// Boost before FINAL CUT, whose fc.h defines macros (SI) that break it.
#include "json/Value.h"
#include "tui/Window.h"

#include <memory>

namespace wrenlow {

namespace tui {
class GuiHost;
class TextArea;
class TextBox;
class WindowHandle;
}  // namespace tui

class GuiBotDialogPrompts;
class NoteEditor;

// The note editor's window: prefix, file name and contents, and the buttons
// Save, Delete (existing notes only) and Cancel. Save and Delete work on
// threads of their own and close the window when they succeed; Escape leaves
// it open. GUI thread only.
class NoteEditorWindow final : public tui::Window {
public:
    NoteEditorWindow(finalcut::FWidget* parent, std::shared_ptr<NoteEditor> editor,
                     std::shared_ptr<GuiBotDialogPrompts> prompts, std::weak_ptr<tui::GuiHost> gui);

private:
    void save();
    void remove();
    std::size_t prefixIndex() const;

    std::shared_ptr<NoteEditor> editor_;
    std::shared_ptr<GuiBotDialogPrompts> prompts_;
    std::shared_ptr<tui::WindowHandle> handle_;
    finalcut::FComboBox* prefix_ = nullptr;
    tui::TextBox* fileName_ = nullptr;
    tui::TextArea* contents_ = nullptr;
};

}  // namespace wrenlow
