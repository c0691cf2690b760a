#pragma once

#include "tui/FinalCut.h"

#include <functional>
#include <string>

namespace wrenlow::tui {

// A push button owned by its parent. The text is the system's own (FINAL CUT
// reads "&" in a button text as the mark of its hotkey).
finalcut::FButton* makeButton(finalcut::FWidget& parent, const std::string& text, std::function<void()> onPress);

// The size a button needs for its text.
finalcut::FSize buttonSize(const std::string& text);

}  // namespace wrenlow::tui
