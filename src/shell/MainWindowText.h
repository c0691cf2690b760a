#pragma once

#include "json/Value.h"
#include "shell/MainWindowModel.h"

#include <exception>
#include <optional>
#include <string>

namespace wrenlow {

// The texts of the console's main window, computed without a terminal.
namespace MainWindowText {

// Until the first usage totals arrive.
inline const std::string initialTitle = "WRENLOW";
inline const std::string keyHelp = "F2: Launch Bot | F4: Destroy Bot | F10: Master Config | F12: Shutdown";
inline const std::string listTitle = "Loaded Bots";
inline const std::string webInterfaceButton = "Open Web Interface";
// Shown in a row whose bot has left the registry already.
inline const std::string goneStatus = "REMOVED";

// "WRENLOW | Total Cost Estimate: $" + the cost in the decimal's canonical text
// + " USD", and " (incomplete)" when unpriced tokens, untracked requests or a
// ledger that cannot be saved make the estimate incomplete.
std::string title(const json::Value& totals);

// The identifier in a column of 15, then " [" + status line + "]".
std::string row(const BotRow& row);

std::string deleteDialogTitle(const std::string& botId);

// Only the identifier typed exactly (letter case included, nothing trimmed)
// deletes; Cancel and an empty text never do.
bool confirmsDeletion(const std::optional<std::string>& typed, const std::string& botId);

// The failure's message and, on a line of its own, the message of each cause.
std::string failureText(const std::exception& failure);

}  // namespace MainWindowText

}  // namespace wrenlow
