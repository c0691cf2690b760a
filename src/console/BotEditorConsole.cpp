// The bot editor's ways in from the running program: F2 and a bot's "edit".
#include "bot/Wrenlow.h"
#include "console/BotEditorFlows.h"
#include "console/TerminalBotEditor.h"
#include "shell/ConsoleHost.h"
#include "shell/NamedThread.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"
#include "tui/GuiHost.h"
#include "tui/MessageDialog.h"
#include "tui/TextInputDialog.h"

namespace wrenlow {

namespace {

// The identifier dialog's input box, in columns.
constexpr std::size_t identifierColumns = 48;

// Carries out the flows' requests on the console's GUI. It lives on the stack of the thread
// running the flow, and its shared pointer keeps the GUI host alive until that flow ends.
class ConsoleEditorScreen final : public BotEditorScreen {
public:
    explicit ConsoleEditorScreen(std::shared_ptr<tui::GuiHost> gui) : gui_(std::move(gui)) {}

    std::optional<std::string> askBotIdentifier() override {
        tui::TextInputOptions dialog;
        dialog.title = "Launch Bot";
        dialog.description = "Bot identifier (also used for its configuration filename)";
        dialog.columns = identifierColumns;
        return tui::TextInputDialog::showAndWait(*gui_, dialog);
    }
    void showMessage(const std::string& title, const std::string& text) override {
        tui::MessageDialog::showAndWait(*gui_, title, text);
    }
    void showEditor(const std::shared_ptr<TerminalBotEditor>& editor, const std::string& title,
                    BotEditorActions::SaveAction save) override {
        editor->show(*gui_, title, std::move(save));
    }
    void log(std::exception_ptr failure) override { ProcessLogs::log(failure); }

private:
    std::shared_ptr<tui::GuiHost> gui_;
};

}  // namespace

// Returns at once, and does nothing when the process has no GUI. The flow waits for dialogs, so it
// gets a detached thread instead of holding up the caller.
void TerminalBotEditor::launch() {
    auto gui = ConsoleHost::processGui();
    if (!gui) return;
    startNamedThread("Terminal launch editor", [gui] {
        ConsoleEditorScreen screen(gui);
        BotEditorFlows::runLaunchFlow(screen, [](const std::string& botId, const json::Value& settings) {
            // Reached only from the editor's Save, after validation. An exception thrown here
            // rises through the save callback to BotEditorActions::save, which shows it and leaves
            // the window open.
            WrenlowMain::instance().launchBot(botId, settings);
        });
    }).detach();
}

// The thread holds its own shared pointer to the bot, so the bot outlives the editing session even
// if its other owners let go of it meanwhile. A null bot is ignored.
void TerminalBotEditor::edit(const std::shared_ptr<Wrenlow>& bot) {
    auto gui = ConsoleHost::processGui();
    if (!gui || !bot) return;
    // A failure to build the editor ends the thread, reported to "exceptions.log".
    startNamedThread("Terminal bot editor", [gui, bot] {
        ConsoleEditorScreen screen(gui);
        BotEditorFlows::runEditFlow(screen, bot);
    }).detach();
}

}  // namespace wrenlow
