// A bot on a real IRC server with its channel view open on the console, for
// the tmux tests: channel_view_probe FOLDER HOST PORT CHANNEL. The bot is
// "viewbot"; its logs go below FOLDER/logs. The view opens again after each
// close until "Leave Channel" removed the channel; "calls.txt" in FOLDER records
// "view opened N" and "view closed N", and the probe ends once the bot has
// left the channel.
#include "bot/BotHost.h"
#include "bot/Wrenlow.h"
#include "console/TerminalChannelView.h"
#include "irc/Client.h"
#include "shell/NamedThread.h"
#include "shell/ProcessLogs.h"
#include "tui/GuiHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;
using namespace wrenlow;

namespace {

// The services a bot needs, without the registry: nothing is saved and no
// observer listens.
class ProbeHost final : public BotHost {
public:
    explicit ProbeHost(fs::path logs) : logs_(std::move(logs)) { ProcessLogs::setLogsFolder(logs_); }
    void logAppend(std::string_view path, std::string_view text) override { ProcessLogs::logAppend(path, text); }
    std::optional<fs::path> logsFolder() override { return logs_; }
    void notifyListeners(std::function<void(WrenlowListener&)>) override {}
    std::shared_ptr<ChatGPT> chatGPT() override { return nullptr; }
    void saveSettings() override {}
    std::optional<json::Value> usageForBot(const std::string&) override { return std::nullopt; }
    void openBotEditor(const std::shared_ptr<Wrenlow>&) override {}

private:
    fs::path logs_;
};

void record(const fs::path& folder, const std::string& line) {
    std::ofstream(folder / "calls.txt", std::ios::app) << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: channel_view_probe FOLDER HOST PORT CHANNEL" << std::endl;
        return 2;
    }
    const fs::path folder = argv[1];
    const std::string channel = argv[4];
    json::Value settings{{"nickname", "viewbot"}, {"gptEnabled", false}, {"server", argv[2]},
                         {"port", std::atoi(argv[3])}};
    settings.put("channels", json::Value{{channel, json::Value{{"join", true}}}});
    auto host = std::make_shared<ProbeHost>(folder / "logs");
    auto bot = Wrenlow::create("viewbot", std::make_shared<SharedSettings>(std::move(settings)), host);
    bot->start();

    tui::GuiOptions options;
    options.startThread = [](std::string name, std::function<void()> body) {
        return startNamedThread(std::move(name), std::move(body));
    };
    auto gui = tui::GuiHost::start(std::move(options));
    // "Leave Channel" drops the channel from the settings before the view closes.
    auto stillWanted = [&] { return bot->getBotOptions()->get("channels").has(channel); };
    for (int opened = 1; gui->isRunning(); ++opened) {
        record(folder, "view opened " + std::to_string(opened));
        TerminalChannelView::show(gui, bot, channel);
        record(folder, "view closed " + std::to_string(opened));
        if (!stillWanted()) break;
    }
    record(folder, "left");
    gui->stop();
    bot->shutdown();
    std::_Exit(0);
}
