#pragma once

#include "json/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// The texts and items of a bot's console dialogs (the channel menu, the notes
// list and the note editor), computed without a terminal.
namespace BotDialogText {

inline const std::string channelsTitle = "Channels";
inline const std::string joinChannelItem = "(Join A Channel)";
inline const std::string joinChannelWithKeyItem = "(Join A Channel with Key)";
inline const std::string channelNameTitle = "Enter Channel Name";
inline const std::string channelKeyTitle = "Enter Channel Key";

inline const std::string notesTitle = "Notes";
inline const std::string NEW_NOTE_ITEM = "(New Note)";
inline const std::string noNotes = "No notes yet";

// The channel menu: every channel the client is in, then the two join items.
std::vector<std::string> channelItems(const std::vector<std::string>& channels);

// "1023 B" below 1024 bytes, else kilobytes with one decimal ("1.0 KB",
// "1.5 KB"), a half rounded up.
std::string sizeText(std::int64_t bytes);

struct NoteItem {
    std::string text;
    // None for the new-note item.
    std::optional<std::string> name;
};

// "(New Note)" first, then one item per entry of listNotes, in its order: the
// name padded to 40 (a longer one whole), a blank and the size.
std::vector<NoteItem> noteItems(const json::Value& notes);
std::string notesDescription(std::size_t count, const std::filesystem::path& notesFolder);

}  // namespace BotDialogText

}  // namespace wrenlow
