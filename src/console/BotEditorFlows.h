#pragma once

#include "console/BotEditorActions.h"
#include "json/Value.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wrenlow {

class TerminalBotEditor;
class Wrenlow;

// What the launch and edit flows need of the console. The flows run on
// threads of their own, so each of these may wait.
class BotEditorScreen {
public:
    virtual ~BotEditorScreen() = default;
    // The "Launch Bot" identifier dialog; none when cancelled.
    virtual std::optional<std::string> askBotIdentifier() = 0;
    // A message dialog with OK; waits for it.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
    // The editor's main window; returns when it has closed.
    virtual void showEditor(const std::shared_ptr<TerminalBotEditor>& editor, const std::string& title,
                            BotEditorActions::SaveAction save) = 0;
    virtual void log(std::exception_ptr failure) = 0;
};

// The two ways into the bot editor: launching a new bot and editing a running one.
class BotEditorFlows {
public:
    // Stores, saves, creates and starts the bot (WrenlowMain::launchBot).
    using LaunchBot = std::function<void(const std::string& botId, const json::Value& settings)>;

    // The identifier dialog, then the editor over the new-bot defaults.
    static void runLaunchFlow(BotEditorScreen& screen, const LaunchBot& launchBot);
    // The launch callback: the change set validated, removals (nulls) dropped,
    // the bot launched. Failures rise to the editor's Save.
    static void launchNewBot(const std::string& botId, const json::Value& changeSet, const LaunchBot& launchBot);

    // The editor over the bot's editor view, model and preamble; each save
    // applies the change set to the running bot. A failure to build the
    // editor (a mistyped stored setting) rises to the caller.
    static void runEditFlow(BotEditorScreen& screen, const std::shared_ptr<Wrenlow>& bot);
};

}  // namespace wrenlow
