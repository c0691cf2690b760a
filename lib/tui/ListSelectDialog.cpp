/*
 * Builds a window with an optional description, a list and an optional Cancel button, sized to fit
 * them. The static functions post its creation to the GUI thread and hand back a future. Choosing
 * an item or cancelling settles that future through the shared completion and then closes the
 * window.
 */
#include "tui/ListSelectDialog.h"

#include "tui/Buttons.h"
#include "tui/DialogSupport.h"
#include "tui/Layout.h"
#include "tui/SelectList.h"
#include "tui/Text.h"
#include "tui/TextLabel.h"

#include <algorithm>

namespace wrenlow::tui {

ListSelectDialog::ListSelectDialog(finalcut::FWidget* parent, const ListSelectOptions& options,
                                   std::shared_ptr<Completion<std::optional<std::size_t>>> result)
    : Window(parent, sanitize(options.title)), result_(std::move(result)) {
    auto content = column(1);
    if (!options.description.empty()) {
        auto* description = new TextLabel(this, options.description);
        content->add(*description, description->preferredSize());
    }
    auto* list = new SelectList(this);
    list->setRows(options.items);
    list->onChosen([this](std::size_t index) {
        // The answer is set before closing, because a dialog that goes away unanswered gives the
        // fallback, which is no index.
        result_->set(index);
        close();
    });
    content->add(*list, SelectList::sizeFor(std::max<std::size_t>(options.columns, 1),
                                            std::max<std::size_t>(options.rows, 1)));
    if (options.cancellable) {
        auto* cancel = makeButton(*this, "Cancel", [this] { this->cancel(); });
        content->add(*cancel, buttonSize("Cancel"));
    }
    const auto size = content->size();
    // The title needs its own width plus 6 for the frame line. The last 2 are a margin column on
    // each side, matching the origin at x = 2: content 52 wide and a title of 10 give max(52, 16)
    // + 2 = 54.
    const auto width = std::max(size.getWidth(), columnWidth(sanitize(options.title)) + 6) + 2;
    content->place(finalcut::FPoint{2, 1});
    setClientSize(finalcut::FSize{width, size.getHeight()});
}

void ListSelectDialog::cancel() {
    result_->set(std::nullopt);
    close();
}

std::future<std::optional<std::size_t>> ListSelectDialog::show(GuiHost& host, ListSelectOptions options) {
    return openDialog<ListSelectDialog>(host, std::move(options), std::optional<std::size_t>());
}

std::optional<std::size_t> ListSelectDialog::showAndWait(GuiHost& host, ListSelectOptions options) {
    return waitForDialog(host, show(host, std::move(options)));
}

}  // namespace wrenlow::tui
