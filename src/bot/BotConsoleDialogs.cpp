/*
 * Leads the operator through the channel menu and the notes list, with each question answered
 * through BotDialogPrompts and the results handed to the bot. The two public methods wrap the
 * private flows and pass any exception to the bot's log. The channel menu handles one choice and
 * ends, while the notes list loops until it is cancelled.
 */
#include "bot/BotConsoleDialogs.h"

#include "bot/BotDialogPrompts.h"
#include "bot/BotDialogText.h"
#include "bot/NoteEditor.h"
#include "bot/Wrenlow.h"
#include "irc/Client.h"
#include "shell/Errors.h"

namespace wrenlow {

namespace {

constexpr std::size_t channelListColumns = 50;
constexpr std::size_t channelListRows = 10;
constexpr std::size_t channelInputColumns = 30;
constexpr std::size_t notesListColumns = 56;
constexpr std::size_t notesListRows = 12;

tui::TextInputOptions channelInput(const std::string& title, bool masked) {
    tui::TextInputOptions options;
    options.title = title;
    options.columns = channelInputColumns;
    options.masked = masked;
    return options;
}

}  // namespace

void BotConsoleDialogs::channelsDialog(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts) {
    try {
        runChannelMenu(bot, prompts);
    } catch (...) {
        bot->log(std::current_exception());
    }
}

void BotConsoleDialogs::runChannelMenu(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts) {
    const std::shared_ptr<irc::Client> client = bot->getClient();
    // The throw ends in channelsDialog, which logs it; no menu is shown.
    if (!client) throw UserError("The bot is not connected.");
    // The same list fills the menu and resolves the answer, so an index still means the same
    // channel after the operator's wait.
    const std::vector<std::string> channels = client->channelNames();

    tui::ListSelectOptions menu;
    menu.title = BotDialogText::channelsTitle;
    menu.items = BotDialogText::channelItems(channels);
    menu.columns = channelListColumns;
    menu.rows = channelListRows;
    const std::optional<std::size_t> choice = prompts.chooseFromList(menu);
    if (!choice) return;

    // With 3 channels, 0 to 2 open a channel's view, 3 asks for a name, and anything higher asks
    // for a name and a key.
    if (*choice < channels.size()) {
        prompts.showChannelView(channels[*choice]);
    } else if (*choice == channels.size()) {
        // joinChannel itself ignores an empty name.
        if (auto name = prompts.askText(channelInput(BotDialogText::channelNameTitle, false))) bot->joinChannel(*name);
    } else {
        joinWithKey(*bot, prompts);
    }
}

void BotConsoleDialogs::joinWithKey(Wrenlow& bot, BotDialogPrompts& prompts) {
    const auto name = prompts.askText(channelInput(BotDialogText::channelNameTitle, false));
    // Cancelling and an empty answer both end the flow, here before the key is asked for and below
    // before anything is joined.
    if (!name || name->empty()) return;
    const auto key = prompts.askText(channelInput(BotDialogText::channelKeyTitle, true));
    if (!key || key->empty()) return;
    bot.joinChannel(*name, *key);
}

void BotConsoleDialogs::notesDialog(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts) {
    try {
        runNotesList(bot, prompts);
    } catch (...) {
        bot->log(std::current_exception());
    }
}

void BotConsoleDialogs::runNotesList(const std::shared_ptr<Wrenlow>& bot, BotDialogPrompts& prompts) {
    while (true) {
        // Fetched on every pass, so the list shows what the last editor changed.
        const json::Value notes = bot->listNotes();
        const std::vector<BotDialogText::NoteItem> items = BotDialogText::noteItems(notes);

        tui::ListSelectOptions list;
        list.title = BotDialogText::notesTitle;
        list.description = BotDialogText::notesDescription(notes.size(), bot->getNotesFolder());
        for (const auto& item : items) list.items.push_back(item.text);
        list.columns = notesListColumns;
        list.rows = notesListRows;
        const std::optional<std::size_t> choice = prompts.chooseFromList(list);
        if (!choice || *choice >= items.size()) return;

        // Refers into items, which lives until the end of this pass. An item without a name opens
        // the editor with empty contents, and nothing is read.
        const std::optional<std::string>& name = items[*choice].name;
        std::string contents = name ? bot->readNote(*name) : std::string();
        // Waits until the editor is closed; only then does the loop build the list again.
        prompts.editNote(std::make_shared<NoteEditor>(bot, name, std::move(contents)));
    }
}

}  // namespace wrenlow
