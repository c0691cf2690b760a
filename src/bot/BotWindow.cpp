/*
 * Shows one bot's status in a console window and turns its buttons into calls on that bot. Opening
 * and closing may be asked for on another thread, so both hand a closure to the GUI host, and a
 * map from bot to window, touched only there, keeps a second window from being built for the same
 * bot. Once built, the window pulls its texts from the bot on a timer. New texts are wrapped to
 * the screen, and the content is laid out again only when a label's size has changed.
 */
#include "bot/BotWindow.h"

#include "bot/Wrenlow.h"
#include "tui/Buttons.h"
#include "tui/GuiHost.h"
#include "tui/Layout.h"
#include "tui/Text.h"
#include "tui/TextLabel.h"

#include <algorithm>
#include <map>

namespace wrenlow {

namespace {

constexpr int refreshMilliseconds = 200;
// The narrowest the content gets, so the window keeps its width while the
// counts grow.
constexpr std::size_t labelColumns = 72;
// Blank columns between the inner frame and the content, on either side.
constexpr std::size_t marginColumns = 1;

// The open windows by bot; GUI thread only.
std::map<const Wrenlow*, BotWindow*>& openWindows() {
    static std::map<const Wrenlow*, BotWindow*> windows;
    return windows;
}

finalcut::FColor colourOf(BotWindowText::LabelColour colour) {
    switch (colour) {
        case BotWindowText::LabelColour::GreenBright: return finalcut::FColor::LightGreen;
        case BotWindowText::LabelColour::YellowBright: return finalcut::FColor::Yellow;
        case BotWindowText::LabelColour::RedBright: break;
    }
    return finalcut::FColor::LightRed;
}

}  // namespace

// The lookup and the construction share one closure, so two quick requests can't both find the map
// empty. Null tells the host that there is no new window to show.
void BotWindow::open(tui::GuiHost& gui, const std::shared_ptr<Wrenlow>& bot) {
    gui.show([bot](finalcut::FWidget& parent) -> tui::Window* {
        const auto open = openWindows().find(bot.get());
        if (open == openWindows().end()) return new BotWindow(&parent, bot);
        // Qualified because the static open of this class hides the inherited one.
        open->second->tui::Window::open();
        return nullptr;
    });
}

// The closure holds a share of the bot, so the address compared with the owners stays valid until
// it has run.
void BotWindow::closeAll(tui::GuiHost& gui, std::shared_ptr<Wrenlow> bot) {
    gui.post([bot = std::move(bot)] { tui::Window::closeOwnedBy(bot.get()); });
}

BotWindow::BotWindow(finalcut::FWidget* parent, std::shared_ptr<Wrenlow> bot)
    : tui::Window(parent, ""), bot_(std::move(bot)) {
    setOwner(bot_.get());
    setEscapeCloses(true);
    setInnerFrame(bot_->getBotId());
    openWindows()[bot_.get()] = this;

    content_ = tui::column();
    // Each label as wide as its text: the connection label's black stays behind its words.
    auto label = [this] {
        auto* widget = new tui::TextLabel(this);
        content_->add(*widget, [widget] { return widget->preferredSize(); });
        // Enters the label with an empty text, so the loops over texts_ see it from the start.
        texts_[widget];
        return widget;
    };
    connectionLabel_ = label();
    timeLabel_ = label();
    joinedChannelsLabel_ = label();
    messagesHandledLabel_ = label();
    errorCountLabel_ = label();
    usageLabel_ = label();
    // refresh() touches this label only when the state changes, so the starting state must be
    // drawn here.
    setLabel(*connectionLabel_, BotWindowText::connectionText(shownConnection_));
    connectionLabel_->setColors(colourOf(BotWindowText::connectionColour(shownConnection_)), finalcut::FColor::Black);

    Wrenlow* self = bot_.get();
    auto button = [this](const std::string& text, std::function<void()> action) {
        auto* widget = tui::makeButton(*this, text, std::move(action));
        content_->add(*widget, tui::buttonSize(text));
        return widget;
    };
    button(BotWindowText::serverButton, [self] { self->serverOptions(); });
    auto* channels = button(BotWindowText::channelsButton, [self] { self->channelsDialog(); });
    button(BotWindowText::editButton, [self] { self->serverOptions(); });
    button(BotWindowText::notesButton, [self] { self->notesDialog(); });
    button(BotWindowText::reconnectButton, [self] { self->connect(); });
    button(BotWindowText::shutdownButton, [self] { self->shutdown(); });
    setInitialFocus(channels);

    refresh();
    addTimer(refreshMilliseconds);
}

BotWindow::~BotWindow() {
    auto& windows = openWindows();
    const auto open = windows.find(bot_.get());
    // Erases the entry only if it is still this window's; a later window for the same bot would
    // have overwritten it.
    if (open != windows.end() && open->second == this) windows.erase(open);
}

void BotWindow::refresh() {
    const auto connection = bot_->getConnectionLabel();
    if (connection != shownConnection_) {
        shownConnection_ = connection;
        setLabel(*connectionLabel_, BotWindowText::connectionText(connection));
        connectionLabel_->setColors(colourOf(BotWindowText::connectionColour(connection)), finalcut::FColor::Black);
    }
    const auto texts = bot_->getStatusTexts();
    setLabel(*timeLabel_, texts->clock);
    setLabel(*joinedChannelsLabel_, texts->joinedChannels);
    setLabel(*messagesHandledLabel_, texts->messages);
    setLabel(*errorCountLabel_, texts->errors);
    setLabel(*usageLabel_, texts->usage);
    fitContent();
}

void BotWindow::onTimer(finalcut::FTimerEvent*) { refresh(); }

// Keeps the unwrapped text, so a wider screen can join rows that a narrow one had split.
void BotWindow::setLabel(tui::TextLabel& label, std::string text) {
    label.setText(tui::wrapToRows(text, widestLabel()));
    texts_[&label] = std::move(text);
}

std::size_t BotWindow::widestLabel() const {
    const auto chrome = static_cast<std::size_t>(getLeftPadding() + getRightPadding()) + 2 * marginColumns;
    const std::size_t screen = getDesktopWidth();
    // Both values are unsigned, so the comparison prevents a wrap-around: a screen of 80 with 4
    // columns of chrome gives 76, one of 3 gives 1.
    return screen > chrome ? screen - chrome : 1;
}

void BotWindow::fitContent() {
    std::vector<finalcut::FSize> sizes;
    for (const auto& [label, text] : texts_) sizes.push_back(label->preferredSize());
    if (sizes == placedLabels_) return;
    placedLabels_ = std::move(sizes);
    const auto size = content_->size();
    // The screen limit wins over the minimum: content 50 wide gets 72, but only 56 where
    // widestLabel() is 56.
    const auto width = std::min(std::max(size.getWidth(), labelColumns), widestLabel());
    content_->place(finalcut::FPoint{1 + static_cast<int>(marginColumns), 1});
    setClientSize(finalcut::FSize{width + 2 * marginColumns, size.getHeight()});
}

// The screen changed its width: every label is wrapped again to the new one.
void BotWindow::adjustSize() {
    tui::Window::adjustSize();
    // The content is still null if this runs before the constructor has built it.
    if (!content_) return;
    for (auto& [label, text] : texts_) label->setText(tui::wrapToRows(text, widestLabel()));
    // Forces a new placement, since the width limit may have changed while every label kept its
    // size.
    placedLabels_.clear();
    fitContent();
}

}  // namespace wrenlow
