#include "tui/Buttons.h"

#include "tui/Text.h"

namespace wrenlow::tui {

finalcut::FButton* makeButton(finalcut::FWidget& parent, const std::string& text, std::function<void()> onPress) {
    auto* button = new finalcut::FButton(toFString(text), &parent);
    button->setShadow(false);
    // FINAL CUT cannot draw a button of no size; give it its own until a layout places it.
    button->setGeometry(finalcut::FPoint{1, 1}, buttonSize(text), false);
    button->addCallback("clicked", std::move(onPress));
    return button;
}

finalcut::FSize buttonSize(const std::string& text) { return finalcut::FSize{columnWidth(text) + 4, 1}; }

}  // namespace wrenlow::tui
