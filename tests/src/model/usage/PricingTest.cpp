/*
 * Checks how recorded responses get a cost from the pricing table, and when they stay unpriced.
 * One test calls the price calculation directly with hand-made totals; the others send whole
 * responses through a tracker and read back the ledger entry or the exceptions log. The fixture
 * creates the tracker on first use, and that seeds the pricing file, so a test that edits the
 * table must have used the tracker before. Costs are mostly compared as decimal text, which also
 * pins trailing zeros and exponent form.
 */
#include "UsageFixture.h"

#include "model/OpenAIUsage.h"
#include "shell/Errors.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

using testing::HasSubstr;
using wrenlow::test::readFile;
using wrenlow::test::writeFile;
using wrenlow::OpenAIUsage;
using wrenlow::UsageTracker;
using wrenlow::json::Decimal;
using wrenlow::json::Value;

namespace {

// Adds table editing and one-response pricing to the usage fixture. Most tests use 1,000,000 input
// tokens, so the cost equals the input rate and can be read straight from the table.
class Pricing : public wrenlow::testing::UsageFixture {
protected:
    // Adds or replaces one model's rates in "models" (or endpoints[url]).
    void setRates(const std::string& model, const char* rates, const std::string& url = "") {
        // This reads the file on disk, so it must exist already; the edited table is then written
        // back whole.
        Value table = pricing();
        if (url.empty()) {
            table["models"].put(model, Value::parse(rates));
        } else {
            table["endpoints"][url].put(model, Value::parse(rates));
        }
        writePricing(table);
    }

    // Records one response for a fresh bot and gives its cost ("unpriced" when it got none).
    std::string priceOf(const Value& response, const std::string& url = defaultUrl()) {
        // A new bot per call means the entry holds this one response and no earlier sum. Numbering
        // starts at bot1, and tests that look for a bot's name in the log depend on how many calls
        // came before.
        std::string bot = "bot" + std::to_string(++bots_);
        tracker().record(bot, url, response);
        Value entry = tracker().forBot(bot);
        // Pricing is all or nothing: a response without a price has all its tokens counted as
        // unpriced and adds no cost, never a partial one.
        if (entry.getLong("unpricedTokensSpent") != 0) {
            EXPECT_EQ(entry.getLong("unpricedTokensSpent"), entry.getLong("tokensSpent"));
            EXPECT_EQ(entry.getDecimal("costEstimate").toString(), "0");
            return "unpriced";
        }
        return entry.getDecimal("costEstimate").toString();
    }

    // The response is taken by value, so the caller can reuse its own for the next tier.
    static Value withTier(Value response, const char* tier) {
        response.put("service_tier", tier);
        return response;
    }

    int bots_ = 0;
};

// Builds the totals of one response as they stand before pricing: all tokens are still unpriced.
// Cached tokens are part of the input, so they are not added to the sum again.
Value delta(long long input, long long cached, long long output) {
    Value result = OpenAIUsage::emptyTotals();
    result.put("inputTokensSpent", input);
    result.put("cachedTokensSpent", cached);
    result.put("outputTokensSpent", output);
    result.put("tokensSpent", input + output);
    result.put("unpricedTokensSpent", input + output);
    return result;
}

}  // namespace

TEST(OpenAIUsagePrice, ComputesExactCostsOrRefusesBadRates) {
    // Past the threshold these multipliers give 2 per million for fresh input, 1 for cached input
    // and 6 for output.
    const char* longContext = R"({"inputPerMillion":1,"cachedInputPerMillion":0.5,"outputPerMillion":4,
        "longContextThreshold":272000,"longContextInputMultiplier":2,"longContextOutputMultiplier":1.5})";
    struct Case {
        const char* rates;
        long long input, cached, output;
        const char* expected;   // the cost, or a fragment of the error
    };
    // The cached rate may be left out until a cached token has to be priced. The long-context
    // rates start above the threshold: 272000 tokens cost the plain 0.272, and one more token
    // moves the whole response, output included, to the raised rates. A threshold needs both
    // multipliers and must be a positive whole number. Rates must be JSON numbers that are not
    // negative.
    const Case cases[] = {
        // (800 × 2.50 + 200 × 1.25 + 500 × 10.00) ÷ 1,000,000
        {R"({"inputPerMillion":2.50,"cachedInputPerMillion":1.25,"outputPerMillion":10.00})", 1000, 200, 500, "0.00725"},
        {R"({"inputPerMillion":0.15,"cachedInputPerMillion":0.075,"outputPerMillion":0.60})", 1, 0, 0, "1.5E-7"},
        {R"({"inputPerMillion":2,"outputPerMillion":8})", 1000, 0, 1000, "0.01"},
        {R"({"inputPerMillion":2,"outputPerMillion":8})", 1000, 1, 1000, "cachedInputPerMillion"},
        {longContext, 272000, 0, 0, "0.272"},
        {longContext, 272001, 1, 1000000, "6.544001"},   // 272000 × 2 + 1 × 1 + 1000000 × 6, per million
        {R"({"inputPerMillion":1,"outputPerMillion":1,"longContextThreshold":10})", 1, 0, 1,
         "longContextInputMultiplier"},
        {R"({"inputPerMillion":1,"outputPerMillion":1,"longContextThreshold":0,
            "longContextInputMultiplier":1,"longContextOutputMultiplier":1})", 1, 0, 1,
         "longContextThreshold must be positive"},
        {R"({"inputPerMillion":1,"outputPerMillion":1,"longContextThreshold":-5,
            "longContextInputMultiplier":1,"longContextOutputMultiplier":1})", 1, 0, 1, "Negative longContextThreshold"},
        {R"({"inputPerMillion":1,"outputPerMillion":1,"longContextThreshold":2.5,
            "longContextInputMultiplier":1,"longContextOutputMultiplier":1})", 1, 0, 1, "Rounding necessary"},
        {R"({"inputPerMillion":1,"outputPerMillion":-0.01})", 1, 0, 1, "Negative price: outputPerMillion"},
        {R"({"inputPerMillion":"1","outputPerMillion":1})", 1, 0, 1, "inputPerMillion must be a number"},
        {R"({"outputPerMillion":1})", 1, 0, 1, "inputPerMillion"},
        // Rates far from one stay exact; one whose cost no ledger sum could hold is refused.
        {R"({"inputPerMillion":1e30,"outputPerMillion":0.123456789123456789})", 1000000, 0, 1000000,
         "1000000000000000000000000000000.123456789123456789"},
        {R"({"inputPerMillion":1e2000000000,"outputPerMillion":1})", 1, 0, 1, "Overflow"},
        {R"({"inputPerMillion":1e2000000000,"outputPerMillion":2e2000000000})", 1, 0, 1, "Overflow"},
    };
    for (const Case& c : cases) {
        Value priced = delta(c.input, c.cached, c.output);
        // Kept to show that a refused price leaves the totals untouched, with no half-written
        // cost.
        Value before = priced;
        // Both outcomes share one expected text. If a case meant to give a cost throws instead,
        // its error does not contain that cost and the check in the handler fails.
        try {
            OpenAIUsage::price(priced, Value::parse(c.rates));
            EXPECT_EQ(priced.getDecimal("costEstimate").toString(), c.expected) << c.rates;
            EXPECT_EQ(priced.getLong("unpricedTokensSpent"), 0);
        } catch (const std::exception& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.expected)) << c.rates;
            EXPECT_EQ(priced, before);
        }
    }
}

TEST_F(Pricing, TheWorkedExampleIsWrittenExactlyToTheLedger) {
    EXPECT_EQ(priceOf(reply("gpt-4o", 1000, 500, 200)), "0.00725");
    // The ledger must hold a bare JSON number with the exact digits, not a string or a rounded
    // binary fraction.
    EXPECT_THAT(readFile(ledgerPath()), HasSubstr("\"costEstimate\": 0.00725"));
}

TEST_F(Pricing, CostsBelowOneMillionthAreHeldAndSummedWithoutLoss) {
    // Each response costs 0.15 ÷ 1,000,000 = 0.00000015, and 200 of them make 0.00003. Rounding
    // each cost to six places would leave a sum of zero.
    for (int i = 0; i < 200; ++i) tracker().record("alpha", defaultUrl(), reply("gpt-4o-mini", 1, 0));
    EXPECT_EQ(tracker().forBot("alpha").getDecimal("costEstimate"), Decimal::parse("0.00003"));
    // Dropping the tracker makes the next call build a new one, which has to read the sum back
    // from the ledger file.
    tracker_.reset();
    EXPECT_EQ(tracker().totals().getDecimal("costEstimate"), Decimal::parse("0.00003"));
}

TEST_F(Pricing, DatedNamesFallBackToTheirBaseButOnlyForATrailingDate) {
    EXPECT_EQ(priceOf(reply("gpt-4o-2024-08-06", 1000000, 0)), priceOf(reply("gpt-4o", 1000000, 0)));
    // The date is not at the end here, so it is not cut off; in the next case the month has one
    // digit, so it does not count as a date.
    EXPECT_EQ(priceOf(reply("gpt-4o-mini-2024-07-18-preview", 10, 10)), "unpriced");
    EXPECT_EQ(priceOf(reply("gpt-4o-2024-8-06", 10, 10)), "unpriced");
    // An entry for the full dated name goes before the base name, so the cost is 1 and no longer
    // 2.50.
    setRates("gpt-4o-2024-08-06", R"({"inputPerMillion":1,"cachedInputPerMillion":1,"outputPerMillion":1})");
    EXPECT_EQ(priceOf(reply("gpt-4o-2024-08-06", 1000000, 0)), "1");
}

TEST_F(Pricing, OnlyTheDefaultServiceTierIsPriced) {
    Value response = reply("gpt-4o", 1000000, 0);
    EXPECT_EQ(priceOf(response), "2.50");
    // An explicit "default" tier is the same as no tier at all.
    EXPECT_EQ(priceOf(withTier(response, "default")), "2.50");
    EXPECT_EQ(priceOf(withTier(response, "flex")), "unpriced");
    EXPECT_EQ(priceOf(withTier(response, "priority")), "unpriced");
    EXPECT_THAT(exceptionsLog(), HasSubstr("No standard pricing for gpt-4o at " + defaultUrl() + " (tier priority)"));
}

TEST_F(Pricing, OtherAddressesArePricedOnlyFromTheirEndpointTable) {
    const std::string local = "http://127.0.0.1:8080/v1/responses";
    Value response = reply("gpt-4o", 1000000, 0);
    EXPECT_EQ(priceOf(response, local), "unpriced");
    // The address is compared as exact text: a trailing slash or capital letters make it a
    // different endpoint, one that has no table.
    EXPECT_EQ(priceOf(response, defaultUrl() + "/"), "unpriced");
    EXPECT_EQ(priceOf(response, "HTTPS://API.OPENAI.COM/v1/responses"), "unpriced");
    EXPECT_THAT(exceptionsLog(), HasSubstr("No standard pricing for gpt-4o at " + local + " (tier default)"));

    // No cached rate is needed, since the response reports no cached tokens.
    setRates("gpt-4o", R"({"inputPerMillion":0.5,"outputPerMillion":1})", local);
    EXPECT_EQ(priceOf(response, local), "0.5");
    EXPECT_EQ(priceOf(response), "2.50");   // the default address still uses "models"
}

TEST_F(Pricing, AHandEditTakesEffectWithTheNextResponse) {
    Value response = reply("gpt-4o", 1000000, 0);
    EXPECT_EQ(priceOf(response), "2.50");
    setRates("gpt-4o", R"({"inputPerMillion":3,"cachedInputPerMillion":1,"outputPerMillion":1})");
    EXPECT_EQ(priceOf(response), "3");

    Value table = pricing();
    table.put("currency", "EUR");
    writePricing(table);
    EXPECT_EQ(priceOf(response), "unpriced");
    // This was the third priceOf call, hence bot3.
    EXPECT_THAT(exceptionsLog(), HasSubstr("Usage recorded without a price for bot bot3: pricing.json currency must be USD"));

    // Valid JSON that is not an object is handled like a wrong currency: no price, but no failure
    // of the recording either.
    writeFile(pricingPath(), "[1]");
    EXPECT_EQ(priceOf(response), "unpriced");
    std::filesystem::remove(pricingPath());
    EXPECT_EQ(priceOf(response), "unpriced");
    // All five responses were counted, including the three recorded while the table was unusable.
    EXPECT_EQ(tracker().totals().getLong("requests"), 5);
}

// A hand-written rate with a huge exponent would make the ledger's sum write
// out two billion digits; the response is counted with its tokens unpriced.
TEST_F(Pricing, ARateTooWideToSumLeavesTheTokensUnpriced) {
    tracker();   // seeds the table
    setRates("gpt-4o", R"({"inputPerMillion":1e2000000000,"outputPerMillion":3e2000000000})");
    EXPECT_EQ(priceOf(reply("gpt-4o", 1000, 10)), "unpriced");
    EXPECT_THAT(exceptionsLog(), HasSubstr("Usage recorded without a price for bot bot1: Overflow"));
    EXPECT_EQ(tracker().totals().getLong("requests"), 1);
}

// An editor that rewrites the file in place keeps its inode, and the same
// length keeps its size; with the modification time set back as well, the
// edit must still be read.
TEST_F(Pricing, AnInPlaceEditOfTheSameSizeTakesEffectToo) {
    Value response = reply("gpt-4o", 1000000, 0);
    // Prices once before the edit, so that a table the tracker may have kept from this read would
    // show up as a stale price below.
    EXPECT_EQ(priceOf(response), "2.50");
    std::string text = readFile(pricingPath());
    auto at = text.find("2.50");
    ASSERT_NE(at, std::string::npos);
    // Four characters replace four, which keeps the file size.
    text.replace(at, 4, "9.50");
    // The times must be taken before the write below changes them.
    struct stat before {};
    ASSERT_EQ(::stat(pricingPath().c_str(), &before), 0);
    {
        // Opening for both reading and writing neither truncates nor replaces the file, so the
        // inode stays. The inner scope closes the stream before the times are set back; a later
        // flush would move the modification time again.
        std::fstream file(pricingPath(), std::ios::in | std::ios::out | std::ios::binary);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    timespec times[2] = {before.st_atim, before.st_mtim};
    // This restores the access and modification times, but utimensat cannot set the status change
    // time, so that still tells of the edit.
    ASSERT_EQ(::utimensat(AT_FDCWD, pricingPath().c_str(), times, 0), 0);
    EXPECT_EQ(priceOf(response), "9.50");
    // Asked again, the tracker must stay with the new rate and not return to the old one.
    EXPECT_EQ(priceOf(response), "9.50");
}

TEST_F(Pricing, StatusSummarisesTheTable) {
    Value status = tracker().pricingStatus();
    EXPECT_EQ(status, (Value{{"currency", "USD"},
                             {"source", std::string(wrenlow::ProviderAddresses::pricingPage)},
                             {"verifiedAt", "2026-11-08"},
                             {"modelCount", 5}}));
    Value table = pricing();
    // An absent source and a null verification date each have a text of their own to stand in for
    // them.
    table.remove("source");
    table.put("verifiedAt", nullptr);
    writePricing(table);
    status = tracker().pricingStatus();
    EXPECT_EQ(status.getString("source"), "Manually configured");
    EXPECT_EQ(status.getString("verifiedAt"), "Not recorded");

    table.remove("models");
    writePricing(table);
    // A table without models cannot be counted, so the status raises an error and does not report
    // zero.
    EXPECT_THROW(tracker().pricingStatus(), wrenlow::json::JsonError);
}
