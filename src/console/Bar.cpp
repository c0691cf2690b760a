/*
 * Guards the text with a mutex and reports changes through an atomic flag that the drawing side
 * takes and clears.
 */
#include "console/Bar.h"

#include "tui/Text.h"

#include <algorithm>

namespace wrenlow {

Bar::Bar(std::string text) : text_(std::move(text)) {}

void Bar::setText(std::string text) {
    {
        std::lock_guard guard(lock_);
        if (text == text_) return;
        text_ = std::move(text);
    }
    // Set after the new text is stored, so whoever takes the flag finds that text.
    redraw_ = true;
}

std::string Bar::text() const {
    std::lock_guard guard(lock_);
    return text_;
}

std::string Bar::line(const std::string& text, int columns) {
    return tui::cutToWidth(" " + tui::sanitize(text), static_cast<std::size_t>(std::max(0, columns)));
}

int Bar::preferredWidth(const std::string& text) { return static_cast<int>(tui::columnWidth(text)) + 1; }

}  // namespace wrenlow
