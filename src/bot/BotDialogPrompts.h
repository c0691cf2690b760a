#pragma once

// Boost before FINAL CUT: its fc.h defines macros (SI) that break Boost's headers.
#include "json/Value.h"
#include "tui/ListSelectDialog.h"
#include "tui/MessageDialog.h"
#include "tui/TextInputDialog.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace wrenlow {

class NoteEditor;

// The questions a bot's console dialogs put to the operator. The console
// answers them with its dialogs (each call waits on the asking thread until
// the dialog closes); tests answer them from a script. Never called on the
// GUI thread.
class BotDialogPrompts {
public:
    virtual ~BotDialogPrompts() = default;

    // The index of the chosen item; none when cancelled.
    virtual std::optional<std::size_t> chooseFromList(const tui::ListSelectOptions& options) = 0;
    // The text on OK; none when cancelled.
    virtual std::optional<std::string> askText(const tui::TextInputOptions& options) = 0;
    virtual tui::DialogButton showMessage(const std::string& title, const std::string& text,
                                          tui::DialogButtons buttons = tui::DialogButtons::Ok) = 0;
    // Opens the note editor's window and waits until it is closed.
    virtual void editNote(const std::shared_ptr<NoteEditor>& editor) = 0;
    // The channel's live view; waits until the operator closes it.
    virtual void showChannelView(const std::string& channel) = 0;
};

}  // namespace wrenlow
