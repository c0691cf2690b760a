// The channel menu, the notes list and the note editor as flows over
// scripted answers, on a real bot with its notes folder (and a real IRC
// server for the channel menu).
#include "../BotTestSupport.h"

#include "bot/BotConsoleDialogs.h"
#include "bot/BotDialogPrompts.h"
#include "bot/NoteEditor.h"
#include "irc/Client.h"
#include "support/IrcServer.h"

#include <gtest/gtest.h>

#include <deque>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;
using tui::DialogButton;

// Answers from queues (an empty queue cancels) and a record of every question.
class ScriptedPrompts : public BotDialogPrompts {
public:
    // Each entry is an index into the items of the list shown; nullopt stands for a cancelled
    // list.
    std::deque<std::optional<std::size_t>> choices;
    std::deque<std::optional<std::string>> texts;
    std::deque<DialogButton> buttons;
    // Plays the user inside the editor. It runs within the editNote call, so what it saves is on
    // disk before the dialog goes on.
    std::function<void(const std::shared_ptr<NoteEditor>&)> onEditNote;

    std::vector<tui::ListSelectOptions> lists;
    std::vector<tui::TextInputOptions> inputs;
    std::vector<std::string> messages;  // title + ": " + text
    std::vector<std::string> editors;   // the editors' titles
    std::vector<std::string> views;

    // The question is recorded before its answer is taken, so cancelled questions are counted as
    // well. The same holds for the other prompts.
    std::optional<std::size_t> chooseFromList(const tui::ListSelectOptions& options) override {
        lists.push_back(options);
        return pop(choices, std::optional<std::size_t>());
    }
    std::optional<std::string> askText(const tui::TextInputOptions& options) override {
        inputs.push_back(options);
        return pop(texts, std::optional<std::string>());
    }
    // The set of buttons offered is not recorded. With no scripted button the answer is No, so
    // nothing is confirmed by accident.
    DialogButton showMessage(const std::string& title, const std::string& text, tui::DialogButtons) override {
        messages.push_back(title + ": " + text);
        return pop(buttons, DialogButton::No);
    }
    void editNote(const std::shared_ptr<NoteEditor>& editor) override {
        editors.push_back(editor->title());
        if (onEditNote) onEditNote(editor);
    }
    void showChannelView(const std::string& channel) override { views.push_back(channel); }

private:
    // Takes the answers in order. The fallback for an empty queue also ends a dialog that asks
    // again until it is cancelled.
    template <typename T>
    static T pop(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

class BotConsoleDialogsTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, after the host and the bot that were given its
    // path.
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    // The bot is created but not started here, so it has no connection; the note tests need none.
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(), host);
    ScriptedPrompts prompts;

    // Both calls run before the members are destroyed, so the bot is shut down while its log
    // folder still exists.
    void TearDown() override {
        bot->shutdown();
        host->joinNotifications();
    }
    fs::path notes() const { return bot->getNotesFolder(); }
    // A log that was never written reads as empty text, so a search in it finds nothing instead of
    // failing.
    std::string toolsLog() const {
        const auto file = logs.path() / "b1" / "tools.log";
        return fs::exists(file) ? test::readFile(file) : std::string();
    }
    std::string exceptionsLog() const {
        const auto file = logs.path() / "b1" / "exceptions.log";
        return fs::exists(file) ? test::readFile(file) : std::string();
    }
};

// The index 1 stands for "nickname.", 2 for "token." and 0 for no prefix. Saving " bob.txt " with
// index 1 trims the name and puts back the prefix as the file spells it, which gives the opened
// note again and hence no question. The text "abc" is stored with a line end added.
TEST_F(BotConsoleDialogsTest, EditorOfAnExistingNoteKeepsItsPrefixCaseAndOverwritesWithoutAsking) {
    bot->saveNote("Nickname.bob.txt", "old\n");
    NoteEditor editor(bot, std::string("Nickname.bob.txt"), "old\n");
    EXPECT_EQ(editor.title(), "Note - Nickname.bob.txt");
    EXPECT_EQ(editor.initialPrefixIndex(), 1u);
    EXPECT_EQ(editor.initialFileName(), "bob.txt");

    EXPECT_TRUE(editor.save({1, " bob.txt ", "abc"}, prompts));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(bot->readNote("Nickname.bob.txt"), "abc\n");
    EXPECT_NE(toolsLog().find("(CONSOLE SAVE NOTE) Nickname.bob.txt"), std::string::npos) << toolsLog();

    // Another prefix makes another note; the opened one stays.
    EXPECT_TRUE(editor.save({2, "bob.txt", ""}, prompts));
    // Empty contents stay empty; no line end is added to them.
    EXPECT_EQ(bot->readNote("token.bob.txt"), "");
    EXPECT_EQ(bot->readNote("Nickname.bob.txt"), "abc\n");

    // The prefix is recognised in either case but needs to be complete up to its dot, so "nick.x"
    // counts as a plain name.
    const std::pair<std::string, std::size_t> prefixes[] = {
        {"TOKEN.x", 2}, {"nickname.", 1}, {"plain.txt", 0}, {"nick.x", 0}};
    for (const auto& [name, index] : prefixes)
        EXPECT_EQ(NoteEditor(bot, name, "").initialPrefixIndex(), index) << name;
}

TEST_F(BotConsoleDialogsTest, SavingANewNoteAsksBeforeReplacingAndReportsRefusals) {
    // Without a name the editor is for a new note, so a name that is already taken is one the user
    // has not opened and must confirm.
    NoteEditor editor(bot, std::nullopt, "");
    EXPECT_EQ(editor.title(), "New Note");
    EXPECT_TRUE(editor.isNew());

    // A refused save returns false and tells the reason in a message. Blanks alone count as no
    // name, and a name with a slash is not accepted.
    EXPECT_FALSE(editor.save({0, "   ", "text"}, prompts));
    EXPECT_FALSE(editor.save({0, "a/b", "text"}, prompts));
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0], "Save Note: Unable to save: Enter a file name after the prefix");
    EXPECT_EQ(prompts.messages[1], "Save Note: Unable to save: 'a/b' is not a valid note name");

    bot->saveNote("todo.txt", "keep\n");
    prompts.messages.clear();
    prompts.buttons = {DialogButton::No};
    EXPECT_FALSE(editor.save({0, "todo.txt", "new"}, prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], "Save Note: A note named \"todo.txt\" already exists. Overwrite it?");
    EXPECT_EQ(bot->readNote("todo.txt"), "keep\n");

    prompts.buttons = {DialogButton::Yes};
    EXPECT_TRUE(editor.save({0, "todo.txt", "new"}, prompts));
    EXPECT_EQ(bot->readNote("todo.txt"), "new\n");
    // Both searches give the same position as long as the entry does not occur twice, so the
    // declined save must not have logged one beside the confirmed save.
    EXPECT_EQ(toolsLog().find("(CONSOLE SAVE NOTE) todo.txt"), toolsLog().rfind("(CONSOLE SAVE NOTE) todo.txt"));
}

// Declining leaves the file in place. The question is asked even when the note is already gone, so
// after the last Yes two messages are added, and the final one is the report.
TEST_F(BotConsoleDialogsTest, DeleteAsksFirstAndReportsAMissingNote) {
    bot->saveNote("gone.txt", "x");
    NoteEditor editor(bot, std::string("gone.txt"), "x");
    prompts.buttons = {DialogButton::No};
    EXPECT_FALSE(editor.remove(prompts));
    EXPECT_TRUE(fs::exists(notes() / "gone.txt"));
    EXPECT_EQ(prompts.messages.back(), "Delete Note: Permanently delete the note \"gone.txt\"?");

    prompts.buttons = {DialogButton::Yes};
    EXPECT_TRUE(editor.remove(prompts));
    EXPECT_FALSE(fs::exists(notes() / "gone.txt"));
    EXPECT_NE(toolsLog().find("(CONSOLE DELETE NOTE) gone.txt"), std::string::npos);

    prompts.buttons = {DialogButton::Yes};
    EXPECT_FALSE(editor.remove(prompts));
    EXPECT_EQ(prompts.messages.back(), "Delete Note: Unable to delete: note 'gone.txt' does not exist");
}

TEST_F(BotConsoleDialogsTest, NotesListIsBuiltAfreshAfterEveryEditorUntilCancelled) {
    // The first pick is "(New Note)". The note saved there appears as item 1 of the second list,
    // which the second pick opens, and the third list is cancelled.
    prompts.choices = {0, 1, std::nullopt};
    int edits = 0;
    prompts.onEditNote = [&](const std::shared_ptr<NoteEditor>& editor) {
        if (++edits == 1) {
            EXPECT_TRUE(editor->isNew());
            EXPECT_TRUE(editor->save({0, "memo.txt", std::string(1536, 'm')}, prompts));
        } else {
            // The second editor starts with the stored text, including the line end added by the
            // save.
            EXPECT_EQ(editor->initialContents(), std::string(1536, 'm') + "\n");
        }
    };
    BotConsoleDialogs::notesDialog(bot, prompts);

    ASSERT_EQ(prompts.lists.size(), 3u);
    EXPECT_EQ(prompts.lists[0].title, "Notes");
    EXPECT_EQ(prompts.lists[0].description, "No notes yet");
    EXPECT_EQ(prompts.lists[0].items, std::vector<std::string>{"(New Note)"});
    EXPECT_EQ(prompts.lists[0].columns, 56u);
    EXPECT_EQ(prompts.lists[0].rows, 12u);
    EXPECT_TRUE(prompts.lists[0].cancellable);
    EXPECT_EQ(prompts.lists[1].description, "1 note(s) in " + notes().string());
    // The name of 8 characters and 32 blanks fill a column of 40. The file has 1536 + 1 = 1537
    // bytes, shown as 1.5 KB.
    EXPECT_EQ(prompts.lists[1].items[1], "memo.txt" + std::string(32, ' ') + " 1.5 KB");
    EXPECT_EQ(prompts.editors, (std::vector<std::string>{"New Note", "Note - memo.txt"}));
}

TEST_F(BotConsoleDialogsTest, ChannelMenuOfABotWithoutAConnectionOnlyReports) {
    BotConsoleDialogs::channelsDialog(bot, prompts);
    EXPECT_TRUE(prompts.lists.empty());
    EXPECT_TRUE(prompts.messages.empty());
    // The failure goes to the bot's exception log; neither a list nor a message is shown.
    EXPECT_NE(exceptionsLog().find("The bot is not connected."), std::string::npos) << exceptionsLog();
}

class BotChannelMenuTest : public BotConsoleDialogsTest {
protected:
    // TearDown has shut the bot down before this member is destroyed, so the server outlasts the
    // connection.
    test::IrcServer server;

    void SetUp() override {
        // Takes the place of the bot made by the base fixture, with the same id and host, so the
        // log helpers read the right files.
        bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{
            {"nickname", "menubot"}, {"server", server.host()}, {"port", server.port()}}), host);
        bot->start();
        // The menu needs a live connection. The client is tested for null before it is used, and a
        // failed assertion here keeps the test body from running.
        ASSERT_TRUE(test::waitFor([&] { return bot->getClient() && bot->getClient()->isRegistered(); }));
    }
    bool inChannel(const std::string& channel) { return bot->getClient()->channel(channel).has_value(); }
};

TEST_F(BotChannelMenuTest, JoinsWithAndWithoutKeyAndOpensTheViewOfAJoinedChannel) {
    // Cancelled or empty entries join nothing.
    prompts.choices = {0, 0, 1, 1};
    // One run per pick: a cancelled name, an empty name, a name with an empty key, and a name
    // cancelled by the empty queue.
    prompts.texts = {std::nullopt, std::string(), std::string("#locked"), std::string()};
    for (int i = 0; i < 4; ++i) BotConsoleDialogs::channelsDialog(bot, prompts);
    ASSERT_EQ(prompts.lists.size(), 4u);
    EXPECT_EQ(prompts.lists[0].title, "Channels");
    EXPECT_EQ(prompts.lists[0].items, (std::vector<std::string>{"(Join A Channel)", "(Join A Channel with Key)"}));
    EXPECT_EQ(prompts.lists[0].columns, 50u);
    // The runs ask 1 + 1 + 2 + 1 questions, so inputs 2 and 3 are the name and the key of the
    // third run.
    ASSERT_EQ(prompts.inputs.size(), 5u);  // the last name was cancelled
    EXPECT_EQ(prompts.inputs[2].title, "Enter Channel Name");
    EXPECT_EQ(prompts.inputs[3].title, "Enter Channel Key");
    EXPECT_TRUE(prompts.inputs[3].masked);
    EXPECT_EQ(prompts.inputs[3].columns, 30u);
    EXPECT_EQ(bot->getBotOptions()->get("channels"), json::Value::object());

    // The menu lists the joined channels first, so the second pick is made
    // only once the server has confirmed the first join: its position is then known.
    prompts.choices = {0};
    prompts.texts = {std::string("#open")};
    BotConsoleDialogs::channelsDialog(bot, prompts);
    ASSERT_TRUE(test::waitFor([&] { return inChannel("#open"); }));
    // With "#open" now at 0, the entry for joining with a key has moved from 1 to 2.
    prompts.choices = {2};
    prompts.texts = {std::string("#keyed"), std::string("sekrit")};
    BotConsoleDialogs::channelsDialog(bot, prompts);
    ASSERT_EQ(prompts.lists.back().items,
              (std::vector<std::string>{"#open", "(Join A Channel)", "(Join A Channel with Key)"}));
    ASSERT_TRUE(test::waitFor([&] { return inChannel("#keyed"); }));
    // Each join is remembered under its channel name, and a key is stored just where one was
    // entered.
    EXPECT_EQ(bot->getBotOptions()->get("channels"),
              json::Value::parse(R"({"#open": {"join": true}, "#keyed": {"join": true, "key": "sekrit"}})"));

    // A joined channel's view; the menu does not come back after it.
    prompts.lists.clear();
    prompts.choices = {0};
    BotConsoleDialogs::channelsDialog(bot, prompts);
    ASSERT_EQ(prompts.lists.size(), 1u);
    ASSERT_EQ(prompts.lists[0].items.size(), 4u);
    // The order of the two channels is left open: the view has to be the one for whichever stood
    // first.
    EXPECT_EQ(prompts.views, std::vector<std::string>{prompts.lists[0].items[0]});
    EXPECT_EQ(exceptionsLog(), "");
}

}  // namespace
}  // namespace wrenlow
