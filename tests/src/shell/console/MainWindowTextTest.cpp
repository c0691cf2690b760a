/*
 * Checks the main window's wording and key decisions without opening a terminal. Plain values go
 * into MainWindowText and MainWindowKeys, and the exact text or action that comes back is
 * compared. The title tests start from one neutral record of totals and change a field at a time,
 * so a difference in the title can be traced to that field. The tests share no state and can run
 * in any order.
 */
#include "shell/Errors.h"
#include "shell/MainWindowKeys.h"
#include "shell/MainWindowText.h"
#include "tui/FinalCut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wrenlow {
namespace {

using json::Decimal;
using json::Value;

// Builds a record with all counts at zero, which by itself gives a title without the
// "(incomplete)" mark. The cost is taken as a Value so that a decimal keeps its own digits.
Value totals(Value cost) {
    return Value{{"requests", 0},          {"untrackedRequests", 0},  {"costEstimate", std::move(cost)},
                 {"tokensSpent", 0},       {"inputTokensSpent", 0},   {"outputTokensSpent", 0},
                 {"cachedTokensSpent", 0}, {"unpricedTokensSpent", 0}, {"currency", "USD"}};
}

// The decimal's text goes into the title unrounded: 12.50 keeps its last zero, 0.0123 stays plain,
// and 0.0000005 appears as 5E-7.
TEST(MainWindowTitle, ShowsTheCostInTheDecimalsCanonicalText) {
    struct Case {
        Value cost;
        std::string shown;
    } cases[] = {
        {Value(0), "0"},
        {Value(Decimal::parse("0.0123")), "0.0123"},
        {Value(Decimal::parse("12.50")), "12.50"},
        {Value(Decimal::parse("0.0000005")), "5E-7"},
        {Value(Decimal::parse("1.5E-7")), "1.5E-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowText::title(totals(c.cost)), "WRENLOW | Total Cost Estimate: $" + c.shown + " USD");
}

TEST(MainWindowTitle, MarksAnIncompleteEstimate) {
    // Four separate reasons mark the estimate: requests without tracking, tokens without a price,
    // a tracking error, and a count too large for 64 bits. Each record has just one of them.
    auto untracked = totals(Value(0));
    untracked.put("untrackedRequests", 1);
    auto unpriced = totals(Value(0));
    unpriced.put("unpricedTokensSpent", 1);
    auto unsaved = totals(Value(0));
    unsaved.put("trackingError", "disk full");
    auto huge = totals(Value(0));
    // This count does not fit a 64-bit integer, so the check for a count above zero must cope with
    // big decimals.
    huge.put("unpricedTokensSpent", Value(Decimal::parse("99999999999999999999999")));
    for (const auto& record : {untracked, unpriced, unsaved, huge})
        EXPECT_EQ(MainWindowText::title(record), "WRENLOW | Total Cost Estimate: $0 USD (incomplete)")
            << record.dump();

    // Missing counts are treated as zero and add no mark, and the title says USD even without a
    // currency in the record.
    auto absentCounts = Value{{"costEstimate", Value(Decimal::parse("1.25"))}};
    EXPECT_EQ(MainWindowText::title(absentCounts), "WRENLOW | Total Cost Estimate: $1.25 USD");
}

// The identifier is padded or cut to 15 characters, then one space follows. "alpha" gets 10 spaces
// of padding plus that one, so the status starts at the same column in each row.
TEST(MainWindowRows, IdentifierFillsFifteenColumnsBeforeTheStatus) {
    EXPECT_EQ(MainWindowText::row({"alpha", "CONNECTED"}), "alpha           [CONNECTED]");
    EXPECT_EQ(MainWindowText::row({"fifteen_chars_x", "ERROR"}), "fifteen_chars_x [ERROR]");
    // The sixteenth character, "y", is cut off, so two long identifiers can look alike in the
    // list.
    EXPECT_EQ(MainWindowText::row({"sixteen_chars_xy", "DISCONNECTED"}), "sixteen_chars_x [DISCONNECTED]");
    // A row without a status is shown as removed.
    EXPECT_EQ(MainWindowText::row({"gone", std::nullopt}), "gone            [REMOVED]");
}

// The typed text is neither trimmed nor compared without regard to case, so a slip cannot delete a
// bot.
TEST(MainWindowDelete, OnlyTheExactIdentifierDeletes) {
    EXPECT_EQ(MainWindowText::deleteDialogTitle("alpha"), "Enter Bot Identifier to Delete: alpha");
    struct Case {
        // An empty optional stands for a cancelled dialog, and "" for one confirmed without
        // typing; neither deletes.
        std::optional<std::string> typed;
        bool deletes;
    } cases[] = {
        {"alpha", true}, {"Alpha", false}, {"ALPHA", false}, {" alpha", false},
        {"alpha ", false}, {"", false}, {std::nullopt, false}, {"alph", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindowText::confirmsDeletion(c.typed, "alpha"), c.deletes) << c.typed.value_or("(cancel)");
}

TEST(MainWindowFailure, NamesTheFailureAndItsCause) {
    try {
        try {
            throw IoError("Permission denied: /settings/wrenlow.json");
        } catch (...) {
            std::throw_with_nested(IoError("Unable to save bot configuration"));
        }
    } catch (const std::exception& failure) {
        // The outer message comes first, and the nested cause follows on a line of its own.
        EXPECT_EQ(MainWindowText::failureText(failure),
                  "Unable to save bot configuration\nPermission denied: /settings/wrenlow.json");
    }
    // An empty message is replaced by the word "null", so the user does not get a blank dialog.
    EXPECT_EQ(MainWindowText::failureText(std::runtime_error("")), "null");
}

TEST(MainWindowKeys, PlainFunctionKeysAndEscapeBelongToTheMainWindow) {
    using finalcut::FKey;
    using MainWindowKeys::Action;
    using MainWindowKeys::ActiveWindow;
    // The last three columns give the expected action by kind of active window. Escape is the one
    // key here whose action depends on it: it closes a closable window and is dropped otherwise.
    struct Case {
        FKey key;
        Action main, closable, other;
    } cases[] = {
        {FKey::F12, Action::Shutdown, Action::Shutdown, Action::Shutdown},
        {FKey::F2, Action::LaunchBot, Action::LaunchBot, Action::LaunchBot},
        {FKey::F10, Action::MasterConfig, Action::MasterConfig, Action::MasterConfig},
        {FKey::F4, Action::DeleteBot, Action::DeleteBot, Action::DeleteBot},
        {FKey::Escape, Action::Drop, Action::CloseActive, Action::Drop},
        {FKey::Escape_mintty, Action::Drop, Action::CloseActive, Action::Drop},
        // Terminals report Shift+F12 as F24 and Ctrl+F2 as F26.
        {FKey::F24, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::F26, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::Meta_f10, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::F1, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::Enter, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::Tab, Action::PassOn, Action::PassOn, Action::PassOn},
        {FKey::a, Action::PassOn, Action::PassOn, Action::PassOn},
    };
    for (const auto& c : cases) {
        // The key's number is printed in hexadecimal on failure, since the table gives its cases
        // no names.
        const auto code = static_cast<unsigned>(c.key);
        EXPECT_EQ(MainWindowKeys::route(c.key, ActiveWindow::Main), c.main) << std::hex << code;
        EXPECT_EQ(MainWindowKeys::route(c.key, ActiveWindow::Closable), c.closable) << std::hex << code;
        EXPECT_EQ(MainWindowKeys::route(c.key, ActiveWindow::Other), c.other) << std::hex << code;
    }
}

}  // namespace
}  // namespace wrenlow
