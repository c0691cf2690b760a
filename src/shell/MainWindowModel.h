#pragma once

#include "json/Value.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow {

// One row of the main window's bot list.
struct BotRow {
    std::string id;
    // The bot's status line; none when the registry no longer holds the bot
    // (between its removal from the registry and from the list).
    std::optional<std::string> statusLine;
};

// What the console's main window needs of the main object. The main object
// implements it; the window holds no other reference to the system.
//
// The three queries run on the GUI thread ten times a second: they must be
// quick and must not wait for a lock held across blocking work. The actions
// run on threads of their own, never on the GUI thread.
class MainWindowModel {
public:
    virtual ~MainWindowModel() = default;

    // ---- Queries (GUI thread) ----

    // The running bots in launch order.
    virtual std::vector<BotRow> botRows() const = 0;
    // The usage totals record (UsageTracker::totals); none without a tracker.
    virtual std::optional<json::Value> usageTotals() const = 0;
    virtual bool isApiServerRunning() const = 0;

    // ---- Actions (own threads) ----

    // Removes the bot of this identifier; nothing when no such bot runs.
    virtual void removeBot(const std::string& botId) = 0;
    // Trims, validates and saves the key: UserError or IoError on failure.
    virtual void updateOpenAiKey(const std::string& key) = 0;
    // Saves all settings, closes the bots and ends the process. When the save
    // fails it throws and nothing has been closed.
    virtual void shutdown() = 0;
    // Appends the failure's report to "exceptions.log".
    virtual void log(std::exception_ptr failure) = 0;

    // ---- Screens of their own (GUI thread; each must return at once) ----

    // F2: the bot editor in launch mode.
    virtual void launchBotEditor() {}
    // F10: the master configuration window.
    virtual void showMasterConfig() {}
    // The "Open Web Interface" button.
    virtual void openWebInterface() {}
    // Enter or Space on a row: that bot's status window (brought to the front
    // when it is open already).
    virtual void openBotWindow(const std::string& /*botId*/) {}
};

}  // namespace wrenlow
