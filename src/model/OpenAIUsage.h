#pragma once

#include "json/Decimal.h"
#include "json/Value.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace wrenlow {

// Stateless operations on usage totals records.
class OpenAIUsage {
public:
    // The member as an exact decimal. A missing member raises the JSON
    // library's not-found error; a member that is not a number raises
    // UserError "<key> must be a number".
    static json::Decimal number(const json::Value& object, std::string_view key);

    // number() as a signed 64-bit integer without loss: ArithmeticError
    // "Rounding necessary" for a fractional part, "Overflow" beyond 64 bits,
    // UserError "Negative <key>" below zero.
    static std::int64_t integer(const json::Value& object, std::string_view key);

    // A usage totals record counts, per bot and per model, the responses and
    // their tokens and the estimated cost in USD (an exact decimal).
    static constexpr std::array<std::string_view, 5> tokenKeys = {
        "tokensSpent", "inputTokensSpent", "outputTokensSpent", "cachedTokensSpent", "unpricedTokensSpent"};

    // The eight members at zero, "costEstimate" the decimal 0 without fraction.
    static json::Value emptyTotals();

    // The usage delta of one provider response, from its "usage" object in the
    // Responses shape ("input_tokens", "output_tokens",
    // "input_tokens_details"."cached_tokens") or the Chat Completions shape
    // ("prompt_tokens", "completion_tokens", "prompt_tokens_details"). Every
    // token counts as unpriced until price() runs. Raises JsonError, UserError
    // ("Invalid OpenAI token usage" when cached exceeds input or input plus
    // output is not the total) or ArithmeticError.
    static json::Value tokens(const json::Value& response);

    // Adds every counter and the cost of delta into target; ArithmeticError
    // "Overflow" past 64 bits (target is then partly updated, so callers work
    // on a copy).
    static void add(json::Value& target, const json::Value& delta);

    // A price member of a rates object; UserError "Negative price: <key>" below zero.
    static json::Decimal rate(const json::Value& rates, std::string_view key);

    // Sets the delta's "costEstimate" to its exact cost under these rates (USD
    // per million tokens, long-context multipliers when the input is above the
    // threshold) and its "unpricedTokensSpent" to 0. Invalid rates raise and
    // leave the delta unchanged.
    static void price(json::Value& delta, const json::Value& rates);
};

}  // namespace wrenlow
