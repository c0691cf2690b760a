#pragma once

#include "console/Bar.h"
#include "console/ChatPane.h"
#include "console/ConsoleColor.h"
#include "console/NickList.h"
#include "json/Value.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

namespace tui {
class GuiHost;
}
class Wrenlow;

// The live view of one channel as one bot sees it: the topic on a bar at the
// top, the day's channel history as a scrolling transcript, the members on
// the right, a status line and the buttons "Set Operator", "Leave Channel"
// and "Back". It is a monitor: it sends nothing to the channel but the
// operator grant and the part its buttons ask for.
//
// This object holds the view's four components and its logic; its window
// (ChannelViewWindow) only draws them and passes the buttons on. Every 2
// seconds a refresh thread applies a fresh snapshot of the bot's channel view
// to the components, which the window's timer then draws.
class TerminalChannelView : public std::enable_shared_from_this<TerminalChannelView> {
public:
    // The questions the buttons ask: the console's dialogs in the program.
    class Dialogs {
    public:
        virtual ~Dialogs() = default;
        virtual void message(const std::string& title, const std::string& text) = 0;
        // Yes is true; No or a dismissed dialog is false.
        virtual bool confirm(const std::string& title, const std::string& text) = 0;
        // The text entered, or nothing on Cancel.
        virtual std::optional<std::string> askText(const std::string& title, std::size_t columns) = 0;
    };

    // Opens the view of the channel on the console and returns once it has
    // been closed (by "Back", Escape, or "Leave Channel" confirmed). It blocks
    // the calling thread all that time, so it must never run on the GUI
    // thread (std::logic_error there).
    static void show(const std::shared_ptr<tui::GuiHost>& gui, const std::shared_ptr<Wrenlow>& bot,
                     const std::string& channel);
    // The same on the main object's console; returns at once when the
    // process has no console.
    static void show(const std::shared_ptr<Wrenlow>& bot, const std::string& channel);

    TerminalChannelView(std::shared_ptr<Wrenlow> bot, std::string channel);

    // Applies one snapshot to the components, step by step: topic,
    // transcript, members, status line. A missing or mistyped key stops it
    // with json::JsonError at that step, keeping what the earlier steps set.
    void update(const json::Value& snapshot);
    // One run of the refresh: the bot's snapshot applied, or the failure on
    // the status line (logged once per unbroken run of failures).
    void refresh();

    // The buttons (each on a thread of its own, since they wait for dialogs).
    // Failures of the bot's operations are not caught here.
    void setOperator(Dialogs& dialogs);
    // True when the channel was left and the view asked to close.
    bool leaveChannel(Dialogs& dialogs);
    // Any thread: asks the window to close; the window looks on its timer.
    void requestClose() { closeRequested_ = true; }
    bool closeRequested() const { return closeRequested_; }

    Bar& topicBar() { return topicBar_; }
    ChatPane& chatPane() { return chatPane_; }
    NickList& nickList() { return nickList_; }
    Bar& statusBar() { return statusBar_; }
    const std::string& channel() const { return channel_; }
    const std::optional<std::string>& botNickname() const { return botNickname_; }
    const std::shared_ptr<Wrenlow>& bot() const { return bot_; }

    // Outside text made safe to draw: a tab becomes a blank, every other
    // control character but the line feed goes (so IRC formatting codes are
    // dropped while the digits after a colour code stay).
    static std::string clean(std::string_view text);
    // The sender's colour: the same nickname gets the same one in any case.
    static ConsoleColor nickColor(std::string_view nickname);
    // "HH:mm" in the process's time zone.
    static std::string formatTime(std::int64_t millisSinceEpoch);

    static constexpr auto refreshInterval = std::chrono::seconds(2);

private:
    std::string statusLine(const json::Value& snapshot, std::size_t nickCount) const;

    Bar topicBar_;
    ChatPane chatPane_;
    NickList nickList_;
    Bar statusBar_;
    const std::string channel_;
    const std::optional<std::string> botNickname_;
    const std::shared_ptr<Wrenlow> bot_;
    std::atomic<bool> closeRequested_{false};
};

}  // namespace wrenlow
