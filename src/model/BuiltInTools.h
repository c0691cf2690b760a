#pragma once

#include <array>
#include <string_view>

namespace wrenlow {

// The model tools every bot may enable through its "gptTools" setting, in the
// order in which they are offered to the model.
inline constexpr std::array<std::string_view, 16> builtInToolNames = {
    "send_private_message", "send_notice",   "send_action",    "kick_user",
    "set_topic",            "set_channel_mode", "set_user_mode", "get_names",
    "list_channels",        "invite_user",   "list_notes",     "read_note",
    "write_note",           "delete_note",   "list_log_files", "read_log_file",
};

inline bool isBuiltInToolName(std::string_view name) {
    for (std::string_view known : builtInToolNames)
        if (known == name) return true;
    return false;
}

}  // namespace wrenlow
