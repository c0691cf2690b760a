/*
 * Shows one labelled text box per shared API URL, filled from the master settings read once as the
 * window is built. Save first copies the typed texts out of the boxes, then starts an action that
 * stores them and closes the window through its handle. Cancel closes without storing anything.
 */
#include "console/ApiUrlsDialog.h"

#include "console/MasterConfigFlows.h"
#include "shell/BotEditorOptions.h"
#include "shell/WrenlowMain.h"
#include "tui/Buttons.h"
#include "tui/Layout.h"
#include "tui/TextBox.h"
#include "tui/TextLabel.h"
#include "tui/WindowHandle.h"

#include <utility>
#include <vector>

namespace wrenlow {

namespace {

constexpr std::size_t urlColumns = 60;

}  // namespace

ApiUrlsDialog::ApiUrlsDialog(finalcut::FWidget* parent, const MasterConfigContext& context)
    : tui::Window(parent, "Shared API URL Overrides") {
    const json::Value urls = BotEditorOptions::apiUrls(context.services->masterSettings());
    auto content = tui::column();
    for (const char* line : {"Defaults for bots without their own overrides. Blank restores defaults.",
                             "Changes also apply to existing bots inheriting these URLs.",
                             "Use trusted URLs only: API requests include your OpenAI key."}) {
        auto* label = new tui::TextLabel(this, line);
        content->add(*label, label->preferredSize());
    }
    // Keeps each key beside its box so Save can send key and text as a pair. The window is the
    // parent of the boxes and frees them, so these pointers are borrowed.
    std::vector<std::pair<std::string, tui::TextBox*>> boxes;
    for (const std::string& key : WrenlowMain::apiUrlKeys()) {
        auto* label = new tui::TextLabel(this, MasterConfigFlows::apiUrlLabel(key));
        content->add(*label, label->preferredSize());
        auto* box = new tui::TextBox(this, urls.optString(key, ""));
        content->add(*box, finalcut::FSize{urlColumns, 1});
        boxes.emplace_back(key, box);
    }

    // The save action holds this handle and the copied texts, so it needs no pointer to the dialog
    // or its boxes.
    auto handle = tui::WindowHandle::of(*this, context.gui);
    auto buttons = tui::row(2);
    auto* save = tui::makeButton(*this, "Save", [context, handle, boxes] {
        std::vector<std::pair<std::string, std::string>> typed;
        for (const auto& [key, box] : boxes) typed.emplace_back(key, box->text());
        context.startAction([services = context.services, handle, typed] {
            // A false result leaves the window open with everything typed still in the boxes.
            if (MasterConfigFlows::saveApiUrls(*services, typed)) handle->close();
        });
    });
    auto* cancel = tui::makeButton(*this, "Cancel", [this] { close(); });
    buttons->add(*save, tui::buttonSize("Save")).add(*cancel, tui::buttonSize("Cancel"));
    content->add(std::move(buttons));

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    // The content starts at column 2, so two more columns leave one blank on either side: content
    // 70 wide fills columns 2 to 71 of 72.
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
}

}  // namespace wrenlow
