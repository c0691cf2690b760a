#pragma once

#include "tui/Completion.h"
#include "tui/GuiHost.h"
#include "tui/Window.h"

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wrenlow::tui {

class TextLabel;

enum class DialogButton { None, Ok, Cancel, Yes, No };
enum class DialogButtons { Ok, OkCancel, YesNo };

// A message with OK (or OK and Cancel, or Yes and No). The text may be outside
// text: it is sanitised (line feeds stay) and wrapped to the screen, again
// whenever the terminal changes its size.
class MessageDialog final : public Window {
public:
    // Any thread. The future gives the button pressed, or None when the dialog
    // went away without an answer (the GUI ended).
    // The owner is what the dialog belongs to (Window::setOwner).
    static std::future<DialogButton> show(GuiHost& host, const std::string& title, const std::string& text,
                                          DialogButtons buttons = DialogButtons::Ok, const void* owner = nullptr);
    // Threads other than the GUI thread: shows the dialog and waits for the answer.
    static DialogButton showAndWait(GuiHost& host, const std::string& title, const std::string& text,
                                    DialogButtons buttons = DialogButtons::Ok, const void* owner = nullptr);

    MessageDialog(finalcut::FWidget* parent, const std::string& title, const std::string& text,
                  DialogButtons buttons, std::shared_ptr<Completion<DialogButton>> result);

protected:
    void adjustSize() override;

private:
    void answer(DialogButton button);
    void fitToScreen();

    std::shared_ptr<Completion<DialogButton>> result_;
    std::string title_;
    std::string text_;
    TextLabel* label_ = nullptr;
    std::vector<std::pair<finalcut::FButton*, std::string>> buttons_;
};

}  // namespace wrenlow::tui
