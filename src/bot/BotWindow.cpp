#include "bot/BotWindow.h"

#include "bot/Wrenlow.h"
#include "tui/Buttons.h"
#include "tui/GuiHost.h"
#include "tui/Layout.h"
#include "tui/TextLabel.h"

#include <map>

namespace wrenlow {

namespace {

constexpr int refreshMilliseconds = 200;
// Room for the usage line with its save error on an 80-column screen.
constexpr std::size_t labelColumns = 72;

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

void BotWindow::open(tui::GuiHost& gui, const std::shared_ptr<Wrenlow>& bot) {
    gui.show([bot](finalcut::FWidget& parent) -> tui::Window* {
        const auto open = openWindows().find(bot.get());
        if (open == openWindows().end()) return new BotWindow(&parent, bot);
        open->second->tui::Window::open();
        return nullptr;
    });
}

void BotWindow::closeAll(tui::GuiHost& gui, std::shared_ptr<Wrenlow> bot) {
    gui.post([bot = std::move(bot)] { tui::Window::closeOwnedBy(bot.get()); });
}

BotWindow::BotWindow(finalcut::FWidget* parent, std::shared_ptr<Wrenlow> bot)
    : tui::Window(parent, ""), bot_(std::move(bot)) {
    setOwner(bot_.get());
    setEscapeCloses(true);
    setInnerFrame(bot_->getBotId());
    openWindows()[bot_.get()] = this;

    auto content = tui::column();
    auto label = [this, &content] {
        auto* widget = new tui::TextLabel(this);
        content->add(*widget, finalcut::FSize{labelColumns, 1});
        return widget;
    };
    connectionLabel_ = label();
    timeLabel_ = label();
    joinedChannelsLabel_ = label();
    messagesHandledLabel_ = label();
    errorCountLabel_ = label();
    usageLabel_ = label();
    connectionLabel_->setText(BotWindowText::connectionText(shownConnection_));
    connectionLabel_->setColors(colourOf(BotWindowText::connectionColour(shownConnection_)), finalcut::FColor::Black);

    Wrenlow* self = bot_.get();
    auto button = [this, &content](const std::string& text, std::function<void()> action) {
        auto* widget = tui::makeButton(*this, text, std::move(action));
        content->add(*widget, tui::buttonSize(text));
        return widget;
    };
    button(BotWindowText::serverButton, [self] { self->serverOptions(); });
    auto* channels = button(BotWindowText::channelsButton, [self] { self->channelsDialog(); });
    button(BotWindowText::editButton, [self] { self->serverOptions(); });
    button(BotWindowText::notesButton, [self] { self->notesDialog(); });
    button(BotWindowText::reconnectButton, [self] { self->connect(); });
    button(BotWindowText::shutdownButton, [self] { self->shutdown(); });
    setInitialFocus(channels);

    content->place(finalcut::FPoint{2, 1});
    const auto size = content->size();
    setClientSize(finalcut::FSize{size.getWidth() + 2, size.getHeight()});
    refresh();
    addTimer(refreshMilliseconds);
}

BotWindow::~BotWindow() {
    auto& windows = openWindows();
    const auto open = windows.find(bot_.get());
    if (open != windows.end() && open->second == this) windows.erase(open);
}

void BotWindow::refresh() {
    const auto connection = bot_->getConnectionLabel();
    if (connection != shownConnection_) {
        shownConnection_ = connection;
        connectionLabel_->setText(BotWindowText::connectionText(connection));
        connectionLabel_->setColors(colourOf(BotWindowText::connectionColour(connection)), finalcut::FColor::Black);
    }
    const auto texts = bot_->getStatusTexts();
    timeLabel_->setText(texts->clock);
    joinedChannelsLabel_->setText(texts->joinedChannels);
    messagesHandledLabel_->setText(texts->messages);
    errorCountLabel_->setText(texts->errors);
    usageLabel_->setText(texts->usage);
}

void BotWindow::onTimer(finalcut::FTimerEvent*) { refresh(); }

}  // namespace wrenlow
