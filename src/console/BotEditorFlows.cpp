#include "console/BotEditorFlows.h"

#include "bot/Wrenlow.h"
#include "console/TerminalBotEditor.h"
#include "shell/BotEditorOptions.h"
#include "shell/ConfigDirectory.h"
#include "shell/Errors.h"

namespace wrenlow {

void BotEditorFlows::runLaunchFlow(BotEditorScreen& screen, const LaunchBot& launchBot) {
    const std::optional<std::string> typed = screen.askBotIdentifier();
    if (!typed) return;
    // The identifier is taken exactly as typed; whether it is in use is
    // decided when the bot is launched, so the operator sees it on Save.
    const std::string botId = *typed;
    try {
        ConfigDirectory::validateBotId(botId);
        auto editor = std::make_shared<TerminalBotEditor>(BotEditorOptions::defaults(botId, true), "", "", true);
        screen.showEditor(editor, botId, [botId, launchBot](const json::Value& changeSet) {
            launchNewBot(botId, changeSet, launchBot);
        });
    } catch (const std::exception& failure) {
        screen.log(std::current_exception());
        screen.showMessage("Launch Bot", exceptionMessage(failure));
    }
}

void BotEditorFlows::launchNewBot(const std::string& botId, const json::Value& changeSet, const LaunchBot& launchBot) {
    json::Value settings = Wrenlow::validateEditorUpdate(changeSet);
    // A null asks to remove a stored setting, and a new bot has none.
    std::vector<std::string> removals;
    for (const auto& member : settings.asObject())
        if (member.value.isNull()) removals.push_back(member.key);
    for (const auto& key : removals) settings.remove(key);
    launchBot(botId, settings);
}

void BotEditorFlows::runEditFlow(BotEditorScreen& screen, const std::shared_ptr<Wrenlow>& bot) {
    auto editor = std::make_shared<TerminalBotEditor>(bot->getEditorOptions(), bot->getModel(), bot->getPreamble(), false);
    editor->setOwner(bot.get());
    screen.showEditor(editor, bot->getBotId(),
                      [bot](const json::Value& changeSet) { bot->updateEditorOptions(changeSet); });
}

}  // namespace wrenlow
