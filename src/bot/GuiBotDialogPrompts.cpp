/*
 * Puts a bot's questions on the console and hands back the operator's answer. A question first
 * takes a strong reference to the GUI, then blocks its thread until the dialog ends, which is why
 * work that asks is launched through startAction and not run in a button's own callback.
 */
#include "bot/GuiBotDialogPrompts.h"

#include "bot/NoteEditorWindow.h"
#include "shell/NamedThread.h"
#include "tui/GuiHost.h"

namespace wrenlow {

GuiBotDialogPrompts::GuiBotDialogPrompts(std::weak_ptr<tui::GuiHost> gui, const void* owner, ChannelView channelView,
                                         Report report)
    : gui_(std::move(gui)), owner_(owner), channelView_(std::move(channelView)), report_(std::move(report)) {}

std::optional<std::size_t> GuiBotDialogPrompts::chooseFromList(const tui::ListSelectOptions& options) {
    auto gui = gui_.lock();
    if (!gui) return std::nullopt;
    // The caller's options are const, so the owner goes into a copy; an owner the caller had set
    // is replaced.
    auto owned = options;
    owned.owner = owner_;
    return tui::ListSelectDialog::showAndWait(*gui, std::move(owned));
}

std::optional<std::string> GuiBotDialogPrompts::askText(const tui::TextInputOptions& options) {
    // Holding this reference through the wait keeps the host alive until the answer is in.
    auto gui = gui_.lock();
    if (!gui) return std::nullopt;
    auto owned = options;
    owned.owner = owner_;
    return tui::TextInputDialog::showAndWait(*gui, std::move(owned));
}

tui::DialogButton GuiBotDialogPrompts::showMessage(const std::string& title, const std::string& text,
                                                   tui::DialogButtons buttons) {
    auto gui = gui_.lock();
    if (!gui) return tui::DialogButton::None;
    return tui::MessageDialog::showAndWait(*gui, title, text, buttons, owner_);
}

void GuiBotDialogPrompts::editNote(const std::shared_ptr<NoteEditor>& editor) {
    auto gui = gui_.lock();
    if (!gui) return;
    // The window needs these prompts later for Save and Delete, so it gets shared ownership; this
    // object must therefore already be held by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    gui->showAndWait([editor, self, weakGui = gui_](finalcut::FWidget& parent) {
        return new NoteEditorWindow(&parent, editor, self, weakGui);
    });
}

void GuiBotDialogPrompts::showChannelView(const std::string& channel) {
    if (channelView_) channelView_(channel);
}

// The thread is detached and nothing joins it, so the work must own whatever it uses.
void GuiBotDialogPrompts::startAction(std::string name, std::function<void()> work) const {
    startNamedThread(std::move(name), std::move(work), report_).detach();
}

}  // namespace wrenlow
