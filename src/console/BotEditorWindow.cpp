#include "console/BotEditorWindow.h"

#include "console/TerminalBotEditor.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/SelectList.h"
#include "tui/Text.h"
#include "tui/TextArea.h"
#include "tui/TextBox.h"
#include "tui/TextLabel.h"

#include <algorithm>

namespace wrenlow {

namespace {

using finalcut::FSize;

// A label whose text changes while the window is open gets room for a line
// of this many columns (the model loader's longest status fits).
constexpr std::size_t changingLabelColumns = 64;

// The model list shows this many rows at most and scrolls.
constexpr std::size_t pickerRows = 10;

std::size_t checkBoxWidth(const std::string& label) { return tui::columnWidth(label) + 4; }

// A widget that no longer shows its box: out of sight and out of the focus
// chain. Its window must not hand it the focus again (a disabled widget that
// holds the focus swallows every key), so the window forgets it.
void retire(finalcut::FWidget* widget) {
    if (auto* window = finalcut::FWindow::getWindowWidget(widget); window && window->getWindowFocusWidget() == widget)
        window->setWindowFocusWidget(nullptr);
    widget->setDisable();
    widget->hide();
}

// Makes the window's client area fit the content (which brings its own
// margins) and places it inside.
void fitContent(tui::Window& window, const tui::Layout& content, const std::string& title) {
    const auto size = content.size();
    const auto width = std::max(size.getWidth(), tui::columnWidth(title) + 8);
    content.place(finalcut::FPoint{1, 1});
    window.setClientSize(FSize{width, size.getHeight()});
}

std::unique_ptr<tui::Layout> withMargins(std::unique_ptr<tui::Layout> content) {
    auto margins = tui::row(0);
    margins->addSpace(1).add(std::move(content)).addSpace(1);
    return margins;
}

}  // namespace

EditorPanelWindow::EditorPanelWindow(finalcut::FWidget* parent, const std::string& title,
                                     std::shared_ptr<TerminalBotEditor> editor, EditorPanel panel)
    : tui::Window(parent, title), editor_(std::move(editor)), handle_(panel.handle) {
    setOwner(editor_->owner());
    // A panel without margins of its own keeps a blank column from the frame.
    layout_ = build(panel);
    if (!panel.sideMargins) layout_ = withMargins(std::move(layout_));
    fitContent(*this, *layout_, title);
    if (handle_) handle_->controls = this;
}

EditorPanelWindow::~EditorPanelWindow() {
    if (handle_) handle_->controls = nullptr;
    // The boxes keep what was typed here, ready for the next window.
    for (auto& giveBack : giveBack_) giveBack();
}

std::unique_ptr<tui::Layout> EditorPanelWindow::build(const EditorPanel& panel) {
    std::unique_ptr<tui::Layout> layout;
    tui::Grid* grid = nullptr;
    tui::Box* box = nullptr;
    if (panel.layout == EditorPanel::Layout::Grid) {
        auto made = std::make_unique<tui::Grid>(2, 1, 0);
        grid = made.get();
        layout = std::move(made);
    } else {
        auto made = panel.layout == EditorPanel::Layout::Vertical ? tui::column(0) : tui::row(2);
        box = made.get();
        layout = std::move(made);
    }
    for (const auto& item : panel.items) {
        if (item.kind == PanelItem::Kind::Panel) {
            // A grid cell holds widgets only; nested panels sit in boxes.
            if (box != nullptr) box->add(build(*item.nested));
            continue;
        }
        FSize size;
        finalcut::FWidget* widget = buildItem(item, size);
        if (item.kind == PanelItem::Kind::Label && !item.id.empty()) {
            // A changing label takes as many rows as its wrapped text needs.
            auto measure = [label = static_cast<tui::TextLabel*>(widget)] {
                return FSize{changingLabelColumns, label->preferredSize().getHeight()};
            };
            if (grid != nullptr) {
                grid->add(*widget, measure);
            } else {
                box->add(*widget, measure);
            }
        } else if (grid != nullptr) {
            grid->add(*widget, size);
        } else {
            box->add(*widget, size);
        }
    }
    return panel.sideMargins ? withMargins(std::move(layout)) : std::move(layout);
}

finalcut::FWidget* EditorPanelWindow::buildItem(const PanelItem& item, FSize& size) {
    switch (item.kind) {
        case PanelItem::Kind::Label: {
            auto* label = new tui::TextLabel(this, item.text);
            size = label->preferredSize();
            if (!item.id.empty()) {
                size = FSize{std::max(size.getWidth(), changingLabelColumns), 1};
                labels_[item.id] = label;
            }
            return label;
        }
        case PanelItem::Kind::TextBox: return buildTextBox(item.text, size);
        case PanelItem::Kind::CheckBox: return buildCheckBox(editor_->checkBox(item.text), size);
        case PanelItem::Kind::ToolBox: return buildCheckBox(editor_->toolBox(item.text), size);
        case PanelItem::Kind::Button: {
            auto* button = tui::makeButton(*this, item.text, [this, id = item.id, press = item.onPress] {
                if (press && !disabledButtons_.contains(id)) press();
            });
            size = tui::buttonSize(item.text);
            if (!item.id.empty()) buttons_[item.id] = button;
            return button;
        }
        case PanelItem::Kind::Panel: break;
    }
    throw std::logic_error("A nested panel is no widget");
}

finalcut::FWidget* EditorPanelWindow::buildTextBox(const std::string& key, FSize& size) {
    EditorTextBox& box = editor_->textBox(key);
    size = FSize{box.columns, box.rows};
    EditorBox<std::string>::ViewId id = 0;
    finalcut::FWidget* widget = nullptr;
    if (box.multiLine()) {
        auto* area = new tui::TextArea(this);
        widget = area;
        id = box.attach({[area] { return area->text(); }, [area](const std::string& text) { area->setText(text); },
                         [area] { retire(area); }});
    } else {
        auto* line = new tui::TextBox(this);
        line->setMasked(box.masked);
        widget = line;
        id = box.attach({[line] { return line->text(); }, [line](const std::string& text) { line->setText(text); },
                         [line] { retire(line); }});
    }
    giveBack_.push_back([&box, id] { box.detach(id); });
    return widget;
}

finalcut::FWidget* EditorPanelWindow::buildCheckBox(EditorCheckBox& box, FSize& size) {
    auto* check = new finalcut::FCheckBox(tui::toFString(box.label), this);
    // Without it FINAL CUT reads the first "&" of a label as a hotkey mark.
    check->setNoUnderline();
    size = FSize{checkBoxWidth(box.label), 1};
    const auto id = box.attach({[check] { return check->isChecked(); },
                                [check](const bool& checked) {
                                    check->setChecked(checked);
                                    if (check->isShown()) check->redraw();
                                },
                                [check] { retire(check); }});
    giveBack_.push_back([&box, id] { box.detach(id); });
    return check;
}

void EditorPanelWindow::setLabelText(const std::string& id, const std::string& text) {
    auto found = labels_.find(id);
    if (found == labels_.end()) return;
    auto* label = found->second;
    const auto rows = label->preferredSize().getHeight();
    label->setText(tui::wrapToRows(tui::sanitize(text), changingLabelColumns));
    // A text of another height moves what stands below it and resizes the window.
    if (label->preferredSize().getHeight() != rows) fitContent(*this, *layout_, tui::fromFString(getText()));
}

void EditorPanelWindow::setButtonEnabled(const std::string& id, bool enabled) {
    auto found = buttons_.find(id);
    if (found == buttons_.end()) return;
    // FINAL CUT's own disabling loses the keys of the window once it held the
    // focus, so the button stays live and its presses are dropped instead.
    if (enabled) {
        disabledButtons_.erase(id);
    } else {
        disabledButtons_.insert(id);
    }
}

namespace {

EditorPanel withDone(EditorPanel panel, std::function<void()> done) {
    panel.button("Done", std::move(done));
    return panel;
}

}  // namespace

SectionWindow::SectionWindow(finalcut::FWidget* parent, const std::string& title,
                             std::shared_ptr<TerminalBotEditor> editor, EditorPanel panel)
    : EditorPanelWindow(parent, title, std::move(editor), withDone(std::move(panel), [this] { close(); })) {}

ModelPickerWindow::ModelPickerWindow(finalcut::FWidget* parent, std::shared_ptr<TerminalBotEditor> editor,
                                     ModelLoader::Choice choice, std::shared_ptr<PanelHandle> section)
    : tui::Window(parent, "Select Model"),
      editor_(std::move(editor)),
      models_(std::move(choice.models)),
      section_(std::move(section)) {
    setOwner(editor_->owner());
    list_ = new tui::SelectList(this);
    std::vector<std::string> rows;
    std::size_t widest = tui::columnWidth("Use selected model") + 4;
    for (const auto& model : models_) {
        rows.push_back(model);
        widest = std::max(widest, tui::columnWidth(tui::sanitize(model)));
    }
    list_->setRows(rows);
    list_->setCurrent(choice.selected);
    list_->onChosen([this](std::size_t) { useSelected(); });
    auto content = tui::column(0);
    content->add(*list_, tui::SelectList::sizeFor(widest, std::min<std::size_t>(models_.size(), pickerRows)));
    auto* use = tui::makeButton(*this, "Use selected model", [this] { useSelected(); });
    auto* cancel = tui::makeButton(*this, "Cancel", [this] { finish(); });
    content->add(*use, tui::buttonSize("Use selected model")).add(*cancel, tui::buttonSize("Cancel"));
    fitContent(*this, *withMargins(std::move(content)), "Select Model");
}

void ModelPickerWindow::useSelected() {
    if (const auto index = list_->current(); index && *index < models_.size())
        editor_->textBox("model").setValue(models_[*index]);
    finish();
}

void ModelPickerWindow::finish() { close(); }

}  // namespace wrenlow
