/*
 * Starts the process, keeps the configured bots in a table and the running ones in a registry, and
 * ends the process. main loads the settings, create publishes the main object and builds its
 * parts, and start launches the bots and then the console loop. The launch, import, remove, save
 * and update methods take lock_ first and the short table, registry and observer mutexes inside
 * it. The update methods write to disk first and change the live values only once that succeeded.
 * Observers hear of added and removed bots through one dispatcher.
 */
#include "shell/WrenlowMain.h"

#include "bot/BotWindow.h"
#include "bot/Wrenlow.h"
#include "bot/WrenlowListener.h"
#include "console/TerminalBotEditor.h"
#include "console/TerminalMasterConfig.h"
#include "model/ChatGPT.h"
#include "model/UsageTracker.h"
#include "shell/BotEditorOptions.h"
#include "shell/CommandLine.h"
#include "shell/ConfigDirectory.h"
#include "shell/ConsoleHost.h"
#include "shell/ConsoleScreen.h"
#include "shell/MainWindowModel.h"
#include "shell/NotificationDispatcher.h"
#include "shell/PrivateFolders.h"
#include "shell/SettingsFolderLock.h"
#include "shell/ShutdownSignals.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"
#include "shell/WindowsConsole.h"
#include "web/APIWebServer.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace wrenlow {

namespace {

constexpr int defaultApiPort = 6553;
// Counted in UTF-16 units, since updateOpenAiKey compares it with utf16Length; a key of exactly
// this length is still accepted.
constexpr std::size_t maxOpenAiKeyLength = 16384;

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed because std::tolower is undefined for negative char values, which
// bytes above 0x7F can be.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The settings of every configured bot ("bots" of the master settings), in the
// order of the settings object. A running bot's entry is the very holder the
// bot reads and changes.
class BotTable {
public:
    struct Entry {
        std::string botId;
        SharedSettingsPtr options;
    };

    // Makes a new holder for every bot, so a pointer handed out before the reset no longer leads
    // to the table's settings.
    void reset(const json::Value& bots) {
        std::lock_guard lock(mutex_);
        entries_.clear();
        for (const auto& member : bots.asObject())
            entries_.push_back({member.key, std::make_shared<SharedSettings>(member.value)});
    }
    // Returns the shared holder itself, not a copy: a change made through it is seen by the bot
    // and by the next save. Null for an id that is not configured.
    SharedSettingsPtr find(std::string_view botId) const {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry.botId == botId) return entry.options;
        return nullptr;
    }
    // Replaces the entry's holder, or appends a new entry.
    void set(const std::string& botId, SharedSettingsPtr options) {
        // Replacing in place keeps the entry's position, and with it the order in which
        // settingsSnapshot writes the bots.
        std::lock_guard lock(mutex_);
        for (Entry& entry : entries_)
            if (entry.botId == botId) {
                entry.options = std::move(options);
                return;
            }
        entries_.push_back({botId, std::move(options)});
    }
    void remove(std::string_view botId) {
        // An unknown id changes nothing. Whoever still has the holder keeps using it, but its
        // settings are no longer part of a save.
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const Entry& entry) { return entry.botId == botId; });
    }
    std::vector<Entry> entries() const {
        // Copies the ids and the pointers, not the settings. Callers can walk the result without
        // the mutex, yet still reach the live holders.
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

BotTable& botTable() {
    static BotTable table;
    return table;
}

// Guards processMain. exitProcess takes it through instancePtr, so it must not be held by a thread
// that ends the process.
std::mutex instanceMutex;
// Never destroyed: the main object lives until the process ends with _Exit,
// and threads such as the console loop run on it to the last moment.
std::shared_ptr<WrenlowMain>& processMain = *new std::shared_ptr<WrenlowMain>();
// The same object for instance(), which every bot event and log path calls:
// read without the lock, so the bots of a busy channel do not queue on it.
std::atomic<WrenlowMain*> processMainObject{nullptr};

// An empty HOME counts as unset. The user database comes next and the current directory last, so
// the default settings folder has a base in each case.
std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return std::filesystem::current_path();
}

// On Linux the terminal always decides: window mode is never forced.
bool platformForcesWindowMode(const CommandLine&) { return false; }

}  // namespace

namespace {

// The main window's view of the main object: rows, totals and the actions of
// its keys. Kept apart so the main object's own names stay unambiguous.
class MainObjectModel final : public MainWindowModel {
public:
    // The model is owned by the main object (consoleModel_), so the reference stays good as long
    // as the model exists.
    explicit MainObjectModel(WrenlowMain& main) : main_(main) {}

    // The labels are a copy, so a bot can be removed while the loop runs; its row then appears
    // without a status line instead of failing.
    std::vector<BotRow> botRows() const override {
        std::vector<BotRow> rows;
        for (const std::string& label : main_.botListRows()) {
            const std::string botId = label.substr(0, label.find(' '));
            BotRow row{botId, std::nullopt};
            if (auto bot = main_.getBotbyIdentifier(botId)) row.statusLine = bot->getStatusLine();
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::optional<json::Value> usageTotals() const override {
        // The tracker is created in constructObjects, before the console; until then there are no
        // totals to give.
        if (!WrenlowMain::usageTracker) return std::nullopt;
        return WrenlowMain::usageTracker->totals();
    }
    bool isApiServerRunning() const override { return main_.isApiServerRunning(); }

    void removeBot(const std::string& botId) override {
        // A bot that went away after the key was pressed is skipped silently, where removeBot
        // itself would throw for a null bot.
        if (auto bot = main_.getBotbyIdentifier(botId)) main_.removeBot(bot);
    }
    void updateOpenAiKey(const std::string& key) override { main_.updateOpenAiKey(std::optional<std::string>(key)); }
    void shutdown() override { main_.shutdown(); }
    void log(std::exception_ptr failure) override { WrenlowMain::log(failure); }
    void launchBotEditor() override { TerminalBotEditor::launch(); }
    void showMasterConfig() override { TerminalMasterConfig::show(main_); }
    void openWebInterface() override { TerminalMasterConfig::openWebInterface(main_); }
    void openBotWindow(const std::string& botId) override {
        auto bot = main_.getBotbyIdentifier(botId);
        auto gui = ConsoleHost::processGui();
        if (bot && gui) BotWindow::open(*gui, bot);
    }

private:
    WrenlowMain& main_;
};

}  // namespace

// The running bots and the main window's bot list. Guarded by its own short
// lock so queries never wait for a mutator holding the registry lock.
struct WrenlowMain::Registry {
    // Held only to read or change the fields below, never while a bot or the server is called.
    // find takes it itself, so calling find with it held would block the thread on its own lock.
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, std::shared_ptr<Wrenlow>>> bots;
    // Labels whose text up to the first blank is the bot's id. removeBot erases from bots and from
    // rows in separate steps, so match the two by id and not by index.
    std::vector<std::string> rows;
    std::shared_ptr<APIWebServer> apiServer;

    // The returned pointer keeps the bot alive even if it is removed right after the mutex is
    // released.
    std::shared_ptr<Wrenlow> find(std::string_view botId) const {
        std::lock_guard lock(mutex);
        for (const auto& [id, bot] : bots)
            if (id == botId) return bot;
        return nullptr;
    }
};

// Copy-on-write observer list: a delivery iterates an immutable snapshot.
// Every event goes through the one dispatcher, so events arrive in the order
// fired and a flood of them starts no thread each.
struct WrenlowMain::Observers {
    using List = std::vector<std::shared_ptr<WrenlowListener>>;
    // Guards the pointer only. The list it points to is const and is replaced as a whole, never
    // edited.
    mutable std::mutex mutex;
    std::shared_ptr<const List> list = std::make_shared<const List>();
    NotificationDispatcher dispatcher{"Bot Events", [](std::exception_ptr failure) { log(failure); }};

    // Copying the pointer is enough: an add or remove that follows installs another list and
    // leaves this one as it was.
    std::shared_ptr<const List> snapshot() const {
        std::lock_guard lock(mutex);
        return list;
    }
};

// ---------------------------------------------------------------- start-up

void WrenlowMain::main(int argc, char** argv) {
    // A peer that closes its socket must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that no thread of ours or of a library
    // takes the signals in its place.
    ShutdownSignals::block();
    // A second signal during the shutdown ends the process with the shell's usual status for a
    // signal: SIGTERM is 15, so the status is 143. Nothing further is saved on that path.
    ShutdownSignals::listen(shutdownOnSignal, [](int signal) { exitProcess(128 + signal); });
    WindowsConsole::attachParentConsole();
    // Our HTTP server writes no log of its own, so there is nothing to silence.
    std::shared_ptr<WrenlowMain> mainObject;
    // Held until the process ends.
    std::optional<SettingsFolderLock> folderLock;
    // Covers everything up to a running main object, so a bad option, a folder in use or
    // unreadable settings end in a report and status 1 instead of an uncaught exception.
    try {
        // Skips the program name. With an argc of 0 both ends of the range are argv, which gives
        // no arguments rather than a range running backwards.
        const CommandLine line = CommandLine::parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
        if (line.has('?')) showHelp();

        const std::filesystem::path home = homeDirectory();
        // Without this option the default folder and its older single file in the home directory
        // are used. With it, a path such as "work/my.json" is passed on as the legacy file too,
        // while "work/my" has none. The length test keeps the subtraction from wrapping for names
        // shorter than five characters.
        const std::optional<std::string> config = line.value('f');
        const std::filesystem::path directory = config ? std::filesystem::path(*config) : home / ".wrenlow";
        std::optional<std::filesystem::path> legacyFile;
        if (!config)
            legacyFile = home / ".wrenlow.json";
        else if (config->size() >= 5 && config->compare(config->size() - 5, 5, ".json") == 0)
            legacyFile = std::filesystem::path(*config);
        // Before anything is read or written there.
        folderLock.emplace(ConfigDirectory::directoryFor(directory));
        loadSettings(directory, legacyFile);

        // Applied after loading so that the command line wins over the file, and before create,
        // which reads all three. They are ordinary settings from here on and go into later saves.
        if (auto logPath = line.value('l')) settings->put("logPath", *logPath);
        if (line.has('g')) settings->put("guiMode", true);
        if (line.has('h')) settings->put("headless", true);
        noConsoleGui = !line.has('g') && platformForcesWindowMode(line);

        chatGPT = std::make_shared<ChatGPT>();
        mainObject = create();
        mainObject->start();
    } catch (...) {
        std::cerr << exceptionReport(std::current_exception()) << std::endl;
        exitProcess(1);
    }
    // The process lives on in its other threads; the console loop ends it.
    if (mainObject->mainThread_ && mainObject->mainThread_->joinable()) mainObject->mainThread_->join();
    // run ends the process itself, so the join above does not return in normal operation; this
    // line is for a main object without a joinable thread.
    exitProcess(0);
}

void WrenlowMain::showHelp() {
    std::cout << CommandLine::helpText();
    std::cout.flush();
    // The stream is tested after the flush because a write error may show only then. SIGPIPE is
    // ignored by now, so a reader that closed the pipe ends up here as a failed stream.
    if (!std::cout) std::cerr << exceptionReport(IoError("Unable to write the help text")) << std::endl;
    exitProcess(0);
}

void WrenlowMain::loadSettings(const std::filesystem::path& configPath,
                               const std::optional<std::filesystem::path>& legacyFile) {
    // Nothing shared is assigned until the load has succeeded, so a throw leaves the earlier
    // settings, folder and table in place.
    std::shared_ptr<ConfigDirectory> directory = ConfigDirectory::open(configPath);
    json::Value loaded = directory->load(legacyFile);
    json::Value bots = loaded.has("bots") ? loaded.get("bots") : json::Value::object();
    // The bots live in the table alone from here on. Left in the master settings too, they would
    // be a second copy that goes stale; settingsSnapshot puts them back together.
    loaded.remove("bots");
    configDirectory = std::move(directory);
    settingsFile = configDirectory->root() / ConfigDirectory::masterFileName;
    botTable().reset(bots);
    settings = std::make_shared<SharedSettings>(std::move(loaded));
}

std::filesystem::path WrenlowMain::chooseLogsFolder() {
    // A value that is not a string is used in its dumped form, so the number 5 names a folder "5".
    // Without the setting the logs go beside the master settings file.
    const json::Value logPath = settings->get("logPath");
    if (!logPath.isNull()) return std::filesystem::path(logPath.isString() ? logPath.asString() : logPath.dump());
    return settingsFile.parent_path() / "wrenlow-logs";
}

WrenlowMain::WrenlowMain() : registry_(std::make_shared<Registry>()), observers_(std::make_shared<Observers>()) {}

WrenlowMain::~WrenlowMain() {
    // Destroying a std::thread that is still joinable would call std::terminate, and the console
    // loop does not end on its own.
    if (mainThread_ && mainThread_->joinable()) mainThread_->detach();
}

std::shared_ptr<WrenlowMain> WrenlowMain::create() {
    // loadSettings has to run first: constructObjects reads both of these without further checks.
    if (!settings || !configDirectory) throw std::logic_error("The settings are not loaded");
    std::shared_ptr<WrenlowMain> mainObject(new WrenlowMain());
    {
        std::lock_guard lock(instanceMutex);
        // The pointer first: replacing processMain may end the object it names.
        processMainObject = mainObject.get();
        processMain = mainObject;
    }
    // Runs after the object is published, so code called from here, on this or another thread, can
    // already use instance(). It is outside the mutex because instancePtr would otherwise block
    // during construction.
    mainObject->constructObjects();
    return mainObject;
}

void WrenlowMain::constructObjects() {
    const std::filesystem::path folder = chooseLogsFolder();
    if (folder.empty()) throw UserError("The logs folder path is empty.");
    std::error_code error;
    // The result is judged by the error and by what is on disk, not by the return value. A plain
    // file at that path gives no folder and is refused as well, then without a system message in
    // the text.
    createPrivateFolders(folder, error);
    if (error || !std::filesystem::is_directory(folder))
        throw IoError("Unable to create the logs folder " + folder.string() +
                      (error ? ": " + error.message() : std::string()));
    setLogsFolder(folder);

    // Needs the logs folder checked above, and comes before the console, whose main window can ask
    // for the totals.
    usageTracker = std::make_shared<UsageTracker>(configDirectory->root(), folder);

    // In headless mode gui_ stays null, which is why each use of it here is preceded by a test.
    if (!settings->optBoolean("headless", false)) createConsole();

    // The server object exists even when the setting is off, so the registry has one to ask for
    // its state; setState decides whether it runs.
    auto server = std::make_shared<APIWebServer>();
    server->setState(settings->optBoolean("apiServer", false));
    {
        std::lock_guard lock(registry_->mutex);
        registry_->apiServer = server;
    }
    // After the registry has the server, because the console learns through isApiServerRunning,
    // which looks there.
    if (gui_) gui_->refreshWebInterfaceButton();
    addWrenlowListener(server);
}

void WrenlowMain::createConsole() {
    // Made before the console, which is given a reference to it.
    consoleModel_ = std::make_unique<MainObjectModel>(*this);
    try {
        ConsoleOptions options;
        options.windowMode = settings->optBoolean("guiMode", false) || noConsoleGui;
        gui_ = ConsoleHost::start(*consoleModel_, std::move(options));
    } catch (...) {
        // Without a console the process goes on as in headless mode.
        log(std::current_exception());
    }
}

WrenlowMain& WrenlowMain::instance() {
    // The acquire load pairs with the store in create, so a thread that sees the pointer also sees
    // the constructed object. The reference does not keep the object alive; instancePtr does.
    WrenlowMain* mainObject = processMainObject.load(std::memory_order_acquire);
    if (!mainObject) throw std::logic_error("The main object does not exist yet");
    return *mainObject;
}

std::shared_ptr<WrenlowMain> WrenlowMain::instancePtr() {
    std::lock_guard lock(instanceMutex);
    return processMain;
}

void WrenlowMain::start() {
    // A second call does nothing. The bots are launched on the calling thread, so each has been
    // tried before the console loop begins.
    if (mainThread_) return;
    launchConfiguredBots();
    // Without a console this ends the process, since there is nobody to ask for the key.
    if (!settings->has("openAiKey")) editOpenAiKey();
    mainThread_.emplace([this] { run(); });
}

void WrenlowMain::launchConfiguredBots() {
    // A copy: launching may change the table while we walk it.
    for (const BotTable::Entry& entry : botTable().entries()) {
        // The try is inside the loop so that one bot that cannot start does not keep the others
        // from being launched. The entry's own holder is passed on, which makes the bot and the
        // table share their settings.
        try {
            launchBot(entry.botId, entry.options);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            log(failure);
            std::cerr << exceptionReport(failure) << std::endl;
        }
    }
}

void WrenlowMain::shutdown() {
    // Comes first because it may throw: then nothing has been closed yet, and the bots and the
    // server go on as before.
    saveSettings();
    // No request may change what was just saved: the server stops listening
    // and ends its connections (its threads are not waited for).
    if (std::shared_ptr<APIWebServer> server = apiServer()) server->close();
    const std::vector<std::shared_ptr<Wrenlow>> bots = getBots();
    for (const auto& bot : bots) bot->shutdown();
    // Give the connections a moment to send their QUIT before the process ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Polls every 20 ms for at most 2 seconds, so about 100 rounds. With no bots, or none
    // connected, any_of is false at once and there is no wait.
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(bots.begin(), bots.end(),
                       [](const auto& bot) { return bot->getStatus() == Wrenlow::Status::Connected; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Last, so a response the model worker counted until now is in the file.
    if (usageTracker) usageTracker->saveLedger();
    exitProcess(0);
}

void WrenlowMain::shutdownOnSignal() {
    std::shared_ptr<WrenlowMain> mainObject = instancePtr();
    // Still loading the settings: nothing is held that is not on disk.
    if (!mainObject) exitProcess(0);
    // A successful shutdown ends in exitProcess and does not come back. Returning from here
    // therefore means that it failed, and the signal watcher then accepts another attempt.
    try {
        mainObject->shutdown();
    } catch (...) {
        // As after F12: the process goes on with everything in memory; the
        // operator reads why, and may signal again once it is mended.
        const std::exception_ptr failure = std::current_exception();
        log(failure);
        std::cerr << exceptionReport(failure) << std::endl;
    }
}

void WrenlowMain::exitProcess(int status) {
    // _Exit runs no destructors and flushes nothing, so whatever must reach the outside is done by
    // hand here. In return, threads still running never meet a destroyed static object.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (std::shared_ptr<WrenlowMain> mainObject = instancePtr(); mainObject && mainObject->gui_)
        mainObject->gui_->restoreTerminal();
    std::_Exit(status);
}

// ----------------------------------------------------------------- console

void WrenlowMain::setConsole(std::unique_ptr<ConsoleScreen> console) { gui_ = std::move(console); }

void WrenlowMain::editOpenAiKey() {
    // gui_ is null in headless mode and also when the console failed to start.
    if (!gui_) {
        std::cerr << "No OpenAI Key in config file!" << std::endl;
        exitProcess(0);
    }
    gui_->editOpenAiKey();
}

void WrenlowMain::run() {
    try {
        // Without a console the loop only sleeps, which still matters: main waits for this thread,
        // so it keeps the process alive. With one, the pause limits it to about ten passes a
        // second.
        for (;;) {
            if (gui_) gui_->runPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (...) {
        const std::string report = exceptionReport(std::current_exception());
        // The report is the operator's: the terminal, standard error with it,
        // is theirs again before it is printed.
        if (gui_) gui_->restoreTerminal();
        std::cerr << report << std::endl;
    }
    exitProcess(0);
}

std::vector<std::string> WrenlowMain::botListRows() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->rows;
}

std::shared_ptr<Wrenlow> WrenlowMain::getBotAtIndex(int index) const {
    std::string label;
    {
        // The label is copied and the mutex released before the lookup, because getBotbyIdentifier
        // locks the same mutex. A label without a blank is used whole: find gives npos, and substr
        // then takes everything.
        std::lock_guard lock(registry_->mutex);
        if (index < 0 || static_cast<std::size_t>(index) >= registry_->rows.size()) return nullptr;
        label = registry_->rows[static_cast<std::size_t>(index)];
    }
    return getBotbyIdentifier(label.substr(0, label.find(' ')));
}

int WrenlowMain::getMainListIndex(const std::string& botId) const {
    // The index holds only for the moment of the call, as bots may be added or removed once the
    // mutex is free. -1 when no row has the id.
    std::lock_guard lock(registry_->mutex);
    for (std::size_t i = 0; i < registry_->rows.size(); ++i) {
        const std::string& label = registry_->rows[i];
        if (label.substr(0, label.find(' ')) == botId) return static_cast<int>(i);
    }
    return -1;
}

// ----------------------------------------------------------------- queries

std::shared_ptr<Wrenlow> WrenlowMain::getBotbyIdentifier(std::string_view botId) const {
    return registry_->find(botId);
}

std::vector<std::shared_ptr<Wrenlow>> WrenlowMain::getBots() const {
    // Copies the pointers so that callers can loop and call into the bots without the mutex; a bot
    // removed meanwhile stays valid for them.
    std::lock_guard lock(registry_->mutex);
    std::vector<std::shared_ptr<Wrenlow>> bots;
    bots.reserve(registry_->bots.size());
    for (const auto& entry : registry_->bots) bots.push_back(entry.second);
    return bots;
}

SharedSettingsPtr WrenlowMain::getBotSettings(std::string_view botId) const { return botTable().find(botId); }

std::vector<std::string> WrenlowMain::configuredBotIds() const {
    std::vector<std::string> ids;
    for (const BotTable::Entry& entry : botTable().entries()) ids.push_back(entry.botId);
    return ids;
}

// The reverse of the split in loadSettings. Each holder is copied in turn under its own lock, so a
// bot is never half changed in the result, but two bots may be copied at slightly different
// moments.
json::Value WrenlowMain::settingsSnapshot() const {
    json::Value whole = settings->snapshot();
    json::Value bots = json::Value::object();
    for (const BotTable::Entry& entry : botTable().entries()) bots.put(entry.botId, entry.options->snapshot());
    whole.put("bots", std::move(bots));
    return whole;
}

bool WrenlowMain::isApiServerRunning() const {
    // The pointer is fetched first and asked afterwards, so the server is not called with the
    // registry mutex held.
    std::shared_ptr<APIWebServer> server = apiServer();
    return server && server->isRunning();
}

std::shared_ptr<APIWebServer> WrenlowMain::apiServer() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->apiServer;
}

std::string WrenlowMain::webInterfaceAddress() {
    // The settings pointer is still null before loadSettings, and the default port serves then
    // too.
    const int port = settings ? settings->optInt("apiPort", defaultApiPort) : defaultApiPort;
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

const std::vector<std::string>& WrenlowMain::apiUrlKeys() {
    // Built once, on the first call, and shared by reference. updateApiUrls handles exactly these
    // keys, so a new address setting has to be added here.
    static const std::vector<std::string> keys = {"modelsApiUrl", "responsesApiUrl", "completionsApiUrl"};
    return keys;
}

// --------------------------------------------------------------- observers

void WrenlowMain::addWrenlowListener(std::shared_ptr<WrenlowListener> listener) {
    if (!listener) return;
    std::lock_guard lock(observers_->mutex);
    const auto& current = *observers_->list;
    // A listener registered twice would otherwise get every event twice; null is dropped above
    // because a delivery dereferences each entry.
    if (std::find(current.begin(), current.end(), listener) != current.end()) return;
    // The change goes into a new list, since a delivery may be walking the current one without the
    // mutex.
    auto next = std::make_shared<Observers::List>(current);
    next->push_back(std::move(listener));
    observers_->list = std::move(next);
}

void WrenlowMain::removeWrenlowListener(const std::shared_ptr<WrenlowListener>& listener) {
    // A delivery that already has its snapshot may still call the listener after this returns.
    // Events that are still waiting use the new list. Removing an unknown listener changes
    // nothing.
    std::lock_guard lock(observers_->mutex);
    auto next = std::make_shared<Observers::List>(*observers_->list);
    std::erase(*next, listener);
    observers_->list = std::move(next);
}

std::vector<std::shared_ptr<WrenlowListener>> WrenlowMain::listeners() const { return *observers_->snapshot(); }

bool WrenlowMain::waitForNotifications(std::chrono::milliseconds deadline) const {
    return observers_->dispatcher.waitUntilIdle(deadline);
}

void WrenlowMain::notifyListeners(std::function<void(WrenlowListener&)> call, WhenBehind whenBehind,
                                  const void* key) {
    // The delivery holds the observer set, never the main object; the
    // observers are those registered when it runs.
    std::weak_ptr<Observers> weak = observers_;
    // Only hands the event over and does not call the observers itself, so mutators may use it
    // while they hold lock_. whenBehind and key go to the dispatcher for the case of a backlog.
    observers_->dispatcher.post([weak, call = std::move(call)] {
        std::shared_ptr<Observers> observers = weak.lock();
        if (!observers) return;
        try {
            for (const auto& listener : *observers->snapshot()) call(*listener);
        } catch (...) {
            // Ends this event's delivery only; the next event goes to everyone.
            std::cerr << "Exception in thread \"observer notification\" "
                      << exceptionReport(std::current_exception()) << std::endl;
        }
    }, whenBehind, key);
}

// ---------------------------------------------------------------- mutators

void WrenlowMain::persistSettings() {
    // Callers get one short message, with the cause nested in it and logged first.
    // std::throw_with_nested has to be called inside the handler, where the cause is still the
    // current exception. Other exceptions pass through unchanged.
    try {
        configDirectory->save(settingsSnapshot());
    } catch (const IoError& failure) {
        log(failure);
        std::throw_with_nested(IoError("Unable to save bot configuration"));
    } catch (const std::filesystem::filesystem_error& failure) {
        log(failure);
        std::throw_with_nested(IoError("Unable to save bot configuration"));
    }
}

std::shared_ptr<Wrenlow> WrenlowMain::launchBot(const std::string& botId, json::Value options) {
    return launchBot(botId, std::make_shared<SharedSettings>(std::move(options)));
}

std::shared_ptr<Wrenlow> WrenlowMain::launchBot(const std::string& botId, SharedSettingsPtr options) {
    // importBot calls this with lock_ already held, so lock_ has to be a mutex that one thread may
    // take more than once.
    std::lock_guard registryLock(lock_);
    ConfigDirectory::validateBotId(botId);
    if (registry_->find(botId)) throw UserError("Bot already exists: " + botId);
    // With "Alpha" configured, launching "alpha" is refused, but launching "Alpha" passes: that is
    // how the bots already in the table are started.
    for (const std::string& configured : configuredBotIds())
        if (configured != botId && equalsIgnoreCase(configured, botId))
            throw UserError("Bot identifier collides with " + configured);
    if (!options) options = std::make_shared<SharedSettings>();

    // Only a new bot is written to disk; one from the table is there already. The entry has to be
    // in the table before the save, which reads the table, and is taken out again if the save
    // fails.
    if (!botTable().find(botId)) {
        botTable().set(botId, options);
        try {
            persistSettings();
        } catch (...) {
            botTable().remove(botId);
            throw;
        }
    }

    // Only a bot that was created and started enters the registry. If either call throws, the
    // queries and the main window do not see it.
    std::shared_ptr<Wrenlow> bot = Wrenlow::create(botId, options);
    bot->start();
    {
        // Both lists grow under one lock, so no query finds the bot in one and not in the other.
        std::lock_guard lock(registry_->mutex);
        registry_->bots.emplace_back(botId, bot);
        registry_->rows.push_back(botId);
    }
    // The event holds the bot, so it still exists at delivery even if it was removed before that.
    notifyListeners([bot](WrenlowListener& listener) { listener.onBotAdded(bot); });
    return bot;
}

std::shared_ptr<Wrenlow> WrenlowMain::importBot(const std::string& botId, const json::Value& imported) {
    std::lock_guard registryLock(lock_);
    json::Value options = BotEditorOptions::importedConfig(imported, botId);
    // Set before the launch, so the imported bot starts from and is saved with this value,
    // whatever the imported settings say.
    options.put("enabled", false);
    // Stricter than launchBot, which accepts an exact match with a configured bot. An import under
    // such an id would put its settings in place of the existing ones.
    for (const std::string& configured : configuredBotIds())
        if (equalsIgnoreCase(configured, botId)) throw UserError("Bot already exists: " + botId);
    const std::filesystem::path file = configDirectory->botFile(botId);
    std::error_code error;
    // Catches a file on disk that belongs to no entry of the table, which the save of the new bot
    // would write over. This form of exists reports trouble through error and does not throw.
    if (std::filesystem::exists(file, error))
        throw UserError("Bot configuration file already exists: " + file.string());
    return launchBot(botId, std::move(options));
}

void WrenlowMain::removeBot(const std::shared_ptr<Wrenlow>& bot) {
    if (!bot) throw UserError("No bot to remove.");
    // The registry's reference goes only after the registry lock: when it is
    // the last one, the bot's destructor joins threads that take that lock.
    std::shared_ptr<Wrenlow> removed;
    std::lock_guard registryLock(lock_);
    bot->shutdown();
    const std::string botId = bot->getBotId();
    {
        std::lock_guard lock(registry_->mutex);
        // Only this very bot: a stale object must not remove its successor.
        auto found = std::find_if(registry_->bots.begin(), registry_->bots.end(),
                                  [&](const auto& entry) { return entry.first == botId && entry.second == bot; });
        // The bot was removed before or never registered: nothing is saved and no observer is told
        // a second time.
        if (found == registry_->bots.end()) return;
        removed = std::move(found->second);
        registry_->bots.erase(found);
    }
    removed->markRemoved();
    if (auto gui = ConsoleHost::processGui()) BotWindow::closeAll(*gui, removed);
    // Before the save, so that the snapshot written no longer contains the bot.
    botTable().remove(botId);
    persistSettings();
    {
        std::lock_guard lock(registry_->mutex);
        auto row = std::find_if(registry_->rows.begin(), registry_->rows.end(), [&](const std::string& label) {
            return label.substr(0, label.find(' ')) == botId;
        });
        if (row != registry_->rows.end()) registry_->rows.erase(row);
    }
    notifyListeners([removed](WrenlowListener& listener) { listener.onBotRemoved(removed); });
}

void WrenlowMain::saveSettings() {
    std::lock_guard registryLock(lock_);
    // Points the table at the holders the running bots use now, so the snapshot saves their
    // current settings. Configured bots that are not running keep the entry they have.
    for (const auto& bot : getBots()) botTable().set(bot->getBotId(), bot->getBotOptions());
    persistSettings();
}

namespace {

// A null value deletes its key and others replace or add. Changes {"a": null, "b": 2} on {"a": 1,
// "c": 3} give {"b": 2, "c": 3}; keys that are not mentioned stay.
void applyChanges(json::Value& target, const json::Value& changes) {
    for (const auto& member : changes.asObject()) {
        if (member.value.isNull())
            target.remove(member.key);
        else
            target.put(member.key, member.value);
    }
}

}  // namespace

void WrenlowMain::updateBotOptions(const std::shared_ptr<Wrenlow>& bot, const json::Value& changes) {
    if (!bot) throw UserError("No bot to update.");
    std::lock_guard registryLock(lock_);
    const std::string& botId = bot->getBotId();
    // A removed bot's settings would bring its deleted file back.
    if (registry_->find(botId) != bot) throw UserError(Wrenlow::removedMessage);
    const SharedSettingsPtr& live = bot->getBotOptions();
    // The changes are tried on a copy, and that copy is saved first. If the save throws, the live
    // settings and the bot are untouched.
    json::Value copy = live->snapshot();
    applyChanges(copy, changes);
    json::Value settingsCopy = settingsSnapshot();
    settingsCopy.get("bots").put(botId, std::move(copy));
    configDirectory->save(settingsCopy);
    // Applies the changes again instead of storing the copy, because the bot may have changed
    // other keys since the snapshot, and the copy would undo that.
    live->update([&](json::Value& value) { applyChanges(value, changes); });
    botTable().set(botId, live);
}

void WrenlowMain::updateBotOptions(const std::string& botId, const json::Value& changes) {
    std::shared_ptr<Wrenlow> bot = getBotbyIdentifier(botId);
    if (!bot) throw UserError("No such bot: " + botId);
    updateBotOptions(bot, changes);
}

void WrenlowMain::updateOpenAiKey(const std::optional<std::string>& key) {
    std::lock_guard registryLock(lock_);
    // The checks look at the key as entered: "abc" followed by a line feed is refused, although
    // trimming would remove the line feed. Blanks at the ends are accepted and cut off below.
    if (!key || TextRules::trim(*key).empty() || utf16Length(*key) > maxOpenAiKeyLength || hasLineBreak(*key))
        throw UserError("Enter a non-empty OpenAI key without line breaks.");
    const std::string trimmed = TextRules::trim(*key);
    json::Value copy = settings->snapshot();
    copy.put("openAiKey", trimmed);
    // Writes the master settings without the bots. If it throws, the key in use stays the old one.
    configDirectory->saveMaster(copy);
    settings->put("openAiKey", trimmed);
}

void WrenlowMain::updateApiSettings(bool enabled, std::int64_t port, const std::optional<std::string>& password) {
    // The replaced server's request threads may be waiting for the registry
    // lock, so they are waited for once it is released.
    std::shared_ptr<APIWebServer> replaced;
    // A unique_lock because it has to be released before the wait for the old server further down.
    std::unique_lock registryLock(lock_);
    if (port < 1 || port > 65535) throw UserError("API port must be between 1 and 65535.");
    if (password && hasLineBreak(*password)) throw UserError("API password cannot contain line breaks.");
    // An absent or empty password means that the stored one is kept, so the port can be changed
    // without entering it again.
    const std::string effective =
        password && !password->empty() ? *password : settings->optString("apiPassword", "");
    if (enabled && effective.empty()) throw UserError("Set an API password before enabling the web interface.");

    json::Value copy = settings->snapshot();
    copy.put("apiServer", enabled);
    copy.put("apiPort", port);
    copy.put("apiPassword", effective);
    configDirectory->saveMaster(copy);
    // All three go in under one lock, so a reader that takes a snapshot never sees the new port
    // with the old password.
    settings->update([&](json::Value& value) {
        value.put("apiServer", enabled);
        value.put("apiPort", port);
        value.put("apiPassword", effective);
    });

    replaced = replaceApiServer(enabled);
    // Read while lock_ is still held, so the answer is about the server just installed and not
    // about one from a later call.
    const bool listening = isApiServerRunning();
    registryLock.unlock();
    if (replaced) replaced->awaitClosed();
    // Thrown last: the settings are saved and the old server has ended by now, so the caller
    // learns only that the new one is not listening.
    if (enabled && !listening)
        throw IoError("Settings saved, but the API server could not listen on port " + std::to_string(port) + ".");
}

// Called with lock_ held, and therefore only closes the old server and returns it; waiting for its
// threads is left to the caller. The result is null when there was none.
std::shared_ptr<APIWebServer> WrenlowMain::replaceApiServer(bool enabled) {
    std::shared_ptr<APIWebServer> old = apiServer();
    if (old) {
        // Closed before the new server starts, since both may be set to the same port.
        old->close();
        removeWrenlowListener(old);
    }
    auto server = std::make_shared<APIWebServer>();
    {
        std::lock_guard lock(registry_->mutex);
        registry_->apiServer = server;
    }
    addWrenlowListener(server);
    server->setState(enabled);
    if (gui_) gui_->refreshWebInterfaceButton();
    return old;
}

void WrenlowMain::updateApiUrls(const json::Value& urls) {
    std::lock_guard registryLock(lock_);
    json::Value copy = settings->snapshot();
    for (const std::string& key : apiUrlKeys()) {
        // A key that is absent leaves its setting alone, and a value that is not an object changes
        // none. A blank text removes the setting: {"modelsApiUrl": "  "} is trimmed to nothing and
        // drops that key, while the other two stay.
        const json::Value* value = urls.isObject() ? urls.find(key) : nullptr;
        if (!value) continue;
        if (!value->isString()) throw UserError(key + " must be text.");
        const std::string text = TextRules::trim(value->asString());
        BotEditorOptions::validateUrl(key, text);
        if (text.empty())
            copy.remove(key);
        else
            copy.put(key, text);
    }
    configDirectory->saveMaster(copy);
    // Carries over only the address keys, so other settings changed since the snapshot are kept. A
    // key missing from the copy was cleared or never set, and is removed here too.
    settings->update([&](json::Value& value) {
        for (const std::string& key : apiUrlKeys()) {
            if (const json::Value* stored = copy.find(key))
                value.put(key, *stored);
            else
                value.remove(key);
        }
    });
}

}  // namespace wrenlow
