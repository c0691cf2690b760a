#pragma once

#include "json/Value.h"
#include "shell/ProcessLogs.h"
#include "shell/SharedSettings.h"
#include "shell/TextUtilities.h"
#include "shell/WhenBehind.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wrenlow {

class APIWebServer;
class ChatGPT;
class CommandLine;
class ConfigDirectory;
class ConsoleScreen;
class MainWindowModel;
class UsageTracker;
class Wrenlow;
class WrenlowListener;

// The one main object of the process: start-up and shutdown, the bot registry
// with its settings mutators, the observer set of bot events, and the host of
// the console's main window.
//
// Settings in memory: `settings` holds the master keys only; the settings of
// every configured bot live in one SharedSettings each (a running bot reads
// and changes that very holder), listed in the registry's "bots" table. The
// whole settings object ("bots" included) is built on demand by
// settingsSnapshot().
//
// Locks: every mutator holds the registry lock (re-entrant) for its whole run,
// and takes the settings directory's lock inside. Queries take only short
// internal locks, never the registry lock. Nothing here calls an observer, the
// console or a bot's blocking code while holding a lock those may need: bots
// and HTTP server objects are only signalled to stop under the lock.
class WrenlowMain : public ProcessLogs, public TextUtilities {
public:
    // ---- Process-wide objects: set during start-up, before any bot starts. ----
    // The holders are never destroyed: detached threads (a bot's status loop,
    // observer deliveries) may still read them while the process ends.
    static inline std::shared_ptr<ConfigDirectory>& configDirectory = *new std::shared_ptr<ConfigDirectory>();
    // The master keys ("openAiKey", "apiServer", "apiPort", ...), without "bots".
    static inline SharedSettingsPtr& settings = *new SharedSettingsPtr();
    static inline std::filesystem::path settingsFile;
    static inline bool noConsoleGui = false;
    static inline std::shared_ptr<ChatGPT>& chatGPT = *new std::shared_ptr<ChatGPT>();
    static inline std::shared_ptr<UsageTracker>& usageTracker = *new std::shared_ptr<UsageTracker>();
    // The logs folder is ProcessLogs::logsFolder(), set by create() once it has made the folder.

    // ---- Start-up and end ----

    // The entry point: parses the command line, loads the settings, creates the
    // process-wide objects and starts. Never returns: the process ends through
    // exitProcess (status 0 after help or shutdown, 1 on a start-up failure).
    [[noreturn]] static void main(int argc, char** argv);

    // Prints the help text to standard output and exits with status 0.
    [[noreturn]] static void showHelp();

    // Loads the settings directory at this path (main, once the command line is read): sets
    // configDirectory, settings and settingsFile and the bots' table. The legacy
    // file, when given, is migrated and removed by the load. Throws on failure.
    static void loadSettings(const std::filesystem::path& configPath,
                             const std::optional<std::filesystem::path>& legacyFile);

    // Construction (after loadSettings and chatGPT are set): logs folder, usage
    // tracker, console (unless headless), HTTP server object. The new object is
    // the process-wide one. Throws when the logs folder or the tracker fails.
    static std::shared_ptr<WrenlowMain> create();

    // The process-wide main object; std::logic_error before create().
    static WrenlowMain& instance();
    static std::shared_ptr<WrenlowMain> instancePtr();

    ~WrenlowMain();
    WrenlowMain(const WrenlowMain&) = delete;
    WrenlowMain& operator=(const WrenlowMain&) = delete;

    // Launches the configured bots, asks for a missing OpenAI key and starts the
    // console loop thread. A second call does nothing. Without a key and without
    // a console it prints "No OpenAI Key in config file!" and exits with status 0.
    void start();

    // Saves all settings, closes the HTTP server, signals every bot to shut
    // down, saves the usage ledger and exits with status 0. When the save
    // fails its error reaches the caller and nothing was closed.
    [[noreturn]] void shutdown();
    // SIGTERM, SIGINT and SIGHUP (on a thread of their own): shutdown; a
    // failure is logged and printed and the process goes on.
    static void shutdownOnSignal();

    // Flushes the standard streams, restores the terminal and ends the process.
    [[noreturn]] static void exitProcess(int status);

    // ---- Console ----

    bool hasConsole() const { return gui_ != nullptr; }
    ConsoleScreen* gui() const { return gui_.get(); }
    // Hands the main object its console; a null pointer means none.
    void setConsole(std::unique_ptr<ConsoleScreen> console);
    // The key request: the console's dialog, or without a console the message
    // on standard error and exit status 0.
    void editOpenAiKey();
    // The console loop: passes every 100 ms; without a console it only waits.
    // When the loop fails the process ends with status 0.
    [[noreturn]] void run();

    // The bot list of the main window (it exists without a console too): one
    // label per launched bot, in launch order.
    std::vector<std::string> botListRows() const;
    std::shared_ptr<Wrenlow> getBotAtIndex(int index) const;
    // Index of the first row labelled with the bot's identifier, -1 when none.
    int getMainListIndex(const std::string& botId) const;

    // ---- Registry queries (no registry lock) ----

    std::shared_ptr<Wrenlow> getBotbyIdentifier(std::string_view botId) const;
    std::vector<std::shared_ptr<Wrenlow>> getBots() const;
    // The settings holder of a configured bot (running or not), or null.
    SharedSettingsPtr getBotSettings(std::string_view botId) const;
    // The identifiers under "bots", in the table's order.
    std::vector<std::string> configuredBotIds() const;
    // The whole settings object: master keys plus "bots" with every bot's snapshot.
    json::Value settingsSnapshot() const;

    bool isApiServerRunning() const;
    std::shared_ptr<APIWebServer> apiServer() const;
    // "http://127.0.0.1:" + apiPort (6553 when absent or not a number) + "/".
    static std::string webInterfaceAddress();

    // ---- Observers ----

    void addWrenlowListener(std::shared_ptr<WrenlowListener> listener);
    void removeWrenlowListener(const std::shared_ptr<WrenlowListener>& listener);
    std::vector<std::shared_ptr<WrenlowListener>> listeners() const;
    // One event: queued on the one notification thread, which calls `call` for
    // every observer registered when the event's turn comes, in registration
    // order; events are delivered in the order fired. A throwing observer ends
    // that event's delivery (reported on standard error); the caller never
    // waits. Observers that do slow work hand it on, since every later event
    // waits for them.
    // With a rule for when the observers are behind (see WhenBehind); the key
    // of a coalescing event is its bot, held by `call` while it waits.
    void notifyListeners(std::function<void(WrenlowListener&)> call, WhenBehind whenBehind = WhenBehind::Queue,
                         const void* key = nullptr);
    // Any thread but the notification thread: waits until every event fired so
    // far has been delivered; false at the deadline. Lets an owner that is about
    // to tear down what the observers read wait for them first.
    bool waitForNotifications(std::chrono::milliseconds deadline) const;

    // ---- Mutators (each holds the registry lock for its whole run) ----

    // Memory first, rolled back when the save fails. "options" becomes the
    // bot's live settings (also in the table, unless the table already has id).
    std::shared_ptr<Wrenlow> launchBot(const std::string& botId, SharedSettingsPtr options);
    std::shared_ptr<Wrenlow> launchBot(const std::string& botId, json::Value options);
    std::shared_ptr<Wrenlow> importBot(const std::string& botId, const json::Value& imported);
    void removeBot(const std::shared_ptr<Wrenlow>& bot);
    // Writes master keys and every bot's live settings; IoError
    // "Unable to save bot configuration" (logged) on failure.
    void saveSettings();
    // Copy first; no validation here (callers validate).
    void updateBotOptions(const std::shared_ptr<Wrenlow>& bot, const json::Value& changes);
    void updateBotOptions(const std::string& botId, const json::Value& changes);
    void updateOpenAiKey(const std::optional<std::string>& key);
    void updateApiSettings(bool enabled, std::int64_t port, const std::optional<std::string>& password);
    void updateApiUrls(const json::Value& urls);

    // The three API address keys of the master settings, in their fixed order.
    static const std::vector<std::string>& apiUrlKeys();

private:
    struct Registry;
    struct Observers;

    WrenlowMain();
    void constructObjects();
    void createConsole();
    void launchConfiguredBots();
    void persistSettings();
    // Closes the current server (without waiting for its threads) and starts
    // its successor; returns the closed one for the caller to wait for.
    std::shared_ptr<APIWebServer> replaceApiServer(bool enabled);
    static std::filesystem::path chooseLogsFolder();

    std::shared_ptr<Registry> registry_;
    std::shared_ptr<Observers> observers_;
    // What the console's main window reads and asks of the main object; made
    // before the console and kept as long as the main object lives.
    std::unique_ptr<MainWindowModel> consoleModel_;
    std::unique_ptr<ConsoleScreen> gui_;
    std::optional<std::thread> mainThread_;
    // The registry lock: the main object's lock, re-entrant (importBot calls launchBot).
    mutable std::recursive_mutex lock_;
};

}  // namespace wrenlow
