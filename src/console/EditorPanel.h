#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wrenlow {

struct PanelItem;

// The labels and buttons of an open window that its actions change later.
class PanelControls {
public:
    virtual ~PanelControls() = default;
    virtual void setLabelText(const std::string& id, const std::string& text) = 0;
    virtual void setButtonEnabled(const std::string& id, bool enabled) = 0;
};

// Reaches the window that shows a panel, for as long as it is open: the
// window sets `controls` when it opens and clears it when it goes away. GUI
// thread only.
struct PanelHandle {
    PanelControls* controls = nullptr;
    bool isShown() const { return controls != nullptr; }
};

// What one window of the bot editor holds, as plain data: the editor's
// screens are described here and drawn by one renderer, so their content can
// be checked without a terminal. Boxes are named by key and belong to the
// editor; the window only borrows them.
struct EditorPanel {
    enum class Layout {
        Vertical,
        Horizontal,
        // Two columns, one blank between them, rows without spacing.
        Grid,
    };
    Layout layout = Layout::Vertical;
    // A blank column left and right of the content (the field grid has them).
    bool sideMargins = false;
    std::vector<PanelItem> items;
    // Set by panels whose actions change the window later (top level only).
    std::shared_ptr<PanelHandle> handle;

    EditorPanel& label(std::string text, std::string id = {});
    EditorPanel& textBox(std::string key);
    EditorPanel& checkBox(std::string key);
    EditorPanel& toolBox(std::string name);
    EditorPanel& button(std::string caption, std::function<void()> onPress, std::string id = {});
    EditorPanel& panel(EditorPanel nested);
};

struct PanelItem {
    enum class Kind { Label, TextBox, CheckBox, ToolBox, Button, Panel };
    Kind kind = Kind::Label;
    // The label's text, the box's key, the tool's name or the button's caption.
    std::string text;
    // Buttons only; runs on the GUI thread and must return at once.
    std::function<void()> onPress;
    // Names a label or button that is changed while the window is open.
    std::string id;
    std::shared_ptr<EditorPanel> nested;
};

}  // namespace wrenlow
