/*
 * Builds a window with an optional description, a text box and two buttons, and hands the answer
 * over through a shared Completion. show() checks the pattern and asks for the dialog; later OK or
 * Enter runs accept(), and the Cancel button runs cancel(). Both set the result before they close
 * the window.
 */
#include "tui/TextInputDialog.h"

#include "tui/Buttons.h"
#include "tui/DialogSupport.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextBox.h"
#include "tui/TextLabel.h"

#include <algorithm>

namespace wrenlow::tui {

TextInputDialog::TextInputDialog(finalcut::FWidget* parent, const TextInputOptions& options,
                                 std::shared_ptr<Completion<std::optional<std::string>>> result)
    : Window(parent, sanitize(options.title)), result_(std::move(result)) {
    auto content = column(1);
    if (!options.description.empty()) {
        auto* description = new TextLabel(this, options.description);
        content->add(*description, description->preferredSize());
    }
    box_ = new TextBox(this, options.initial);
    if (!options.pattern.empty()) box_->setPattern(options.pattern);
    // The initial text is already in the box; setMasked carries it over and shows asterisks
    // instead.
    box_->setMasked(options.masked);
    box_->addCallback("activate", [this] { accept(); });
    const auto columns = std::max<std::size_t>(options.columns, 1);
    content->add(*box_, finalcut::FSize{columns, 1});

    auto buttons = row(2);
    auto* ok = makeButton(*this, "OK", [this] { accept(); });
    // Inside the lambda the plain name would mean the local button pointer, hence this->.
    auto* cancel = makeButton(*this, "Cancel", [this] { this->cancel(); });
    buttons->add(*ok, buttonSize("OK")).add(*cancel, buttonSize("Cancel"));
    content->add(std::move(buttons));

    const auto size = content->size();
    // The 2 leaves a blank column on each side, as the content starts at column 2. Content 60 wide
    // under a title of 20 gives max(60, 26) + 2 = 62.
    const auto width = std::max(size.getWidth(), columnWidth(sanitize(options.title)) + 6) + 2;
    content->place(finalcut::FPoint{2, 1});
    setClientSize(finalcut::FSize{width, size.getHeight()});
}

void TextInputDialog::accept() {
    result_->set(box_->text());
    close();
}

void TextInputDialog::cancel() {
    result_->set(std::nullopt);
    close();
}

// Throws std::invalid_argument before any dialog is requested; without the check the constructor's
// setPattern would be the first to throw.
std::future<std::optional<std::string>> TextInputDialog::show(GuiHost& host, TextInputOptions options) {
    // A pattern that does not compile is the caller's mistake; report it here.
    if (!options.pattern.empty()) TextBox::checkPattern(options.pattern);
    return openDialog<TextInputDialog>(host, std::move(options), std::optional<std::string>());
}

std::optional<std::string> TextInputDialog::showAndWait(GuiHost& host, TextInputOptions options) {
    return waitForDialog(host, show(host, std::move(options)));
}

}  // namespace wrenlow::tui
