#pragma once

#include <memory>

namespace wrenlow {

class BotDialogPrompts;
class Wrenlow;

// The dialogs behind a bot's Channels and Notes buttons, as flows over the
// operator's answers. Each runs on a thread of its own (the button starts
// it) and waits there for every dialog; a failure ends the flow and goes to
// the bot's "exceptions.log", with no dialog.
class BotConsoleDialogs {
public:
    // The channel menu: join a channel, join one with a key, or open the live
    // view of a joined channel (the menu ends when the view is closed).
    static void channelsDialog(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts);
    // The notes list, shown again after every editor until it is cancelled.
    static void notesDialog(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts);

private:
    static void runChannelMenu(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts);
    static void joinWithKey(Wrenlow& bot, BotDialogPrompts& prompts);
    static void runNotesList(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts);
};

}  // namespace wrenlow
