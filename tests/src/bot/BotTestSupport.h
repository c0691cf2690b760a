/*
 * Stands in for the services around a bot, so that a test can run one without a real model and
 * then look at what it did. The host hands out the fake model, logs through the process logger and
 * runs every listener notification on a thread of its own. Those threads may reach a recording
 * listener at the same time, so its counters are atomic and its event list has a mutex. What a
 * listener received is settled only once joinNotifications() has returned; the host's destructor
 * calls it as well.
 */
#pragma once

#include "bot/BotHost.h"
#include "bot/ChatLog.h"
#include "bot/Wrenlow.h"
#include "bot/WrenlowListener.h"
#include "model/ChatGPT.h"
#include "shell/ProcessLogs.h"
#include "support/ChildProcess.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow::test {

namespace fs = std::filesystem;

// Counts the events each observer operation received.
class RecordingListener : public WrenlowListener {
public:
    std::atomic<int> added{0}, removed{0}, stats{0}, preamble{0}, privateMessages{0}, channelMessages{0};
    // Guards channelEvents, which notification threads may extend while a test reads it.
    std::mutex mutex;
    std::vector<ChannelMessageEvent> channelEvents;

    void onBotAdded(const std::shared_ptr<Wrenlow>&) override { ++added; }
    void onBotRemoved(const std::shared_ptr<Wrenlow>&) override { ++removed; }
    void onBotStats(const std::shared_ptr<Wrenlow>&) override { ++stats; }
    void onPreambleChange(const std::shared_ptr<Wrenlow>&) override { ++preamble; }
    void onPrivateMessage(const std::shared_ptr<Wrenlow>&, const PrivateMessageEvent&) override { ++privateMessages; }
    void onChannelMessage(const std::shared_ptr<Wrenlow>&, const ChannelMessageEvent& event) override {
        std::lock_guard lock(mutex);
        channelEvents.push_back(event);
        // Raised after the push, so a test that sees the count reach n finds at least n events in
        // the vector.
        ++channelMessages;
    }
};

// A model client that answers at once with a text of the test's choosing,
// composing the input the way the real client does (on the caller's thread).
class FakeChatGPT : public ChatGPT {
public:
    // Runs on the caller's thread without the mutex held, so it may use calls(). An exception from
    // it leaves callChatGPT() directly and does not travel through the future.
    std::function<std::string(const ChatMessagePtr&)> answer = [](const ChatMessagePtr&) { return "ok"; };
    std::mutex mutex;
    std::vector<ChatMessagePtr> triggers;
    std::vector<json::Value> inputs;

    std::shared_future<ChatMessagePtr> callChatGPT(const std::string&, SharedSettingsPtr settings,
                                                std::shared_ptr<ChatLog> chatLog, std::shared_ptr<GPTTools>,
                                                ChatMessagePtr trigger) override {
        json::Value input = chatLog->getGPTMessages(trigger);
        {
            // Both lists grow under one lock, so triggers[i] and inputs[i] belong to the same call
            // even when several bots' threads call at once.
            std::lock_guard lock(mutex);
            triggers.push_back(trigger);
            inputs.push_back(input);
        }
        std::promise<ChatMessagePtr> reply;
        // The value is set before the future is handed out, so the caller never waits. Without a
        // nickname in the settings the reply has an empty sender.
        reply.set_value(std::make_shared<ChatMessage>(settings->optString("nickname", ""), answer(trigger),
                                                      ChatMessage::now()));
        return reply.get_future().share();
    }
    std::size_t calls() {
        std::lock_guard lock(mutex);
        return triggers.size();
    }
};

// The services a bot gets in tests: the real process logger on a temporary
// logs folder, observers of the test's choosing, a model double.
class TestBotHost : public BotHost {
public:
    // Passes the member, because the parameter has already been moved from when the body runs.
    explicit TestBotHost(fs::path logs) : logs_(std::move(logs)) { ProcessLogs::setLogsFolder(logs_); }
    ~TestBotHost() override { joinNotifications(); }

    std::vector<std::shared_ptr<WrenlowListener>> listeners;
    std::shared_ptr<ChatGPT> model = std::make_shared<FakeChatGPT>();
    std::atomic<int> saves{0};
    std::atomic<int> editorOpened{0};

    void logAppend(std::string_view relativePath, std::string_view text) override {
        ProcessLogs::logAppend(relativePath, text);
    }
    std::optional<fs::path> logsFolder() override { return logs_; }
    void notifyListeners(std::function<void(WrenlowListener&)> action) override {
        std::lock_guard lock(mutex_);
        // The thread gets its own copy of the list: later changes to listeners do not affect it,
        // and the shared pointers keep the listeners alive until the action has run.
        std::vector<std::shared_ptr<WrenlowListener>> targets = listeners;
        threads_.emplace_back([targets, action] {
            for (const auto& listener : targets) action(*listener);
        });
    }
    std::shared_ptr<ChatGPT> chatGPT() override { return model; }
    void saveSettings() override { ++saves; }
    std::optional<json::Value> usageForBot(const std::string&) override { return json::Value{{"requests", 0}}; }
    void openBotEditor(const std::shared_ptr<Wrenlow>&) override { ++editorOpened; }

    void joinNotifications() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            // Only the swap happens under the lock. Joining while holding it would deadlock with
            // an action that itself calls notifyListeners(). Threads started after the swap are
            // left for the next call.
            threads.swap(threads_);
        }
        // A notification may hold the last reference to the bot, and so to this host.
        for (std::thread& thread : threads) {
            // A thread cannot join itself; the attempt would throw, so it is detached and finishes
            // alone.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

private:
    fs::path logs_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace wrenlow::test
