/*
 * Connects bots to the process-wide services: log files, listeners, settings, usage figures and
 * the terminal's editor and channel view. The host has no fields of its own and forwards each
 * call, so a single shared instance can serve all callers.
 */
#include "bot/BotHost.h"

#include "console/TerminalBotEditor.h"
#include "console/TerminalChannelView.h"
#include "model/UsageTracker.h"
#include "shell/ConsoleHost.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"

namespace wrenlow {

namespace {

// The main object's services; every call looks the main object up afresh, so
// a bot never holds it.
class MainObjectHost : public BotHost {
public:
    void logAppend(std::string_view relativePath, std::string_view text) override {
        ProcessLogs::logAppend(relativePath, text);
    }
    // ProcessLogs signals "no folder" with an empty path; it becomes nullopt here, so a caller
    // can't join a file name to an empty path by mistake.
    std::optional<std::filesystem::path> logsFolder() override {
        std::filesystem::path folder = ProcessLogs::logsFolder();
        if (folder.empty()) return std::nullopt;
        return folder;
    }
    void closeLogFiles(const std::string& botId) override { ProcessLogs::closeLogFiles(botId); }
    void notifyListeners(std::function<void(WrenlowListener&)> action) override {
        WrenlowMain::instance().notifyListeners(std::move(action));
    }
    // Ends in the same notifyListeners name as the plain form, but the action comes first there
    // and last here.
    void notifyListenersUnlessBehind(WhenBehind whenBehind, const Wrenlow* bot,
                                     std::function<void(WrenlowListener&)> action) override {
        WrenlowMain::instance().notifyListeners(std::move(action), whenBehind, bot);
    }
    // Returned by value, so the caller's own reference keeps the object alive for as long as it is
    // in use.
    std::shared_ptr<ChatGPT> chatGPT() override { return WrenlowMain::chatGPT; }
    void saveSettings() override { WrenlowMain::instance().saveSettings(); }
    void updateBotOptions(const std::shared_ptr<Wrenlow>& bot, const json::Value& changes) override {
        WrenlowMain::instance().updateBotOptions(bot, changes);
    }
    std::optional<json::Value> usageForBot(const std::string& botId) override {
        // The local copy keeps the tracker alive from the null test to the end of the call.
        // Without a tracker the answer is nullopt, not an empty usage record.
        std::shared_ptr<UsageTracker> tracker = WrenlowMain::usageTracker;
        if (!tracker) return std::nullopt;
        return tracker->forBot(botId);
    }
    void openBotEditor(const std::shared_ptr<Wrenlow>& bot) override { TerminalBotEditor::edit(bot); }
    std::shared_ptr<tui::GuiHost> consoleGui() override { return ConsoleHost::processGui(); }
    void showChannelView(const std::shared_ptr<Wrenlow>& bot, const std::string& channel) override {
        TerminalChannelView::show(bot, channel);
    }
};

}  // namespace

std::shared_ptr<BotHost> mainObjectHost() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const std::shared_ptr<BotHost> host = std::make_shared<MainObjectHost>();
    return host;
}

}  // namespace wrenlow
