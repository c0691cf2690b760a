#pragma once

#include "tui/Completion.h"
#include "tui/GuiHost.h"
#include "tui/Window.h"

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace wrenlow::tui {

class TextBox;

struct TextInputOptions {
    std::string title;
    // Shown above the box; none when empty.
    std::string description;
    std::string initial;
    // The box's width in columns.
    std::size_t columns = 60;
    // Typed characters show as "*".
    bool masked = false;
    // When set, every edit must leave a text that this whole pattern matches.
    std::string pattern;
    // What the dialog belongs to (Window::setOwner); none when null.
    const void* owner = nullptr;
};

// A one-line text input with OK and Cancel; Enter in the box is OK.
class TextInputDialog final : public Window {
public:
    // Any thread. The future gives the text on OK, nothing on Cancel (or when
    // the dialog went away without an answer).
    static std::future<std::optional<std::string>> show(GuiHost& host, TextInputOptions options);
    // Threads other than the GUI thread: shows the dialog and waits for the answer.
    static std::optional<std::string> showAndWait(GuiHost& host, TextInputOptions options);

    TextInputDialog(finalcut::FWidget* parent, const TextInputOptions& options,
                    std::shared_ptr<Completion<std::optional<std::string>>> result);

    TextBox& box() { return *box_; }

private:
    void accept();
    void cancel();

    TextBox* box_ = nullptr;
    std::shared_ptr<Completion<std::optional<std::string>>> result_;
};

}  // namespace wrenlow::tui
