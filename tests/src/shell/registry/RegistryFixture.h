#pragma once

#include "OptionTestSupport.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"

#include "bot/Wrenlow.h"
#include "bot/WrenlowListener.h"
#include "json/Value.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow::test {

namespace fs = std::filesystem;

// Every regular file of a folder with its bytes and modification time, to
// show that a refused change touched nothing on disk.
class FolderState {
public:
    explicit FolderState(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                files_[entry.path().filename().string()] = {readFile(entry.path()), fs::last_write_time(entry.path())};
    }
    bool operator==(const FolderState& other) const { return files_ == other.files_; }
    friend std::ostream& operator<<(std::ostream& out, const FolderState& state) {
        for (const auto& [name, file] : state.files_) out << name << " ";
        return out;
    }

private:
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files_;
};

// Records every bot event as "added id", "removed id", ... in arrival order.
class RecordingListener : public WrenlowListener {
public:
    void onBotAdded(const std::shared_ptr<Wrenlow>& bot) override { note("added " + bot->getBotId()); }
    void onBotRemoved(const std::shared_ptr<Wrenlow>& bot) override { note("removed " + bot->getBotId()); }
    void onBotStats(const std::shared_ptr<Wrenlow>& bot) override { note("stats " + bot->getBotId()); }
    void onPreambleChange(const std::shared_ptr<Wrenlow>& bot) override { note("preamble " + bot->getBotId()); }
    void onPrivateMessage(const std::shared_ptr<Wrenlow>& bot, const PrivateMessageEvent&) override {
        note("privmsg " + bot->getBotId());
    }
    void onChannelMessage(const std::shared_ptr<Wrenlow>& bot, const ChannelMessageEvent&) override {
        note("channel " + bot->getBotId());
    }

    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        arrived_.notify_all();
    }
    // True once the event has arrived (within 20 seconds).
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Sends a marker event through the main object and waits for it, so events
    // fired before it have very likely arrived too.
    void settle(WrenlowMain& main) {
        const std::string marker = "marker " + std::to_string(++markers_);
        main.notifyListeners([marker](WrenlowListener& listener) {
            if (auto* recorder = dynamic_cast<RecordingListener*>(&listener)) recorder->note(marker);
        });
        ASSERT_TRUE(waitFor(marker));
        std::lock_guard lock(mutex_);
        std::erase(events_, marker);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> events_;
    int markers_ = 0;
};

// A main object on a settings folder of its own; logs in its default place.
class RegistryFixture : public ::testing::Test {
protected:
    fs::path cfg() const { return scratch / "cfg"; }
    fs::path logs() const { return cfg() / "wrenlow-logs"; }

    void writeBotFile(const std::string& botId, const std::string& json) { writeFile(cfg() / (botId + ".json"), json); }

    void boot() {
        fs::create_directories(cfg());
        WrenlowMain::loadSettings(cfg(), std::nullopt);
        WrenlowMain::settings->put("headless", true);  // no console in tests
        WrenlowMain::chatGPT = std::make_shared<ChatGPT>();
        main = WrenlowMain::create();
        recorder = std::make_shared<RecordingListener>();
        main->addWrenlowListener(recorder);
    }

    static json::Value quietBot(const std::string& nickname) {
        return json::Value{{"nickname", nickname}, {"server", "irc.invalid"}, {"enabled", false}};
    }

    json::Value fileOf(const std::string& name) const { return json::Value::parse(readFile(cfg() / name)); }

    // Event threads still running read the shared objects and the folder, so
    // they end before those go away.
    // So do the bots' status loops, which end within a cycle of a shutdown.
    void TearDown() override {
        if (main) {
            std::vector<std::shared_ptr<Wrenlow>> bots = main->getBots();
            for (const auto& bot : bots) bot->shutdown();
            waitFor([&] {
                return std::none_of(bots.begin(), bots.end(), [](const auto& bot) { return bot->hasStatusThread(); });
            });
            EXPECT_TRUE(main->waitForNotifications(std::chrono::seconds(20)));
        }
    }

    ScratchFolder scratch;
    std::shared_ptr<WrenlowMain> main;
    std::shared_ptr<RecordingListener> recorder;
};

}  // namespace wrenlow::test
