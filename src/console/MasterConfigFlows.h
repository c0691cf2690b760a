#pragma once

#include "console/MasterConfigServices.h"

#include <string>
#include <utility>
#include <vector>

namespace wrenlow {

// The actions of the master configuration screen apart from its widgets.
// Each runs on an action thread; those that may fail write the failure to
// "exceptions.log" and show its message under the action's title, and the
// window they belong to stays open.
namespace MasterConfigFlows {

inline const std::string initialStatus = "Pricing updates require a preview and confirmation.";
inline const std::string fetchingStatus = "Fetching official pricing; please wait...";
inline const std::string closedStatus = "Pricing preview closed without applying.";
inline const std::string failedStatus = "Pricing update failed.";
// The port box takes up to five digits.
inline const std::string portPattern = "[0-9]{0,5}";

// The port box's first text: "apiPort", 6553 when absent or not a number,
// empty when the stored value does not fit the box.
std::string portText(const json::Value& masterSettings);
// The label of an API address row.
std::string apiUrlLabel(const std::string& key);

// Web Interface Settings' Save: true when saved (the dialog closes).
bool saveWebSettings(MasterConfigServices& services, bool enabled, const std::string& port,
                     const std::string& password);
// Shared API URL Overrides' Save, the boxes' texts as typed, in key order.
bool saveApiUrls(MasterConfigServices& services, const std::vector<std::pair<std::string, std::string>>& boxes);
void showPricingStatus(MasterConfigServices& services);
// Catches nothing: its failure ends the action's thread.
void showUsageTotals(MasterConfigServices& services);
void fetchPricingUpdate(MasterConfigServices& services, const std::shared_ptr<StatusText>& status);
// The preview window's Apply: true when applied (the window closes).
bool applyPrices(MasterConfigServices& services, const json::Value& preview, StatusText& status);
void launchWebInterface(MasterConfigServices& services);

}  // namespace MasterConfigFlows

}  // namespace wrenlow
