#pragma once

#include "bot/BotDialogPrompts.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace wrenlow {

namespace tui {
class GuiHost;
}

// The operator's answers from the console's dialogs. Every question waits on
// the asking thread; once the GUI has ended each one answers "cancelled".
class GuiBotDialogPrompts final : public BotDialogPrompts,
                                  public std::enable_shared_from_this<GuiBotDialogPrompts> {
public:
    using ChannelView = std::function<void(const std::string& channel)>;
    using Report = std::function<void(std::exception_ptr)>;

    // Every dialog carries the owner (the bot), so that they all close with it.
    GuiBotDialogPrompts(std::weak_ptr<tui::GuiHost> gui, const void* owner, ChannelView channelView, Report report);

    std::optional<std::size_t> chooseFromList(const tui::ListSelectOptions& options) override;
    std::optional<std::string> askText(const tui::TextInputOptions& options) override;
    tui::DialogButton showMessage(const std::string& title, const std::string& text,
                                  tui::DialogButtons buttons) override;
    void editNote(const std::shared_ptr<NoteEditor>& editor) override;
    void showChannelView(const std::string& channel) override;

    // Runs the work on a new thread, so the GUI thread that pressed the
    // button stays free to deliver keys to the work's own dialogs.
    void startAction(std::string name, std::function<void()> work) const;

private:
    std::weak_ptr<tui::GuiHost> gui_;
    const void* owner_;
    ChannelView channelView_;
    Report report_;
};

}  // namespace wrenlow
