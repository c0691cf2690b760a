#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

class BotDialogPrompts;
class Wrenlow;

// What the note editor of a bot's console knows and does apart from its
// widgets: the note it was opened with, the fields it starts with, and its
// Save and Delete actions. The actions run on threads of their own and ask
// their questions through the prompts; they return true when the editor
// window is to close.
class NoteEditor {
public:
    // The prefix box's items, in order.
    static const std::vector<std::string>& prefixItems();

    // name: none for a new note.
    NoteEditor(std::shared_ptr<Wrenlow> bot, std::optional<std::string> name, std::string contents);

    const std::shared_ptr<Wrenlow>& bot() const { return bot_; }
    // "New Note", or "Note - " + the name.
    std::string title() const;
    bool isNew() const { return !openedName_.has_value(); }
    const std::optional<std::string>& openedName() const { return openedName_; }
    // The prefix item to select and the file name box's text at the start.
    std::size_t initialPrefixIndex() const;
    std::string initialFileName() const;
    const std::string& initialContents() const { return contents_; }

    struct Fields {
        std::size_t prefixIndex = 0;
        std::string fileName;
        std::string contents;
    };

    // Writes the note under the prefix and the trimmed file name, asking before
    // it replaces another note; a failure is shown under "Save Note".
    bool save(const Fields& fields, BotDialogPrompts& prompts) const;
    // Asks, then deletes the opened note; a failure is shown under "Delete Note".
    bool remove(BotDialogPrompts& prompts) const;

    // "nickname." or "token." as the name starts with it (any letter case,
    // the name's own letters kept), else the empty text.
    static std::string prefixOf(std::string_view name);
    // The full name for these fields: UserError "Enter a file name after the
    // prefix" for a blank file name.
    std::string fullName(const Fields& fields) const;
    // A text that is not empty ends with a line feed.
    static std::string contentsToSave(std::string contents);

private:
    bool writeNote(const Fields& fields, BotDialogPrompts& prompts) const;
    bool deleteNote(BotDialogPrompts& prompts) const;

    std::shared_ptr<Wrenlow> bot_;
    std::optional<std::string> openedName_;
    std::string openedPrefix_;
    std::string contents_;
};

}  // namespace wrenlow
