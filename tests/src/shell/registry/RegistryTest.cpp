/*
 * Drives the bot registry from outside: a test prepares files under cfg(), calls boot(), then
 * works through main and compares error texts, settings files, the bot list and delivered events.
 * A FolderState taken before a refused call is compared with one taken after it, to show that the
 * refusal wrote nothing. Events are delivered apart from the caller, so a test waits with waitFor,
 * settle or waitForNotifications before it trusts a log. Files that boot() is meant to load have
 * to exist before it, and a folder put in the place of a settings file afterwards makes its next
 * write fail.
 */
#include "RegistryFixture.h"

#include "http/HttpClient.h"
#include "shell/ConsoleScreen.h"
#include "shell/Errors.h"
#include "web/APIWebServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <numeric>
#include <set>
#include <thread>

namespace wrenlow::test {
namespace {

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, LaunchAddsAndSavesANewBotAndRefusesClashes) {
    writeBotFile("bot1", R"({"nickname": "bot1", "server": "irc.invalid", "enabled": false})");
    boot();
    // Taken after boot(), so whatever booting itself writes is already part of the baseline.
    const FolderState loaded(cfg());

    // A configured bot that is not running yet is launched without a write.
    auto bot1 = main->launchBot("bot1", main->getBotSettings("bot1"));
    EXPECT_EQ(FolderState(cfg()), loaded);

    // The refusal looks at the running bots: the same id is a duplicate, while an id that differs
    // just in case is a collision, because both would share one file on a case-insensitive
    // filesystem.
    EXPECT_EQ(failureOf([&] { main->launchBot("bot1", quietBot("x")); }), "Bot already exists: bot1");
    EXPECT_EQ(failureOf([&] { main->launchBot("Bot1", quietBot("x")); }), "Bot identifier collides with bot1");
    // This id would claim wrenlow.json, the master settings file, as its bot file; the next one
    // would lead out of the settings folder.
    EXPECT_EQ(failureOf([&] { main->launchBot("wrenlow", quietBot("x")); }),
              "Invalid or reserved bot identifier: wrenlow");
    EXPECT_EQ(failureOf([&] { main->launchBot("../up", quietBot("x")); }), "Invalid or reserved bot identifier: ../up");
    // One character more and the name of the bot file's temporary passes 255 bytes.
    EXPECT_EQ(failureOf([&] { main->launchBot(std::string(227, 'x'), quietBot("x")); }),
              "Bot identifier too long: at most 226 characters");
    EXPECT_EQ(FolderState(cfg()), loaded);
    // The upper edge of the range: 226 characters and the 29 that the temporary's name adds make
    // exactly 255 bytes.
    const std::string longest(226, 'x');
    auto longBot = main->launchBot(longest, quietBot("x"));
    EXPECT_EQ(fileOf(longest + ".json"), quietBot("x"));
    // Has to go before the list checks below, which expect bot1 and bot2 alone, at indexes 0 and
    // 1.
    main->removeBot(longBot);

    auto bot2 = main->launchBot("bot2", quietBot("second"));
    EXPECT_EQ(fileOf("bot2.json"), quietBot("second"));
    // Both sides are pointers, so this asks for one shared object and not for equal copies. A
    // change made through the bot's options is then also what a later save writes.
    EXPECT_EQ(main->getBotSettings("bot2"), bot2->getBotOptions());
    EXPECT_EQ(main->getBotbyIdentifier("bot2"), bot2);
    // Lookup is case-sensitive, unlike the collision check at launch.
    EXPECT_EQ(main->getBotbyIdentifier("BOT2"), nullptr);
    EXPECT_EQ(main->botListRows(), (std::vector<std::string>{"bot1", "bot2"}));
    EXPECT_EQ(main->getBotAtIndex(1), bot2);
    // Indexes count from 0 in the order of botListRows(), and -1 stands for an id without a row.
    EXPECT_EQ(main->getMainListIndex("bot2"), 1);
    EXPECT_EQ(main->getMainListIndex("nobody"), -1);
    EXPECT_TRUE(recorder->waitFor("added bot1"));
    EXPECT_TRUE(recorder->waitFor("added bot2"));
}

// A launch has to undo itself when its file cannot be written: settings entry, bot and row are
// gone by the time the exception reaches the caller.
TEST_F(RegistryTest, LaunchWhoseSaveFailsLeavesNoTrace) {
    boot();
    fs::create_directories(cfg() / "newbot.json");  // the bot file cannot be written
    const FolderState before(cfg());
    const std::string failure = failureOf([&] { main->launchBot("newbot", quietBot("newbot")); });
    EXPECT_EQ(failure, "Unable to save bot configuration");
    EXPECT_EQ(main->getBotSettings("newbot"), nullptr);
    EXPECT_EQ(main->getBotbyIdentifier("newbot"), nullptr);
    EXPECT_TRUE(main->botListRows().empty());
    EXPECT_EQ(FolderState(cfg()), before);
    // The message given to the caller is general; the id of the bot is found in the log.
    EXPECT_NE(readFile(logs() / "exceptions.log").find("newbot"), std::string::npos);
    // Pending events must be through before the log is called empty, or one that arrives late
    // would go unnoticed.
    recorder->settle(*main);
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(RegistryTest, ImportIsCheckedAndNeverConnects) {
    writeBotFile("Alpha", R"({"nickname": "Alpha", "server": "irc.invalid", "enabled": false})");
    boot();
    const json::Value config = json::Value{{"server", "irc.invalid"}, {"enabled", true}, {"nickname", "imp"}};
    // Import compares without regard to case, so "alpha" is refused because of "Alpha". It says so
    // with the plain duplicate text, where launchBot would speak of a collision.
    EXPECT_EQ(failureOf([&] { main->importBot("alpha", config); }), "Bot already exists: alpha");
    // The key apiPort gives away a master settings document, which must not be stored as a bot.
    EXPECT_EQ(failureOf([&] { main->importBot("x", json::Value{{"apiPort", 1}}); }),
              "Import a single bot configuration, not master settings (apiPort).");
    // Written after boot(), so the registry has no entry for it. Import has to look at the disk as
    // well, and must leave no settings entry behind when it refuses.
    writeFile(cfg() / "late.json", "{}");
    EXPECT_EQ(failureOf([&] { main->importBot("late", config); }),
              "Bot configuration file already exists: " + (cfg() / "late.json").string());
    EXPECT_EQ(main->getBotSettings("late"), nullptr);

    auto bot = main->importBot("imp", config);
    // The imported document says enabled is true, yet both the bot and its file end up with false.
    // The other keys pass through unchanged.
    EXPECT_FALSE(bot->isEnabled());
    EXPECT_EQ(fileOf("imp.json"), (json::Value{{"server", "irc.invalid"}, {"enabled", false}, {"nickname", "imp"}}));
    EXPECT_TRUE(recorder->waitFor("added imp"));
}

TEST_F(RegistryTest, RemoveDeletesTheBotFileAndIgnoresAnUnregisteredBot) {
    boot();
    auto bot = main->launchBot("gone", quietBot("gone"));
    // An ASSERT, since the check after the removal would prove nothing if the file had never been
    // there.
    ASSERT_TRUE(fs::exists(cfg() / "gone.json"));
    main->removeBot(bot);
    EXPECT_FALSE(fs::exists(cfg() / "gone.json"));
    EXPECT_EQ(main->getBotbyIdentifier("gone"), nullptr);
    EXPECT_EQ(main->getBotSettings("gone"), nullptr);
    EXPECT_TRUE(main->botListRows().empty());
    EXPECT_TRUE(recorder->waitFor("removed gone"));

    const FolderState after(cfg());
    main->removeBot(bot);  // shut down again, nothing else
    EXPECT_EQ(FolderState(cfg()), after);
    // Gives a second "removed gone" the time to arrive, so that the count of 1 below is final.
    recorder->settle(*main);
    const auto events = recorder->events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "removed gone"), 1);
    // A null bot is an error, whereas a bot that is no longer registered is accepted quietly.
    EXPECT_THROW(main->removeBot(nullptr), UserError);

    // The identifier can be launched again, as a new bot.
    auto again = main->launchBot("gone", quietBot("gone"));
    EXPECT_NE(again, bot);
    // Removal goes by object and not by id: both objects carry the id "gone", and a match by id
    // would take down the new bot.
    main->removeBot(bot);  // the stale object leaves its successor alone
    EXPECT_EQ(main->getBotbyIdentifier("gone"), again);
}

TEST_F(RegistryTest, ARemovedBotRefusesToConnectOrWriteItsSettingsBack) {
    boot();
    // The test keeps its own pointer, so the bot object can still be called after the registry has
    // let go of it.
    auto bot = main->launchBot("gone", quietBot("gone"));
    main->removeBot(bot);
    const FolderState after(cfg());

    // What a window still open on the bot could ask for: nothing comes back.
    bot->connect();
    // On a removed bot connect() returns quietly and creates no client, while the two calls that
    // would change settings throw.
    EXPECT_EQ(bot->getClient(), nullptr);
    EXPECT_EQ(failureOf([&] { bot->setEnabled(true); }), "This bot was removed.");
    EXPECT_EQ(failureOf([&] { main->updateBotOptions(bot, json::Value{{"model", "gpt-4o"}}); }),
              "This bot was removed.");
    EXPECT_EQ(FolderState(cfg()), after);
    // The refused update must not reach the options in memory either. The default "" keeps the
    // check valid when no model is set.
    EXPECT_NE(bot->getBotOptions()->optString("model", ""), "gpt-4o");
    EXPECT_EQ(main->getBotbyIdentifier("gone"), nullptr);
}

TEST_F(RegistryTest, RemoveWhoseSaveFailsKeepsTheRowAndSendsNothing) {
    boot();
    auto bot = main->launchBot("keep", quietBot("keep"));
    ASSERT_TRUE(recorder->waitFor("added keep"));
    // With a folder in the place of the master file, the save that belongs to the removal fails.
    fs::remove(cfg() / "wrenlow.json");
    fs::create_directory(cfg() / "wrenlow.json");
    EXPECT_EQ(failureOf([&] { main->removeBot(bot); }), "Unable to save bot configuration");
    // The failed save leaves a mixed state on purpose of this check: lookup and settings have
    // dropped the bot, but its row stays and no removal event goes out. Code that reads the rows
    // has to cope with an id that getBotbyIdentifier no longer finds.
    EXPECT_EQ(main->getBotbyIdentifier("keep"), nullptr);
    EXPECT_EQ(main->getBotSettings("keep"), nullptr);
    EXPECT_EQ(main->botListRows(), std::vector<std::string>{"keep"});
    recorder->settle(*main);
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"added keep"});
}

TEST_F(RegistryTest, SaveSettingsWritesEveryLiveObject) {
    boot();
    auto bot = main->launchBot("live", quietBot("live"));
    // Changed directly in memory, without updateBotOptions, so nothing has been written until
    // saveSettings() collects the options of the live bots.
    bot->getBotOptions()->put("model", "gpt-4o");
    main->saveSettings();
    EXPECT_EQ(fileOf("live.json").getString("model"), "gpt-4o");

    fs::remove(cfg() / "wrenlow.json");
    fs::create_directory(cfg() / "wrenlow.json");
    try {
        main->saveSettings();
        // Reached only when no exception came; without it a save that wrongly succeeds would pass.
        ADD_FAILURE() << "saved";
    } catch (const IoError& failure) {
        EXPECT_STREQ(failure.what(), "Unable to save bot configuration");
        // what() stays general, and the underlying reason travels as a nested cause that
        // exceptionReport() spells out.
        EXPECT_NE(exceptionReport(failure).find("Caused by: "), std::string::npos);
    }
}

TEST_F(RegistryTest, BotOptionsAreWrittenBeforeTheyChangeAndCarryEveryBot) {
    boot();
    json::Value first = quietBot("a");
    first.put("user", "u");
    auto a = main->launchBot("a", first);
    auto b = main->launchBot("b", quietBot("b"));
    // A change that exists in memory only. The update of bot a below has to carry it to b.json
    // too, since the write covers the other bots as well.
    b->getBotOptions()->put("systemPreamble", "memory only");

    // The update is merged into the options: "model" is set, and a null value removes its key, so
    // "user" disappears from file and memory.
    main->updateBotOptions(a, json::Value{{"model", "x"}, {"user", nullptr}});
    EXPECT_EQ(fileOf("a.json").getString("model"), "x");
    EXPECT_FALSE(fileOf("a.json").has("user"));
    EXPECT_EQ(fileOf("b.json").getString("systemPreamble"), "memory only");
    EXPECT_EQ(a->getBotOptions()->optString("model"), "x");
    EXPECT_FALSE(a->getBotOptions()->has("user"));

    fs::remove(cfg() / "a.json");
    fs::create_directory(cfg() / "a.json");
    // The write comes first and fails here, so the options in memory keep "x". In the opposite
    // order the bot would run with a model that no file holds.
    EXPECT_THROW(main->updateBotOptions(a, json::Value{{"model", "y"}}), IoError);
    EXPECT_EQ(a->getBotOptions()->optString("model"), "x");
}

TEST_F(RegistryTest, OpenAiKeyIsCheckedTrimmedAndWrittenToTheMasterFileOnly) {
    boot();
    main->launchBot("bystander", quietBot("bystander"));
    const FolderState before(cfg());
    // Missing, empty and blank keys, either kind of line break inside, and one character more than
    // the limit of 16384.
    const std::optional<std::string> refused[] = {std::nullopt, "", "   ", "a\nb", "a\rb", std::string(16385, 'k')};
    for (const auto& key : refused) {
        EXPECT_EQ(failureOf([&] { main->updateOpenAiKey(key); }), "Enter a non-empty OpenAI key without line breaks.");
        EXPECT_EQ(FolderState(cfg()), before);
        EXPECT_FALSE(WrenlowMain::settings->has("openAiKey"));
    }
    // The modification time reveals a rewrite even when the content would come out the same.
    const auto botFileTime = fs::last_write_time(cfg() / "bystander.json");

    // Command-line overrides reach the master file with its next write; "headless" never does.
    WrenlowMain::settings->put("logPath", "logs2");
    WrenlowMain::settings->put("guiMode", true);
    WrenlowMain::settings->put("headless", true);
    // The blanks around the key are cut off before it is stored, in memory and in the file alike.
    main->updateOpenAiKey("  sk-test  ");
    EXPECT_EQ(WrenlowMain::settings->optString("openAiKey"), "sk-test");
    // Compares the whole document, so a "headless" key that slipped through would fail it.
    EXPECT_EQ(fileOf("wrenlow.json"),
              (json::Value{{"logPath", "logs2"}, {"guiMode", true}, {"openAiKey", "sk-test"}}));
    EXPECT_EQ(fs::last_write_time(cfg() / "bystander.json"), botFileTime);

    // The longest key accepted, one character below the refused 16385.
    main->updateOpenAiKey(std::string(16384, 'k'));
    EXPECT_EQ(fileOf("wrenlow.json").getString("openAiKey").size(), 16384u);
}

// A socket that keeps a port busy for as long as it lives.
class BusyPort {
public:
    // The address starts zeroed, so its port is 0 and the kernel picks a free one at bind;
    // getsockname then reads back which. Binding to INADDR_ANY takes the port on every local IPv4
    // address, so a server that binds to the loopback address alone is blocked as well.
    BusyPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 1);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        // The kernel reports the port in network byte order.
        port_ = ntohs(address.sin_port);
    }
    // Frees the port again, so the object must outlive the calls that expect to find it busy.
    ~BusyPort() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

TEST_F(RegistryTest, WebSettingsReplaceTheServerObject) {
    boot();
    const FolderState before(cfg());
    const auto original = main->apiServer();
    // 0 and 65536 are the first values outside the range on either side.
    EXPECT_EQ(failureOf([&] { main->updateApiSettings(false, 0, "pw"); }), "API port must be between 1 and 65535.");
    EXPECT_EQ(failureOf([&] { main->updateApiSettings(false, 65536, "pw"); }), "API port must be between 1 and 65535.");
    EXPECT_EQ(failureOf([&] { main->updateApiSettings(false, 1, "a\nb"); }), "API password cannot contain line breaks.");
    // No password is stored yet, so the empty one is refused here. Further down, with "pw" stored,
    // it means that the old password stays.
    EXPECT_EQ(failureOf([&] { main->updateApiSettings(true, 1, ""); }),
              "Set an API password before enabling the web interface.");
    EXPECT_EQ(FolderState(cfg()), before);
    EXPECT_EQ(main->apiServer(), original);

    const int port = freeTcpPort();
    main->updateApiSettings(false, port, "pw");
    const auto stopped = main->apiServer();
    EXPECT_NE(stopped, original);
    // The server object is an observer too. Replacing it has to swap the entry in this list, or
    // events would go on to the old object.
    auto observers = main->listeners();
    EXPECT_NE(std::find(observers.begin(), observers.end(), stopped), observers.end());
    EXPECT_EQ(std::find(observers.begin(), observers.end(), original), observers.end());
    // A disabled server still gets its object, which just does not listen, and the address below
    // is built from the saved port all the same.
    EXPECT_FALSE(main->isApiServerRunning());
    EXPECT_EQ(WrenlowMain::webInterfaceAddress(), "http://127.0.0.1:" + std::to_string(port) + "/");

    // Enabling with an empty password keeps the stored one; saving the same
    // settings again still makes a new server, which gets the port.
    for (int round = 0; round < 2; ++round) {
        const auto previous = main->apiServer();
        // In the second round the previous server is listening on this very port, so it has to
        // give the port up before its successor can bind.
        main->updateApiSettings(true, port, "");
        EXPECT_NE(main->apiServer(), previous);
        EXPECT_TRUE(main->isApiServerRunning());
        EXPECT_EQ(fileOf("wrenlow.json"),
                  (json::Value{{"apiServer", true}, {"apiPort", port}, {"apiPassword", "pw"}}));
        // The path is of no interest: a response with any status of 200 or more shows that the new
        // server answers.
        const auto answer = http::HttpClient::get("http://127.0.0.1:" + std::to_string(port) + "/wrenlow/none");
        EXPECT_GE(answer.status, 200);
    }

    BusyPort busy;
    // The settings are saved before the server tries to listen, so the failure leaves the new port
    // in the file with no server running. A missing password is accepted here because "pw" is
    // already stored.
    EXPECT_EQ(failureOf([&] { main->updateApiSettings(true, busy.port(), std::nullopt); }),
              "Settings saved, but the API server could not listen on port " + std::to_string(busy.port()) + ".");
    EXPECT_EQ(fileOf("wrenlow.json").getLong("apiPort"), busy.port());
    EXPECT_FALSE(main->isApiServerRunning());
    observers = main->listeners();
    // The server that could not listen is still registered, so a later change of settings finds
    // and replaces it like any other.
    EXPECT_NE(std::find(observers.begin(), observers.end(), main->apiServer()), observers.end());
}

TEST_F(RegistryTest, ApiAddressesAreCheckedAsAWhole) {
    writeFile(cfg() / "wrenlow.json", R"({"responsesApiUrl": "http://old", "modelsApiUrl": "http://models"})");
    boot();
    const FolderState before(cfg());
    EXPECT_EQ(failureOf([&] { main->updateApiUrls(json::Value{{"modelsApiUrl", 5}}); }), "modelsApiUrl must be text.");
    // Null counts as a wrong type here; it does not remove the key as it does in updateBotOptions.
    EXPECT_EQ(failureOf([&] { main->updateApiUrls(json::Value{{"modelsApiUrl", nullptr}}); }),
              "modelsApiUrl must be text.");
    EXPECT_EQ(failureOf([&] {
                  // The first address is valid and the second is not. All are checked before one
                  // is stored, so modelsApiUrl keeps its old value.
                  main->updateApiUrls(json::Value{{"modelsApiUrl", "http://new"}, {"completionsApiUrl", "ftp://x"}});
              }),
              "completionsApiUrl must be an HTTP or HTTPS URL.");
    EXPECT_EQ(FolderState(cfg()), before);
    EXPECT_EQ(WrenlowMain::settings->optString("modelsApiUrl"), "http://models");

    // A blank address removes its key, blanks around an address are cut off, and the unknown key
    // "other" is ignored. modelsApiUrl is not mentioned and therefore stays.
    main->updateApiUrls(json::Value{{"responsesApiUrl", "  "}, {"completionsApiUrl", " https://c/v1 "}, {"other", 1}});
    EXPECT_EQ(fileOf("wrenlow.json"),
              (json::Value{{"modelsApiUrl", "http://models"}, {"completionsApiUrl", "https://c/v1"}}));
    EXPECT_FALSE(WrenlowMain::settings->has("responsesApiUrl"));
    EXPECT_FALSE(WrenlowMain::settings->has("other"));
    EXPECT_EQ(WrenlowMain::settings->optString("completionsApiUrl"), "https://c/v1");
}

// Notes each event under its own name into a log shared by several observers.
class OrderedObserver : public RecordingListener {
public:
    OrderedObserver(std::string name, std::shared_ptr<RecordingListener> log, bool fails)
        : name_(std::move(name)), log_(std::move(log)), fails_(fails) {}
    // Writes its note before it throws, so a failed delivery shows up in the log too. The method
    // is no part of the listener interface; callers reach it through a dynamic_cast.
    void deliver(int event) {
        log_->note(name_ + " " + std::to_string(event));
        if (fails_) throw std::runtime_error("observer failed");
    }

private:
    std::string name_;
    std::shared_ptr<RecordingListener> log_;
    bool fails_;
};

TEST_F(RegistryTest, ObserversAreCalledInRegistrationOrderAndAFailureEndsOnlyThatEvent) {
    boot();
    // The fixture's recorder would add to the number of listeners checked below.
    main->removeWrenlowListener(recorder);
    auto log = std::make_shared<RecordingListener>();
    auto first = std::make_shared<OrderedObserver>("first", log, false);
    auto failing = std::make_shared<OrderedObserver>("failing", log, true);
    auto last = std::make_shared<OrderedObserver>("last", log, false);
    main->addWrenlowListener(first);
    // If the repeated registration counted, the list would hold four entries and "first" would
    // note each event twice.
    main->addWrenlowListener(first);  // once only
    main->addWrenlowListener(last);
    EXPECT_EQ(main->listeners().size(), 3u);  // with the web server object

    constexpr int events = 20;
    auto fire = [&](int event) {
        main->notifyListeners([event](WrenlowListener& listener) {
            // The web server object is in the list as well and has no deliver(); the cast passes
            // over it.
            if (auto* observer = dynamic_cast<OrderedObserver*>(&listener)) observer->deliver(event);
        });
    };
    for (int event = 0; event < events; ++event) fire(event);
    // "last" is called after "first", so once its note for an event is there, the one of "first"
    // is too.
    for (int event = 0; event < events; ++event) ASSERT_TRUE(log->waitFor("last " + std::to_string(event)));
    const auto seen = log->events();
    for (int event = 0; event < events; ++event) {
        // Gives the position of a note in the log. A note that is missing gives the size of the
        // log, which is beyond every real position.
        const auto at = [&](const std::string& name, int which) {
            return std::find(seen.begin(), seen.end(), name + " " + std::to_string(which)) - seen.begin();
        };
        EXPECT_LT(at("first", event), at("last", event)) << event;
        // Events arrive in the order fired, each delivered whole before the next.
        if (event > 0) {
            EXPECT_LT(at("last", event - 1), at("first", event)) << event;
        }
    }

    // A failing observer in the middle: the ones after it miss that event only.
    main->removeWrenlowListener(last);
    // "last" was taken out and is added again after "failing", because the order of registration
    // decides who comes after the failure.
    main->addWrenlowListener(failing);
    main->addWrenlowListener(last);
    for (int event = events; event < 2 * events; ++event) fire(event);
    for (int event = events; event < 2 * events; ++event) ASSERT_TRUE(log->waitFor("failing " + std::to_string(event)));
    // By now "failing" has noted events 20 to 39, so none of them is still on its way to it.
    main->removeWrenlowListener(failing);
    // Event 40 serves as an end mark: events arrive in order, so once "last" has noted it, its
    // notes for 20 to 39 can no longer turn up late.
    fire(2 * events);
    ASSERT_TRUE(log->waitFor("last " + std::to_string(2 * events)));
    for (int event = events; event < 2 * events; ++event) {
        const auto after = log->events();
        EXPECT_EQ(std::find(after.begin(), after.end(), "last " + std::to_string(event)), after.end()) << event;
    }
}

// Stands in for the console: records what the registry held when the key was asked for.
class KeyRequestConsole : public ConsoleScreen {
public:
    explicit KeyRequestConsole(WrenlowMain& main) : main_(main) {}
    void refreshWebInterfaceButton() override {}
    // Copies the ids at the moment of the call, as the list of bots may be different by the time
    // the test looks.
    void editOpenAiKey() override {
        for (const auto& bot : main_.getBots()) botsAtKeyRequest.push_back(bot->getBotId());
        ++keyRequests;
    }
    void runPass() override {}
    void restoreTerminal() noexcept override {}

    std::vector<std::string> botsAtKeyRequest;
    std::atomic<int> keyRequests = 0;

private:
    WrenlowMain& main_;
};

// Threads of this process, from /proc.
std::size_t processThreads() {
    // Linux keeps one entry per thread in this folder, and a default-made iterator marks the end,
    // so the distance is the number of threads.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Blocks every delivery until opened, and notes the thread and order of each.
class GateObserver : public RecordingListener {
public:
    // Waiting releases the mutex, so open() and the readers can take it while a delivery is held
    // up. The condition is tested before the first wait and after each wake-up, which covers a
    // gate that is already open and a wake-up without cause.
    void deliver(int event) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
        order_.push_back(event);
        threads_.insert(std::this_thread::get_id());
    }
    // The gate stays open from here on, and later deliveries pass without waiting.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Returns a copy made under the lock, since the delivering thread may still be adding to the
    // original.
    std::vector<int> order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }
    std::size_t threadCount() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::vector<int> order_;
    std::set<std::thread::id> threads_;
};

TEST_F(RegistryTest, EventsArriveInOrderOnOneThreadAndNeverHoldTheCaller) {
    boot();
    main->removeWrenlowListener(recorder);
    auto gate = std::make_shared<GateObserver>();
    main->addWrenlowListener(gate);
    // Counted before the first event of the burst, which may be what starts the delivering thread;
    // hence the allowance of one more below.
    const std::size_t threadsBefore = processThreads();

    // The observer blocks every delivery, yet firing a burst returns: nothing waits for it.
    constexpr int events = 2000;
    for (int event = 0; event < events; ++event)
        main->notifyListeners([event](WrenlowListener& listener) {
            if (auto* observer = dynamic_cast<GateObserver*>(&listener)) observer->deliver(event);
        });
    // One thread delivers, however many events wait (the first event may have started it).
    EXPECT_LE(processThreads(), threadsBefore + 1);
    // A timeout of 0 only asks for the present state, and with the gate closed the events are
    // still waiting.
    EXPECT_FALSE(main->waitForNotifications(std::chrono::milliseconds(0)));

    gate->open();
    // The 60 seconds are an upper bound for slow machines.
    ASSERT_TRUE(main->waitForNotifications(std::chrono::seconds(60)));
    std::vector<int> expected(events);
    // Fills in 0 to 1999, so the comparison finds lost, doubled and swapped events alike.
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(gate->order(), expected);
    EXPECT_EQ(gate->threadCount(), 1u);
    EXPECT_LE(processThreads(), threadsBefore + 1);
}

TEST_F(RegistryTest, StartLaunchesConfiguredBotsBeforeAskingForTheKey) {
    writeBotFile("b1", R"({"nickname": "b1", "server": "irc.invalid", "enabled": false})");
    writeBotFile("b2", R"({"nickname": "b2", "server": "irc.invalid", "enabled": false})");
    boot();
    main->launchBot("b1", main->getBotSettings("b1"));  // so that its launch by start fails
    auto console = std::make_unique<KeyRequestConsole>(*main);
    // The console moves into main on the next line; this reference gives the test access to its
    // notes for as long as main keeps it.
    KeyRequestConsole& seen = *console;
    main->setConsole(std::move(console));
    main->start();
    main->start();  // a second call does nothing
    EXPECT_EQ(seen.keyRequests, 1);
    // Which bot comes first is not part of this check, only that both were there when the key was
    // asked for.
    std::sort(seen.botsAtKeyRequest.begin(), seen.botsAtKeyRequest.end());
    EXPECT_EQ(seen.botsAtKeyRequest, (std::vector<std::string>{"b1", "b2"}));
    // The failed launch of b1 is logged and not thrown, and it stops neither b2 nor the request
    // for the key.
    EXPECT_NE(readFile(logs() / "exceptions.log").find("Bot already exists: b1"), std::string::npos);
}

}  // namespace
}  // namespace wrenlow::test
