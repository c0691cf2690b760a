#pragma once

#include "json/Value.h"
#include "shell/WhenBehind.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wrenlow::tui {
class GuiHost;
}

namespace wrenlow {

class ChatGPT;
class Wrenlow;
class WrenlowListener;

// What a bot needs of the process around it: the logger, the observers, the
// shared model client, the registry's save and the console. The running
// program hands every bot the main object's services (mainObjectHost); tests
// hand a bot their own, so a bot can be driven without the whole shell.
class BotHost {
public:
    virtual ~BotHost() = default;

    // Appends one stamped line to the file at this path below the logs folder;
    // never throws.
    virtual void logAppend(std::string_view relativePath, std::string_view text) = 0;
    // The process-wide logs folder, when it is set.
    virtual std::optional<std::filesystem::path> logsFolder() = 0;
    // Lets go of the open log files below the bot's folder (the bot stopped).
    virtual void closeLogFiles(const std::string& /*botId*/) {}
    // Queues the action for every registered observer; never waits for them.
    virtual void notifyListeners(std::function<void(WrenlowListener&)> action) = 0;
    // The same for an event a flood of input fires, which observers that are
    // behind may be spared (see WhenBehind); `bot` keys a coalescing event.
    virtual void notifyListenersUnlessBehind(WhenBehind /*whenBehind*/, const Wrenlow* /*bot*/,
                                             std::function<void(WrenlowListener&)> action) {
        notifyListeners(std::move(action));
    }
    // The shared model client; null when the process has none.
    virtual std::shared_ptr<ChatGPT> chatGPT() = 0;
    // Saves all settings; throws what the registry throws.
    virtual void saveSettings() = 0;
    // The registry's validated-change mutator: writes a changed copy of the
    // bot's settings to disk, then applies the changes (null removes a key) to
    // the live settings; throws what the registry throws, changing nothing.
    // A host without a registry refuses.
    virtual void updateBotOptions(const std::shared_ptr<Wrenlow>& bot, const json::Value& changes);
    // The usage report of a bot, or nothing without a usage tracker.
    virtual std::optional<json::Value> usageForBot(const std::string& botId) = 0;
    // Opens the console's bot editor for the bot; does nothing without a console.
    virtual void openBotEditor(const std::shared_ptr<Wrenlow>& bot) = 0;
    // The console's GUI, for the bot's window and dialogs; null without a console.
    virtual std::shared_ptr<tui::GuiHost> consoleGui() { return nullptr; }
    // The live view of one of the bot's channels; waits until it is closed.
    virtual void showChannelView(const std::shared_ptr<Wrenlow>& /*bot*/, const std::string& /*channel*/) {}
};

inline void BotHost::updateBotOptions(const std::shared_ptr<Wrenlow>&, const json::Value&) {
    throw std::logic_error("This host keeps no settings registry");
}

// The services of the process's main object.
std::shared_ptr<BotHost> mainObjectHost();

}  // namespace wrenlow
