#pragma once

#include "json/Value.h"

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <string>

namespace wrenlow {

// The texts of a bot's status window, computed without a terminal.
namespace BotWindowText {

// The connection label follows the connection events only: it reads
// " LAUNCHING " until the first of them.
enum class ConnectionLabel { Launching, Connected, Disconnected, Error };
enum class LabelColour { RedBright, GreenBright, YellowBright };

std::string connectionText(ConnectionLabel label);
LabelColour connectionColour(ConnectionLabel label);

// The local date and time as "HH:mm:ss yyyy-MM-dd".
std::string clock(std::chrono::system_clock::time_point now);
std::string joinedChannels(std::size_t count);
std::string messages(std::int64_t handled, std::int64_t seen);
std::string errors(std::int64_t count);
// "AI Tokens: ... | Est. USD: $... | Unpriced: ... | Untracked: ..." from the
// bot's usage record, the cost in plain notation, and " | USAGE SAVE ERROR"
// while the ledger cannot be saved. A record without one of the four members
// throws (the cycle then keeps the old text).
std::string usage(const json::Value& record);

inline const std::string serverButton = "Server";
inline const std::string channelsButton = "Channels";
inline const std::string editButton = "Edit Bot";
inline const std::string notesButton = "Notes";
inline const std::string reconnectButton = "Reconnect";
inline const std::string shutdownButton = "Shutdown Bot";

}  // namespace BotWindowText

}  // namespace wrenlow
