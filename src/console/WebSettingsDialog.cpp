/*
 * Builds the form from a snapshot of the master settings taken when it opens, so later changes do
 * not appear in it. Save copies the widgets' contents and passes them to an action, which stores
 * them through MasterConfigFlows and closes the window only if that succeeds. Cancel closes it
 * without storing anything.
 */
#include "console/WebSettingsDialog.h"

#include "console/MasterConfigFlows.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextBox.h"
#include "tui/TextLabel.h"
#include "tui/WindowHandle.h"

namespace wrenlow {

namespace {

const std::string enableText = "Enable API server and web interface";

}  // namespace

WebSettingsDialog::WebSettingsDialog(finalcut::FWidget* parent, const MasterConfigContext& context)
    : tui::Window(parent, "Web Interface Settings") {
    const json::Value settings = context.services->masterSettings();
    auto content = tui::column();
    auto* enabled = new finalcut::FCheckBox(tui::toFString(enableText), this);
    enabled->setChecked(settings.optBoolean("apiServer", false));
    content->add(*enabled, finalcut::FSize{tui::columnWidth(enableText) + 4, 1});
    auto* portLabel = new tui::TextLabel(this, "API port");
    content->add(*portLabel, portLabel->preferredSize());
    auto* port = new tui::TextBox(this, MasterConfigFlows::portText(settings));
    port->setPattern(MasterConfigFlows::portPattern);
    content->add(*port, finalcut::FSize{8, 1});
    auto* passwordLabel = new tui::TextLabel(this, "API password (leave blank to keep the saved password)");
    content->add(*passwordLabel, passwordLabel->preferredSize());
    // Starts empty, so the saved password is never loaded into the window.
    auto* password = new tui::TextBox(this);
    password->setMasked(true);
    content->add(*password, finalcut::FSize{38, 1});

    // The save ends in a separate action, when Cancel may already have closed the window; the
    // action therefore holds a handle and not this.
    auto handle = tui::WindowHandle::of(*this, context.gui);
    auto buttons = tui::row(2);
    auto* save = tui::makeButton(*this, "Save", [context, handle, enabled, port, password] {
        // The init captures read the widgets at the press, before the action starts, so the action
        // itself never touches a widget.
        context.startAction([services = context.services, handle, checked = enabled->isChecked(),
                             portText = port->text(), passwordText = password->text()] {
            // On false the dialog stays open with the entries still in place.
            if (MasterConfigFlows::saveWebSettings(*services, checked, portText, passwordText)) handle->close();
        });
    });
    auto* cancel = tui::makeButton(*this, "Cancel", [this] { close(); });
    buttons->add(*save, tui::buttonSize("Save")).add(*cancel, tui::buttonSize("Cancel"));
    content->add(std::move(buttons));

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
}

}  // namespace wrenlow
