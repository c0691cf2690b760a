/*
 * Builds the strings that the console menus show from plain data: a channel list, a JSON array of
 * notes and a note count. The functions keep no state, and noteItems relies on sizeText for the
 * size column. The fixed entries sit at opposite ends: channelItems appends its two after the
 * channels, while noteItems starts with its one.
 */
#include "bot/BotDialogText.h"

#include "shell/TextUtilities.h"

namespace wrenlow::BotDialogText {

namespace {

constexpr std::int64_t kilobyte = 1024;
constexpr std::size_t nameColumn = 40;

}  // namespace

std::vector<std::string> channelItems(const std::vector<std::string>& channels) {
    std::vector<std::string> items = channels;
    items.push_back(joinChannelItem);
    items.push_back(joinChannelWithKeyItem);
    return items;
}

std::string sizeText(std::int64_t bytes) {
    if (bytes < kilobyte) return std::to_string(bytes) + " B";
    // Whole numbers only: kilobytes are exact binary fractions, so a printf of
    // a double would round the halves (1280 bytes) to even.
    std::int64_t whole = bytes / kilobyte;
    // Adding 512 before the division rounds to the nearest tenth: 1280 bytes leave 256, and (2560
    // + 512) / 1024 gives 3, so "1.3 KB".
    std::int64_t tenths = ((bytes % kilobyte) * 10 + kilobyte / 2) / kilobyte;
    // A remainder of 973 or more rounds to ten tenths, which must carry: 2047 bytes read "2.0 KB",
    // not "1.10 KB".
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    return std::to_string(whole) + "." + std::to_string(tenths) + " KB";
}

std::vector<NoteItem> noteItems(const json::Value& notes) {
    std::vector<NoteItem> items{{NEW_NOTE_ITEM, std::nullopt}};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const json::Value& note = notes.at(i);
        const std::string name = note.optString("name", "");
        const std::string column = TextUtilities::utf16Length(name) < nameColumn
                                       ? TextUtilities::createSizedString(name, static_cast<int>(nameColumn))
                                       : name;
        // The bare name travels beside the padded text, so the chosen note is known without
        // parsing the line. A note without a size shows "0 B".
        items.push_back({column + " " + sizeText(note.optLong("size", 0)), name});
    }
    return items;
}

std::string notesDescription(std::size_t count, const std::filesystem::path& notesFolder) {
    if (count == 0) return noNotes;
    return std::to_string(count) + " note(s) in " + notesFolder.string();
}

}  // namespace wrenlow::BotDialogText
