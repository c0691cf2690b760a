/*
 * Builds the description of an editor window as plain data. Each method wraps its arguments in a
 * PanelItem and passes it to one helper, which appends it and returns the same panel, so calls can
 * be chained and their order is the order of the items.
 */
#include "console/EditorPanel.h"

#include <utility>

namespace wrenlow {

namespace {

EditorPanel& append(EditorPanel& panel, PanelItem item) {
    panel.items.push_back(std::move(item));
    return panel;
}

}  // namespace

EditorPanel& EditorPanel::label(std::string text, std::string id) {
    return append(*this, PanelItem{PanelItem::Kind::Label, std::move(text), {}, std::move(id), nullptr});
}

EditorPanel& EditorPanel::textBox(std::string key) {
    return append(*this, PanelItem{PanelItem::Kind::TextBox, std::move(key), {}, {}, nullptr});
}

EditorPanel& EditorPanel::checkBox(std::string key) {
    return append(*this, PanelItem{PanelItem::Kind::CheckBox, std::move(key), {}, {}, nullptr});
}

EditorPanel& EditorPanel::toolBox(std::string name) {
    return append(*this, PanelItem{PanelItem::Kind::ToolBox, std::move(name), {}, {}, nullptr});
}

EditorPanel& EditorPanel::button(std::string caption, std::function<void()> onPress, std::string id) {
    return append(*this,
                  PanelItem{PanelItem::Kind::Button, std::move(caption), std::move(onPress), std::move(id), nullptr});
}

// Finish the nested panel before passing it: the item keeps its own version, and copies of the
// item share that one.
EditorPanel& EditorPanel::panel(EditorPanel nested) {
    return append(*this, PanelItem{PanelItem::Kind::Panel, {}, {}, {},
                                   std::make_shared<EditorPanel>(std::move(nested))});
}

}  // namespace wrenlow
