#pragma once

#include "tui/Completion.h"
#include "tui/GuiHost.h"
#include "tui/Window.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::tui {

struct ListSelectOptions {
    std::string title;
    // Shown above the list; none when empty.
    std::string description;
    // Outside text is fine: items are sanitised before they are drawn.
    std::vector<std::string> items;
    // The list's inner size.
    std::size_t columns = 50;
    std::size_t rows = 10;
    // Offers a Cancel button.
    bool cancellable = true;
    // What the dialog belongs to (Window::setOwner); none when null.
    const void* owner = nullptr;
};

// A list to pick one item from with Enter (or Space); the answer is the item's index.
class ListSelectDialog final : public Window {
public:
    // Any thread. The future gives the index of the chosen item, nothing on
    // Cancel (or when the dialog went away without an answer).
    static std::future<std::optional<std::size_t>> show(GuiHost& host, ListSelectOptions options);
    // Threads other than the GUI thread: shows the dialog and waits for the answer.
    static std::optional<std::size_t> showAndWait(GuiHost& host, ListSelectOptions options);

    ListSelectDialog(finalcut::FWidget* parent, const ListSelectOptions& options,
                     std::shared_ptr<Completion<std::optional<std::size_t>>> result);

private:
    void cancel();

    std::shared_ptr<Completion<std::optional<std::size_t>>> result_;
};

}  // namespace wrenlow::tui
