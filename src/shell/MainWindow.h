#pragma once

#include "shell/MainWindowModel.h"
#include "tui/Window.h"

#include <optional>
#include <string>
#include <vector>

namespace wrenlow {

namespace tui {
class Desktop;
class SelectList;
}  // namespace tui

// The console's home screen: the "Loaded Bots" list, and the "Open Web
// Interface" button while the HTTP server runs; its title and key help are the
// desktop's bars. Every 100 ms it pulls the bot rows and the usage totals from
// the model. It never closes. GUI thread only.
class MainWindow final : public tui::Window {
public:
    MainWindow(finalcut::FWidget* parent, tui::Desktop& desktop, MainWindowModel& model);

    // Title and rows from the model (the timer calls it too).
    void refresh();
    // Shows the button while the HTTP server runs, hides it otherwise.
    void refreshWebInterfaceButton();

    // The identifier of the selected row; none for an empty list or a row
    // whose bot has left the registry.
    std::optional<std::string> selectedBotId() const;

private:
    void onTimer(finalcut::FTimerEvent* event) override;
    void onClose(finalcut::FCloseEvent* event) override;
    void placeContent();
    void chooseRow(std::size_t index);

    tui::Desktop& desktop_;
    MainWindowModel& model_;
    tui::SelectList* list_ = nullptr;
    finalcut::FButton* webButton_ = nullptr;
    std::vector<BotRow> rows_;
    bool buttonShown_ = false;
    bool refreshFailing_ = false;
};

}  // namespace wrenlow
