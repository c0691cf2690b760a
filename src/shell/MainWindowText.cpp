/*
 * Builds the main window's texts and checks a typed deletion, keeping no state: each result
 * depends on the arguments alone.
 */
#include "shell/MainWindowText.h"

#include "shell/Errors.h"
#include "shell/TextUtilities.h"

namespace wrenlow::MainWindowText {

namespace {

// Counts are whole numbers; anything of 1 or more (a count beyond 64 bits
// included) means some usage could not be priced.
bool atLeastOne(const json::Value& totals, std::string_view key) {
    try {
        return totals.optDecimal(key, json::Decimal(0)) >= json::Decimal(1);
    } catch (const std::exception&) {
        // A value that cannot be read as a decimal counts as none, so the title is still built.
        return false;
    }
}

std::string costText(const json::Value& totals) {
    const auto* cost = totals.find("costEstimate");
    if (cost != nullptr && cost->isNumber()) return cost->asDecimal().toString();
    return totals.optDecimal("costEstimate", json::Decimal(0)).toString();
}

}  // namespace

std::string title(const json::Value& totals) {
    std::string text = "WRENLOW | Total Cost Estimate: $" + costText(totals) + " USD";
    if (atLeastOne(totals, "unpricedTokensSpent") || atLeastOne(totals, "untrackedRequests") ||
        totals.has("trackingError"))
        text += " (incomplete)";
    return text;
}

std::string row(const BotRow& row) {
    return TextUtilities::createSizedString(row.id, 15) + " [" + row.statusLine.value_or(goneStatus) + "]";
}

std::string deleteDialogTitle(const std::string& botId) { return "Enter Bot Identifier to Delete: " + botId; }

// The check for empty text matters when botId is empty too, as the two would otherwise match.
bool confirmsDeletion(const std::optional<std::string>& typed, const std::string& botId) {
    return typed.has_value() && !typed->empty() && *typed == botId;
}

// Follows nested exceptions by recursion: A caused by B caused by C gives three lines, outermost
// first. A cause not derived from std::exception ends the chain without a line.
std::string failureText(const std::exception& failure) {
    std::string text = exceptionMessage(failure);
    try {
        std::rethrow_if_nested(failure);
    } catch (const std::exception& cause) {
        text += "\n" + failureText(cause);
    } catch (...) {
    }
    return text;
}

}  // namespace wrenlow::MainWindowText
