// Before FINAL CUT: its terminal headers define macros (SI) that break Boost's.
#include "console/TerminalChannelView.h"

#include "console/ChannelViewWindow.h"

#include "console/BarRenderer.h"
#include "console/ChatPaneRenderer.h"
#include "console/NickListRenderer.h"
#include "tui/Buttons.h"
#include "tui/Text.h"

#include <algorithm>

namespace wrenlow {

namespace {

// How often the window looks for changes the refresh thread made.
constexpr int pollMilliseconds = 100;
const std::string setOperatorText = "Set Operator";
const std::string leaveChannelText = "Leave Channel";
const std::string backText = "Back";

// The view's theme: white on black, the focused button black on red.
void styleButton(finalcut::FButton& button) {
    using finalcut::FColor;
    button.setForegroundColor(FColor::LightGray);
    button.setBackgroundColor(FColor::Black);
    button.setFocusForegroundColor(FColor::Black);
    button.setFocusBackgroundColor(FColor::Red);
    button.setInactiveForegroundColor(FColor::LightGray);
    button.setInactiveBackgroundColor(FColor::Black);
    button.setHotkeyForegroundColor(FColor::White);
}

}  // namespace

ChannelViewWindow::ChannelViewWindow(finalcut::FWidget* parent, std::shared_ptr<TerminalChannelView> view,
                                     Actions actions)
    : tui::Window(parent, tui::sanitize(view->channel())), view_(std::move(view)), actions_(std::move(actions)) {
    setOwner(view_->bot().get());
    setEscapeCloses(true);
    // No frame and no title bar: the window is the whole screen.
    setFrameless();
    // Its own colours, not the dialog theme's: the buttons clear the cells
    // around them (their shadow's place) in the colours of their window.
    setForegroundColor(finalcut::FColor::LightGray);
    setBackgroundColor(finalcut::FColor::Black);
    topicBar_ = new BarRenderer(this, view_->topicBar());
    // Made before the buttons, so it is the first to get the focus.
    chatPane_ = new ChatPaneRenderer(this, view_->chatPane());
    nickList_ = new NickListRenderer(this, view_->nickList());
    statusBar_ = new BarRenderer(this, view_->statusBar());
    setOperatorButton_ = tui::makeButton(*this, setOperatorText, [this] {
        if (actions_.setOperator) actions_.setOperator();
    });
    leaveButton_ = tui::makeButton(*this, leaveChannelText, [this] {
        if (actions_.leaveChannel) actions_.leaveChannel();
    });
    backButton_ = tui::makeButton(*this, backText, [this] { close(); });
    for (auto* button : {setOperatorButton_, leaveButton_, backButton_}) styleButton(*button);
    placeContent();
    addTimer(pollMilliseconds);
}

// Lays out the whole screen in 1-based cells. At 80 by 24 with a member list 20 wide, the topic
// bar is row 1, the transcript takes columns 1 to 60 of rows 2 to 22, the list starts at column
// 61, the status bar is row 23 and the buttons are on row 24.
void ChannelViewWindow::placeContent() {
    const int width = std::max(1, static_cast<int>(getDesktopWidth()));
    // Three rows go to the bars and buttons, so a height of at least 4 keeps middle at 1 or more
    // and the unsigned sizes from wrapping around.
    const int height = std::max(4, static_cast<int>(getDesktopHeight()));
    setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{static_cast<std::size_t>(width), static_cast<std::size_t>(height)},
                false);
    // Leaves the transcript at least one column on any screen two or more columns wide.
    nickListWidth_ = std::min(nickList_->preferredWidth(), std::max(1, width - 1));
    const auto middle = static_cast<std::size_t>(height - 3);
    const auto full = static_cast<std::size_t>(width);
    topicBar_->setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{full, 1}, false);
    chatPane_->setGeometry(finalcut::FPoint{1, 2}, finalcut::FSize{full - static_cast<std::size_t>(nickListWidth_), middle},
                           false);
    nickList_->setGeometry(finalcut::FPoint{width - nickListWidth_ + 1, 2},
                           finalcut::FSize{static_cast<std::size_t>(nickListWidth_), middle}, false);
    statusBar_->setGeometry(finalcut::FPoint{1, height - 1}, finalcut::FSize{full, 1}, false);
    // Each button is as wide as its text needs and starts one blank column after the one before
    // it: a first button 16 wide puts the second at column 18.
    int x = 1;
    for (auto* button : {setOperatorButton_, leaveButton_, backButton_}) {
        const auto size = tui::buttonSize(tui::fromFString(button->getText()));
        button->setGeometry(finalcut::FPoint{x, height}, size, false);
        x += static_cast<int>(size.getWidth()) + 1;
    }
}

// Places the children after the base class has adjusted the window, so the full-screen geometry is
// the one that stays.
void ChannelViewWindow::adjustSize() {
    tui::Window::adjustSize();
    placeContent();
}

void ChannelViewWindow::draw() {
    setColor();
    const finalcut::FString blank(getWidth(), L' ');
    for (int y = 1; y <= static_cast<int>(getHeight()); ++y) print() << finalcut::FPoint{1, y} << blank;
}

void ChannelViewWindow::onTimer(finalcut::FTimerEvent*) {
    if (view_->closeRequested()) {
        close();
        return;
    }
    // The list's width also sets where the transcript ends, so a change moves both and needs the
    // whole window drawn again, not just the list.
    if (nickList_->preferredWidth() != nickListWidth_) {
        placeContent();
        redraw();
    }
    topicBar_->pull();
    chatPane_->pull();
    nickList_->pull();
    statusBar_->pull();
}

void ChannelViewWindow::onKeyPress(finalcut::FKeyEvent* event) {
    // A key no widget took; Escape is "Back".
    if (event->key() == finalcut::FKey::Escape || event->key() == finalcut::FKey::Escape_mintty) {
        // Marks the key as handled, so it is not offered to a parent widget as well.
        event->accept();
        close();
        return;
    }
    tui::Window::onKeyPress(event);
}

}  // namespace wrenlow
