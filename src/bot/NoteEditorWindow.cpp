/*
 * Lays out the note form from the editor's starting values and turns its buttons into background
 * actions. Save copies the widgets' values on the GUI thread, and the new thread works from that
 * copy alone. The window is closed through its handle when the action reports success; otherwise
 * it stays open with the text as typed.
 */
#include "bot/NoteEditorWindow.h"

#include "bot/GuiBotDialogPrompts.h"
#include "bot/NoteEditor.h"
#include "tui/Buttons.h"
#include "tui/GuiHost.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextArea.h"
#include "tui/TextBox.h"
#include "tui/TextLabel.h"
#include "tui/WindowHandle.h"

namespace wrenlow {

namespace {

constexpr std::size_t fileNameColumns = 40;
constexpr std::size_t contentsColumns = 72;
constexpr std::size_t contentsRows = 16;
// The longest prefix item and the combo box's drop-down button.
constexpr std::size_t prefixColumns = 14;

}  // namespace

// The title is read while the base class is built, before the parameter is moved into editor_;
// past that point only the member may be used.
NoteEditorWindow::NoteEditorWindow(finalcut::FWidget* parent, std::shared_ptr<NoteEditor> editor,
                                   std::shared_ptr<GuiBotDialogPrompts> prompts, std::weak_ptr<tui::GuiHost> gui)
    : tui::Window(parent, tui::sanitize(editor->title())),
      editor_(std::move(editor)),
      prompts_(std::move(prompts)),
      handle_(tui::WindowHandle::of(*this, std::move(gui))) {
    // The bot is the owner, as it is for the dialogs the prompts open, so the window closes along
    // with it.
    setOwner(editor_->bot().get());

    auto content = tui::column();
    auto* prefixLabel = new tui::TextLabel(this, "Prefix: nickname. matches a speaker; token. matches a message word");
    content->add(*prefixLabel, prefixLabel->preferredSize());
    prefix_ = new finalcut::FComboBox(this);
    for (const auto& item : NoteEditor::prefixItems()) prefix_->insert(tui::toFString(item));
    // With typing off, the box can show only one of the inserted items, which prefixIndex relies
    // on.
    prefix_->unsetEditable();
    prefix_->setShadow(false);
    content->add(*prefix_, finalcut::FSize{prefixColumns, 1});
    // The combo box counts its items from 1 and the editor from 0, so prefix index 0 selects item
    // 1.
    prefix_->setCurrentItem(editor_->initialPrefixIndex() + 1);

    auto* fileLabel = new tui::TextLabel(this, "File name (after prefix), e.g. charlie.txt or flumbar.txt");
    content->add(*fileLabel, fileLabel->preferredSize());
    fileName_ = new tui::TextBox(this, editor_->initialFileName());
    content->add(*fileName_, finalcut::FSize{fileNameColumns, 1});

    auto* contentsLabel = new tui::TextLabel(this, "Contents");
    content->add(*contentsLabel, contentsLabel->preferredSize());
    contents_ = new tui::TextArea(this, editor_->initialContents());
    content->add(*contents_, finalcut::FSize{contentsColumns, contentsRows});

    auto buttons = tui::row(2);
    auto* saveButton = tui::makeButton(*this, "Save", [this] { save(); });
    buttons->add(*saveButton, tui::buttonSize("Save"));
    if (!editor_->isNew()) {
        auto* deleteButton = tui::makeButton(*this, "Delete", [this] { remove(); });
        buttons->add(*deleteButton, tui::buttonSize("Delete"));
    }
    // Cancel needs no thread: it asks nothing and drops what was typed.
    auto* cancelButton = tui::makeButton(*this, "Cancel", [this] { close(); });
    buttons->add(*cancelButton, tui::buttonSize("Cancel"));
    content->add(std::move(buttons));

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    // The content starts at column 2, so two extra columns leave one free on each side: a
    // 72-column content gives a client width of 74.
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
    if (editor_->isNew()) {
        setInitialFocus(fileName_);
    } else {
        setInitialFocus(contents_);
    }
}

// Finds the index by comparing the shown text with the items, which avoids the combo box's own
// numbering; a text that matches none counts as the first item.
std::size_t NoteEditorWindow::prefixIndex() const {
    const std::string shown = tui::fromFString(prefix_->getText());
    const auto& items = NoteEditor::prefixItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == shown) return i;
    return 0;
}

void NoteEditorWindow::save() {
    NoteEditor::Fields fields{prefixIndex(), fileName_->text(), contents_->text()};
    // The action captures shared pointers and the copied fields, not this: the operator may close
    // the window while the thread is still waiting for an answer.
    prompts_->startAction("Note save", [editor = editor_, prompts = prompts_, fields, handle = handle_] {
        if (editor->save(fields, *prompts)) handle->close();
    });
}

void NoteEditorWindow::remove() {
    // No fields are passed, since the deletion concerns the note the editor was opened with,
    // whatever the boxes now say.
    prompts_->startAction("Note delete", [editor = editor_, prompts = prompts_, handle = handle_] {
        if (editor->remove(*prompts)) handle->close();
    });
}

}  // namespace wrenlow
