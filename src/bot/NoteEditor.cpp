/*
 * Works out a note's name and saves or deletes the note through the bot. A full name is a prefix
 * plus a file name: the constructor and initialFileName take the opened name apart for the
 * window's fields, and fullName joins the edited fields again. save and remove wrap writeNote and
 * deleteNote, so that an exception becomes a message and the result false. The actions are const
 * and leave the opened name as it was.
 */
#include "bot/NoteEditor.h"

#include "bot/BotDialogPrompts.h"
#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "shell/Errors.h"

#include <filesystem>

namespace wrenlow {

namespace {

const std::string nicknamePrefix = "nickname.";
const std::string tokenPrefix = "token.";

// Changes ASCII letters only, whatever the locale; other bytes must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

}  // namespace

const std::vector<std::string>& NoteEditor::prefixItems() {
    // The positions carry meaning: fullName takes 0 as no prefix, and initialPrefixIndex returns 1
    // and 2 for the other two. A change of order must be made there too.
    static const std::vector<std::string> items{"(none)", nicknamePrefix, tokenPrefix};
    return items;
}

NoteEditor::NoteEditor(std::shared_ptr<Wrenlow> bot, std::optional<std::string> name, std::string contents)
    : bot_(std::move(bot)), openedName_(std::move(name)), contents_(std::move(contents)) {
    if (openedName_) openedPrefix_ = prefixOf(*openedName_);
}

std::string NoteEditor::title() const { return openedName_ ? "Note - " + *openedName_ : "New Note"; }

std::size_t NoteEditor::initialPrefixIndex() const {
    if (openedPrefix_.empty()) return 0;
    // prefixOf returns one of two prefixes or nothing, so what isn't "nickname." here is "token.".
    return equalsIgnoringCase(openedPrefix_, nicknamePrefix) ? 1 : 2;
}

std::string NoteEditor::initialFileName() const {
    // Cuts by length, so "Nickname.bob.txt" gives "bob.txt" whatever its letter case.
    return openedName_ ? openedName_->substr(openedPrefix_.size()) : std::string();
}

std::string NoteEditor::prefixOf(std::string_view name) {
    if (startsWithIgnoringCase(name, nicknamePrefix)) return std::string(name.substr(0, nicknamePrefix.size()));
    if (startsWithIgnoringCase(name, tokenPrefix)) return std::string(name.substr(0, tokenPrefix.size()));
    return {};
}

std::string NoteEditor::fullName(const Fields& fields) const {
    const auto& items = prefixItems();
    // An index past the end counts as no prefix.
    std::string prefix = fields.prefixIndex == 0 || fields.prefixIndex >= items.size() ? std::string()
                                                                                        : items[fields.prefixIndex];
    // Saving "Nickname.bob.txt" unchanged keeps its own letter case.
    if (equalsIgnoringCase(prefix, openedPrefix_)) prefix = openedPrefix_;
    const std::string_view fileName = BotText::trim(fields.fileName);
    if (fileName.empty()) throw UserError("Enter a file name after the prefix");
    return prefix + std::string(fileName);
}

std::string NoteEditor::contentsToSave(std::string contents) {
    // "hi" gets a line feed, "hi\n" stays as it is, and an empty text stays empty.
    if (!contents.empty() && contents.back() != '\n') contents += '\n';
    return contents;
}

bool NoteEditor::save(const Fields& fields, BotDialogPrompts& prompts) const {
    try {
        return writeNote(fields, prompts);
    } catch (const std::exception& failure) {
        prompts.showMessage("Save Note", "Unable to save: " + exceptionMessage(failure));
        return false;
    }
}

bool NoteEditor::writeNote(const Fields& fields, BotDialogPrompts& prompts) const {
    const std::string name = fullName(fields);
    const std::filesystem::path file = bot_->getNoteFile(name, true);
    // Saving the opened note under its own name needs no question. A new note or a changed name
    // does if the file exists, and a change of letter case alone counts as a changed name. Nothing
    // here removes the opened note after a save under another name.
    if (std::filesystem::is_regular_file(file) && (!openedName_ || name != *openedName_)) {
        const auto answer = prompts.showMessage(
            "Save Note", "A note named \"" + name + "\" already exists. Overwrite it?", tui::DialogButtons::YesNo);
        if (answer != tui::DialogButton::Yes) return false;
    }
    bot_->saveNote(name, contentsToSave(fields.contents));
    // Logged after the save, so a save that threw leaves no entry.
    bot_->logAppend("tools.log", "(CONSOLE SAVE NOTE) " + name);
    return true;
}

bool NoteEditor::remove(BotDialogPrompts& prompts) const {
    try {
        return deleteNote(prompts);
    } catch (const std::exception& failure) {
        prompts.showMessage("Delete Note", "Unable to delete: " + exceptionMessage(failure));
        return false;
    }
}

bool NoteEditor::deleteNote(BotDialogPrompts& prompts) const {
    // A new note has nothing to delete, and its window offers no Delete button.
    if (!openedName_) return false;
    const auto answer = prompts.showMessage("Delete Note", "Permanently delete the note \"" + *openedName_ + "\"?",
                                            tui::DialogButtons::YesNo);
    if (answer != tui::DialogButton::Yes) return false;
    bot_->deleteNote(*openedName_);
    bot_->logAppend("tools.log", "(CONSOLE DELETE NOTE) " + *openedName_);
    return true;
}

}  // namespace wrenlow
