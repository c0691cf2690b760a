#pragma once

#include "tui/FinalCut.h"
#include "tui/TextLabel.h"

#include <string>

namespace wrenlow::tui {

// The whole screen behind every window: a black background with a bar across
// the top and one across the bottom (black text on red). It is FINAL CUT's main
// widget and the parent of every window. GUI thread only.
class Desktop final : public finalcut::FWindow {
public:
    explicit Desktop(finalcut::FWidget* parent);

    void setTopBar(const std::string& text) { topBar_.setText(text); }
    void setBottomBar(const std::string& text) { bottomBar_.setText(text); }
    const std::string& topBar() const { return topBar_.text(); }
    const std::string& bottomBar() const { return bottomBar_.text(); }

private:
    void adjustSize() override;
    void draw() override;
    // The background never comes to the front of the windows.
    void onMouseDown(finalcut::FMouseEvent* event) override;

    TextLabel topBar_{this};
    TextLabel bottomBar_{this};
};

}  // namespace wrenlow::tui
