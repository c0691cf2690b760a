// The console's main window over a stand-in for the main object, for the
// tmux tests. State lives in files of the folder given as first argument:
// "totals.json" (the usage totals), "api-running" (the HTTP server runs while
// it exists), "save-fails" (saving the settings fails while it exists). Every
// call of the main window is appended to "calls.txt".
#include "shell/ConsoleHost.h"
#include "shell/Errors.h"
#include "tui/ConsoleError.h"
#include "tui/GuiHost.h"
#include "tui/TextLabel.h"
#include "tui/Window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace wrenlow;

namespace {

// Stands in for the main object by reading its state from files again at each query, so a test can
// change that state while the program runs.
class ProbeModel final : public MainWindowModel {
public:
    ProbeModel(fs::path folder, std::vector<BotRow> bots) : folder_(std::move(folder)), bots_(std::move(bots)) {}

    // Opens, appends and flushes for one line at a time, so the line is on disk even when
    // std::_Exit ends the process without running destructors. The lock keeps lines from several
    // threads whole.
    void record(const std::string& line) const {
        std::lock_guard lock(fileLock_);
        std::ofstream(folder_ / "calls.txt", std::ios::app) << line << std::endl;
    }

    std::vector<BotRow> botRows() const override {
        std::lock_guard lock(lock_);
        return bots_;
    }
    std::optional<json::Value> usageTotals() const override {
        std::ifstream in(folder_ / "totals.json");
        // No file means no totals at all, which differs from totals of zero.
        if (!in) return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return json::Value::parse(text.str());
    }
    bool isApiServerRunning() const override { return fs::exists(folder_ / "api-running"); }

    void removeBot(const std::string& botId) override {
        record("removeBot " + botId);
        std::lock_guard lock(lock_);
        // An unknown id removes nothing, though the call has already been recorded. With alpha and
        // beta, removing "beta" leaves alpha.
        bots_.erase(std::remove_if(bots_.begin(), bots_.end(), [&](const BotRow& row) { return row.id == botId; }),
                    bots_.end());
    }
    void updateOpenAiKey(const std::string& key) override {
        // Both "" and "   " contain no character other than a space and are refused; the throw
        // comes before the record, so a refused key leaves no line in calls.txt.
        if (key.find_first_not_of(' ') == std::string::npos) throw UserError("Enter an OpenAI key.");
        record("updateOpenAiKey " + key);
    }
    void shutdown() override {
        if (fs::exists(folder_ / "save-fails")) {
            // std::throw_with_nested attaches the exception being handled, so the cause must first
            // be thrown and caught. The combined failure leaves this method before "shutdown" is
            // recorded and before the process ends.
            try {
                throw IoError("Permission denied");
            } catch (...) {
                std::throw_with_nested(IoError("Unable to save bot configuration"));
            }
        }
        record("shutdown");
        // std::_Exit runs no destructors, so the terminal has to be restored by hand first.
        if (console) console->restoreTerminal();
        std::_Exit(0);
    }
    void log(std::exception_ptr failure) override { record("log " + exceptionReport(failure)); }

    void launchBotEditor() override { record("launchBotEditor"); }
    void showMasterConfig() override { record("showMasterConfig"); }
    void openWebInterface() override { record("openWebInterface"); }
    void openBotWindow(const std::string& botId) override {
        record("openBotWindow " + botId);
        // The lambda holds its own copy of the id, so it does not depend on the caller's string.
        // The console pointer must be set by the time this is called.
        console->gui().show([botId](finalcut::FWidget& parent) {
            auto* window = new tui::Window(&parent, "Bot " + botId);
            window->setEscapeCloses(true);
            auto* label = new tui::TextLabel(window, "Status of " + botId);
            label->setGeometry(finalcut::FPoint{2, 1}, label->preferredSize());
            window->setClientSize(finalcut::FSize{30, 2});
            return window;
        });
    }

    // Not owned. It stays null until main has started the console, because starting needs the
    // model first.
    ConsoleHost* console = nullptr;

private:
    fs::path folder_;
    // Guards bots_, while fileLock_ guards calls.txt. Both are mutable because const methods lock
    // them, and removeBot takes them one after the other, not nested.
    mutable std::mutex lock_;
    mutable std::mutex fileLock_;
    std::vector<BotRow> bots_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: main_window_probe FOLDER [--no-bots] [--ask-key] [--window]" << std::endl;
        return 2;
    }
    const fs::path folder = argv[1];
    bool noBots = false;
    bool askKey = false;
    ConsoleOptions options;
    // Starts at 2 because argv[1] is the folder. Flags may come in any order, and unknown ones are
    // ignored.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-bots") == 0) noBots = true;
        if (std::strcmp(argv[i], "--ask-key") == 0) askKey = true;
        if (std::strcmp(argv[i], "--window") == 0) options.windowMode = true;
    }
    std::vector<BotRow> bots;
    // The third name has 20 characters, more than the 15 columns a row gives to an identifier.
    if (!noBots) bots = {{"alpha", "CONNECTED"}, {"beta", "DISCONNECTED"}, {"a_very_long_bot_name", "ERROR"}};
    ProbeModel model(folder, bots);
    std::unique_ptr<ConsoleHost> console;
    try {
        console = ConsoleHost::start(model, options);
    } catch (const tui::ConsoleError& failure) {
        model.record(std::string("console error: ") + failure.what());
        // Status 3 tells a console that could not start from a wrong command line, which gives 2.
        return 3;
    }
    // Must come before the key dialog and the loop, since shutdown and openBotWindow reach the
    // console through this pointer.
    model.console = console.get();
    model.record("started");
    if (askKey) console->editOpenAiKey();

    // The console loop of the main object: a pass every 100 ms, and the
    // button follows the server's state as the registry would report it.
    bool running = model.isApiServerRunning();
    try {
        while (true) {
            console->runPass();
            // Compares with the last state seen, so the button is refreshed on a change in either
            // direction and not on each pass.
            if (model.isApiServerRunning() != running) {
                running = !running;
                console->refreshWebInterfaceButton();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (const std::exception& ended) {
        // An exception is the only way out of the loop within main; the status is still 0, so the
        // reason shows in calls.txt alone.
        model.record(std::string("loop ended: ") + ended.what());
    }
    console->restoreTerminal();
    std::_Exit(0);
}
