#pragma once

#include "tui/Window.h"

#include <functional>
#include <memory>

namespace wrenlow {

class BarRenderer;
class ChatPaneRenderer;
class NickListRenderer;
class TerminalChannelView;

// The channel view's window: full screen and without a frame, the topic bar
// on top, the transcript with the member list on its right, then the status
// bar and the buttons "Set Operator", "Leave Channel" and "Back". Its timer
// draws what the refresh thread changed and closes the window when the view
// asks for it. Escape closes it, as "Back" does. GUI thread only.
class ChannelViewWindow final : public tui::Window {
public:
    // The two buttons that wait for dialogs; each starts a thread of its own.
    struct Actions {
        std::function<void()> setOperator;
        std::function<void()> leaveChannel;
    };

    ChannelViewWindow(finalcut::FWidget* parent, std::shared_ptr<TerminalChannelView> view, Actions actions);

    void onKeyPress(finalcut::FKeyEvent* event) override;

private:
    void onTimer(finalcut::FTimerEvent* event) override;
    void adjustSize() override;
    void draw() override;
    void placeContent();

    std::shared_ptr<TerminalChannelView> view_;
    Actions actions_;
    BarRenderer* topicBar_ = nullptr;
    ChatPaneRenderer* chatPane_ = nullptr;
    NickListRenderer* nickList_ = nullptr;
    BarRenderer* statusBar_ = nullptr;
    finalcut::FButton* setOperatorButton_ = nullptr;
    finalcut::FButton* leaveButton_ = nullptr;
    finalcut::FButton* backButton_ = nullptr;
    int nickListWidth_ = 0;
};

}  // namespace wrenlow
