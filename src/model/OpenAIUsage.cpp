#include "model/OpenAIUsage.h"

#include "shell/Errors.h"

#include <string>
#include <utility>

namespace wrenlow {

json::Decimal OpenAIUsage::number(const json::Value& object, std::string_view key) {
    const json::Value& member = object.get(key);
    if (!member.isNumber()) throw UserError(std::string(key) + " must be a number");
    return member.asDecimal();
}

std::int64_t OpenAIUsage::integer(const json::Value& object, std::string_view key) {
    std::int64_t value = number(object, key).toInt64Exact();
    if (value < 0) throw UserError("Negative " + std::string(key));
    return value;
}

namespace {

std::int64_t checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // The builtin reports a sum that does not fit; a plain signed addition that overflowed would
    // be undefined behaviour.
    if (__builtin_add_overflow(a, b, &sum)) throw ArithmeticError("Overflow");
    return sum;
}

}  // namespace

json::Value OpenAIUsage::emptyTotals() {
    return json::Value{{"requests", 0},
                       {"untrackedRequests", 0},
                       {"costEstimate", json::Decimal()},
                       {"tokensSpent", 0},
                       {"inputTokensSpent", 0},
                       {"outputTokensSpent", 0},
                       {"cachedTokensSpent", 0},
                       {"unpricedTokensSpent", 0}};
}

json::Value OpenAIUsage::tokens(const json::Value& response) {
    response.getObject("usage");   // the JSON library's error when absent or not an object
    const json::Value& usage = response.get("usage");
    // This one member picks the names for every later read, so an object mixing both shapes raises
    // on the first missing member.
    bool responsesShape = usage.has("input_tokens");
    std::int64_t input = integer(usage, responsesShape ? "input_tokens" : "prompt_tokens");
    std::int64_t output = integer(usage, responsesShape ? "output_tokens" : "completion_tokens");
    std::int64_t total = integer(usage, "total_tokens");
    std::int64_t cached = 0;
    const json::Value* details = usage.find(responsesShape ? "input_tokens_details" : "prompt_tokens_details");
    if (details != nullptr && details->isObject() && details->has("cached_tokens")) {
        cached = integer(*details, "cached_tokens");
    }
    // Cached tokens are a part of the input, not an extra count. Input 1000, output 200, cached
    // 400 and total 1200 pass; a total of 1600 raises.
    if (cached > input || checkedSum(input, output) != total) throw UserError("Invalid OpenAI token usage");

    json::Value delta = emptyTotals();
    delta.put("requests", 1);
    delta.put("tokensSpent", total);
    delta.put("inputTokensSpent", input);
    delta.put("outputTokensSpent", output);
    delta.put("cachedTokensSpent", cached);
    delta.put("unpricedTokensSpent", total);
    return delta;
}

void OpenAIUsage::add(json::Value& target, const json::Value& delta) {
    auto addCounter = [&](std::string_view key) {
        target.put(std::string(key), checkedSum(integer(target, key), integer(delta, key)));
    };
    for (std::string_view key : tokenKeys) addCounter(key);
    addCounter("requests");
    addCounter("untrackedRequests");
    target.put("costEstimate", number(target, "costEstimate") + number(delta, "costEstimate"));
}

json::Decimal OpenAIUsage::rate(const json::Value& rates, std::string_view key) {
    json::Decimal value = number(rates, key);
    if (value.signum() < 0) throw UserError("Negative price: " + std::string(key));
    return value;
}

void OpenAIUsage::price(json::Value& delta, const json::Value& rates) {
    json::Decimal input = integer(delta, "inputTokensSpent");
    json::Decimal cached = integer(delta, "cachedTokensSpent");
    json::Decimal output = integer(delta, "outputTokensSpent");

    json::Decimal inputRate = rate(rates, "inputPerMillion");
    // Rates may leave out the cached price; only a response that used cached
    // input needs it.
    json::Decimal cachedRate =
        cached.isZero() && !rates.has("cachedInputPerMillion") ? inputRate : rate(rates, "cachedInputPerMillion");
    json::Decimal outputRate = rate(rates, "outputPerMillion");

    if (rates.has("longContextThreshold")) {
        std::int64_t threshold = integer(rates, "longContextThreshold");
        if (threshold == 0) throw UserError("longContextThreshold must be positive");
        // Both multipliers are checked even for short responses, so a broken
        // table shows at once rather than on the first long one.
        json::Decimal inputMultiplier = rate(rates, "longContextInputMultiplier");
        json::Decimal outputMultiplier = rate(rates, "longContextOutputMultiplier");
        if (input > json::Decimal(threshold)) {
            inputRate = inputRate * inputMultiplier;
            cachedRate = cachedRate * inputMultiplier;
            outputRate = outputRate * outputMultiplier;
        }
    }

    json::Decimal perMillion = inputRate * (input - cached) + cachedRate * cached + outputRate * output;
    json::Decimal cost = perMillion.divideExact(json::Decimal(1000000));
    // Ledger totals start at 0 without fraction digits and a sum keeps the
    // larger scale, so adding a cost writes out all of its digits. One too
    // wide for that (a rate of 1e2000000000) is "Overflow" here, where the
    // response is still counted with its tokens unpriced.
    static_cast<void>(cost + json::Decimal());
    delta.put("costEstimate", std::move(cost));
    delta.put("unpricedTokensSpent", 0);
}

}  // namespace wrenlow
