/*
 * Shows a message above a row of buttons and hands the pressed one to a waiting thread through a
 * shared Completion. show passes a factory to the GUI thread; the constructor cleans the texts and
 * makes the label and buttons, and fitToScreen wraps and sizes them. A press sets the result and
 * then closes the window.
 */
#include "tui/MessageDialog.h"

#include "tui/Buttons.h"
#include "tui/DialogSupport.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextLabel.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace wrenlow::tui {

namespace {

// Room the frame and a margin take from the screen's width.
constexpr std::size_t frameColumns = 8;

std::vector<std::pair<std::string, DialogButton>> buttonsOf(DialogButtons buttons) {
    switch (buttons) {
        case DialogButtons::Ok: return {{"OK", DialogButton::Ok}};
        case DialogButtons::OkCancel: return {{"OK", DialogButton::Ok}, {"Cancel", DialogButton::Cancel}};
        case DialogButtons::YesNo: return {{"Yes", DialogButton::Yes}, {"No", DialogButton::No}};
    }
    // Reached only by a value outside the enumeration; the dialog then still has a button to close
    // it.
    return {{"OK", DialogButton::Ok}};
}

}  // namespace

MessageDialog::MessageDialog(finalcut::FWidget* parent, const std::string& title, const std::string& text,
                             DialogButtons buttons, std::shared_ptr<Completion<DialogButton>> result)
    : Window(parent, sanitize(title)),
      result_(std::move(result)),
      title_(sanitize(title)),
      text_(sanitize(text, LineFeeds::Keep)) {
    label_ = new TextLabel(this);
    // Each callback keeps its own copy of the button, since the loop's pair is gone by the time of
    // a press.
    for (const auto& [caption, button] : buttonsOf(buttons))
        buttons_.emplace_back(makeButton(*this, caption, [this, choice = button] { answer(choice); }), caption);
    fitToScreen();
}

void MessageDialog::fitToScreen() {
    const auto screen = getDesktopWidth();
    // Comparing before subtracting keeps the unsigned width from wrapping: 80 columns give a limit
    // of 72, 18 or fewer give 10.
    const auto limit = screen > frameColumns + 10 ? screen - frameColumns : 10;
    // Wraps from the unwrapped text_ each time, so a wider screen joins lines that a narrower one
    // had split.
    label_->setText(wrapToRows(text_, limit));
    auto content = column(1, Alignment::Centre);
    content->add(*label_, label_->preferredSize());
    auto buttonRow = row(2);
    for (const auto& [widget, caption] : buttons_) buttonRow->add(*widget, buttonSize(caption));
    content->add(std::move(buttonRow));

    auto size = content->size();
    const auto titleWidth = columnWidth(title_) + 6;
    // Content of 30 columns under a 40-column title gives 46 + 2 = 48, and the content starts at
    // column (48 - 30) / 2 + 1 = 10.
    const auto width = std::min(std::max(size.getWidth(), titleWidth) + 2, limit + 2);
    content->place(finalcut::FPoint{static_cast<int>((width - size.getWidth()) / 2) + 1, 1});
    setClientSize(finalcut::FSize{width, size.getHeight()});
}

void MessageDialog::adjustSize() {
    Window::adjustSize();
    fitToScreen();
}

void MessageDialog::answer(DialogButton button) {
    // The result is set before closing, because the Completion's None fallback must not get in
    // first.
    result_->set(button);
    close();
}

std::future<DialogButton> MessageDialog::show(GuiHost& host, const std::string& title, const std::string& text,
                                              DialogButtons buttons, const void* owner) {
    auto result = std::make_shared<Completion<DialogButton>>(DialogButton::None);
    auto future = result->future();
    // Captures copies: the factory runs later on the GUI thread, when the caller's strings may be
    // gone. If the host drops it, the last reference to result goes too and the future gives None.
    host.show([=](finalcut::FWidget& parent) {
        auto* dialog = new MessageDialog(&parent, title, text, buttons, result);
        dialog->setOwner(owner);
        return dialog;
    });
    return future;
}

DialogButton MessageDialog::showAndWait(GuiHost& host, const std::string& title, const std::string& text,
                                        DialogButtons buttons, const void* owner) {
    return waitForDialog(host, show(host, title, text, buttons, owner));
}

}  // namespace wrenlow::tui
