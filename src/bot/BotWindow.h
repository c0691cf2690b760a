#pragma once

#include "bot/BotWindowText.h"
#include "tui/Window.h"

#include <map>
#include <memory>
#include <vector>

namespace wrenlow {

namespace tui {
class Box;
class GuiHost;
class TextLabel;
}  // namespace tui

class Wrenlow;

// A bot's status window: its connection label, clock, channel count,
// counters and usage, pulled from the bot every 200 ms, and the six buttons of
// its console actions. It is as wide as its longest label, up to the screen's
// width; a longer label wraps. Escape closes it; the bot runs on. GUI thread only.
class BotWindow final : public tui::Window {
public:
    // Any thread: opens the bot's window, or brings its open one to the front.
    static void open(tui::GuiHost& gui, const std::shared_ptr<Wrenlow>& bot);
    // Any thread: closes every console window of the bot (this one, its
    // dialogs, its editor with its sections, its note editor, its channel
    // views), each of which carries the bot as its owner, so nothing on
    // screen acts on it.
    static void closeAll(tui::GuiHost& gui, std::shared_ptr<Wrenlow> bot);

    BotWindow(finalcut::FWidget* parent, std::shared_ptr<Wrenlow> bot);
    ~BotWindow() override;

    void refresh();

private:
    void onTimer(finalcut::FTimerEvent* event) override;
    void adjustSize() override;
    void setLabel(tui::TextLabel& label, std::string text);
    // Places the content again once a label has changed its size, and sizes
    // the window around it.
    void fitContent();
    std::size_t widestLabel() const;

    std::shared_ptr<Wrenlow> bot_;
    std::unique_ptr<tui::Box> content_;
    // Each label's text before it was wrapped to the screen.
    std::map<tui::TextLabel*, std::string> texts_;
    std::vector<finalcut::FSize> placedLabels_;
    tui::TextLabel* connectionLabel_ = nullptr;
    tui::TextLabel* timeLabel_ = nullptr;
    tui::TextLabel* joinedChannelsLabel_ = nullptr;
    tui::TextLabel* messagesHandledLabel_ = nullptr;
    tui::TextLabel* errorCountLabel_ = nullptr;
    tui::TextLabel* usageLabel_ = nullptr;
    BotWindowText::ConnectionLabel shownConnection_ = BotWindowText::ConnectionLabel::Launching;
};

}  // namespace wrenlow
