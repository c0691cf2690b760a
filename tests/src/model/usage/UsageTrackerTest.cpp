/*
 * Checks the usage ledger: what a new tracker accepts or creates on disk, how responses are added
 * up per bot, per model and in total, and how reports behave when usage data, pricing or the file
 * itself is bad. Tests record responses through the fixture's tracker, then compare its reports
 * with the JSON on disk. Dropping the tracker and asking again stands for a restart. Tests that
 * prepare a ledger by hand write it before the first use of the tracker, because the constructor
 * is what reads it.
 */
#include "UsageFixture.h"

#include "model/OpenAIUsage.h"
#include "shell/Errors.h"
#include "shell/Resources.h"

#include <gmock/gmock.h>

#include <cctype>
#include <limits>
#include <thread>

using testing::HasSubstr;
using wrenlow::test::readFile;
using wrenlow::test::writeFile;
using testing::Not;
using wrenlow::IoError;
using wrenlow::JsonFiles;
using wrenlow::OpenAIUsage;
using wrenlow::UsageTracker;
using wrenlow::json::ArithmeticError;
using wrenlow::json::Decimal;
using wrenlow::json::JsonError;
using wrenlow::json::Value;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name apart from the pricing tests.
class UsageLedger : public wrenlow::testing::UsageFixture {};

// The order here fixes the meaning of each position in the number lists passed to expectCounts.
const char* const countKeys[] = {"requests",         "untrackedRequests", "tokensSpent",        "inputTokensSpent",
                                 "outputTokensSpent", "cachedTokensSpent", "unpricedTokensSpent"};

// Compares by position. A shorter list checks just the leading counts, and a list must not be
// longer than the seven keys.
void expectCounts(const Value& totals, std::vector<long long> expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(totals.getLong(countKeys[i]), expected[i]) << countKeys[i];
    }
}

// yyyy-MM-ddTHH:mm:ss, then nothing or a point and 3, 6 or 9 digits, then Z.
bool isInstant(const std::string& text) {
    // A '0' in the shape stands for any digit; the other characters must match as they are.
    const std::string shape = "0000-00-00T00:00:00";
    if (text.size() < shape.size() + 1 || text.back() != 'Z') return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast matters because isdigit has undefined behaviour for a negative char.
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    }
    // Takes what lies between the seconds and the Z: for "10:15:30.120Z" that is ".120", 4
    // characters with its point.
    std::string fraction = text.substr(shape.size(), text.size() - shape.size() - 1);
    if (fraction.empty()) return true;
    return (fraction.size() == 4 || fraction.size() == 7 || fraction.size() == 10) && fraction[0] == '.' &&
           fraction.find_first_not_of("0123456789", 1) == std::string::npos;
}

}  // namespace

TEST_F(UsageLedger, FirstStartSeedsPricingAndWritesAnEmptyLedger) {
    // Building the tracker is enough to create both files; no response has been recorded yet.
    tracker();
    EXPECT_EQ(pricing(), Value::parse(*wrenlow::resources::find("/wrenlow/default-pricing.json")));
    EXPECT_EQ(ledger(), Value::parse(R"({"version":1,"currency":"USD","bots":{}})"));

    Value totals = tracker().totals();
    expectCounts(totals, {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(totals.getDecimal("costEstimate").toString(), "0");
    EXPECT_EQ(totals.getString("currency"), "USD");
    EXPECT_FALSE(totals.has("trackingError"));
    // Nine keys are the seven counts, the cost estimate and the currency. An extra key such as a
    // model table would show here.
    EXPECT_EQ(totals.size(), 9u);
}

TEST_F(UsageLedger, AnExistingPricingFileIsNeverReplacedEvenWhenBroken) {
    writeFile(pricingPath(), "{ not json");
    // A broken pricing file does not stop the tracker from starting; the error comes when the
    // table is read.
    tracker();
    EXPECT_EQ(readFile(pricingPath()), "{ not json");
    EXPECT_THROW(tracker().pricingStatus(), IoError);
}

TEST_F(UsageLedger, StartRefusesLedgersOfAnotherFormatOrWithBadRecords) {
    struct Case {
        std::string ledger;
        std::string message;
    };
    std::string path = ledgerPath().string();
    // The first four cases fail on the header, where a version given as the string "1" is as wrong
    // as the number 2. The others have a good header but a bad bot record: a count left out, a
    // negative cost, a fraction of a token, or no model table.
    const Case cases[] = {
        {R"({"version":2,"currency":"USD","bots":{}})", "Unsupported usage format in " + path},
        {R"({"version":1,"currency":"EUR","bots":{}})", "Unsupported usage format in " + path},
        {R"({"version":"1","currency":"USD","bots":{}})", "Unsupported usage format in " + path},
        {R"({"currency":"USD","bots":{}})", "version"},
        {R"({"version":1,"currency":"USD","bots":{"a":{"requests":1}}})", "tokensSpent"},
        {R"({"version":1,"currency":"USD","bots":{"a":{"requests":1,"untrackedRequests":0,"costEstimate":-0.1,
            "tokensSpent":0,"inputTokensSpent":0,"outputTokensSpent":0,"cachedTokensSpent":0,
            "unpricedTokensSpent":0,"models":{}}}})",
         "Negative historical cost estimate"},
        {R"({"version":1,"currency":"USD","bots":{"a":{"requests":1,"untrackedRequests":0,"costEstimate":0,
            "tokensSpent":1.5,"inputTokensSpent":0,"outputTokensSpent":0,"cachedTokensSpent":0,
            "unpricedTokensSpent":0,"models":{}}}})",
         "Rounding necessary"},
        {R"({"version":1,"currency":"USD","bots":{"a":{"requests":1,"untrackedRequests":0,"costEstimate":0,
            "tokensSpent":0,"inputTokensSpent":0,"outputTokensSpent":0,"cachedTokensSpent":0,
            "unpricedTokensSpent":0}}})",
         "models"},
    };
    for (const Case& c : cases) {
        writeFile(ledgerPath(), c.ledger);
        try {
            // Built directly and not through the fixture, so the constructor runs anew for each
            // case and its exception reaches the handler.
            UsageTracker tracker(settings(), logs());
            ADD_FAILURE() << "accepted " << c.ledger;
        } catch (const std::exception& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.message)) << c.ledger;
        }
        EXPECT_EQ(readFile(ledgerPath()), c.ledger);   // a refused ledger is left alone
    }
    writeFile(ledgerPath(), R"({"version":2,"currency":"USD","bots":{}})");
    // The loop above accepts any exception type; an unknown format has to be an IoError in
    // particular.
    EXPECT_THROW(UsageTracker(settings(), logs()), IoError);
}

TEST_F(UsageLedger, RecordsPerBotAndPerModelAndSurvivesARestart) {
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 1000, 500, 200));
    tracker().record("alpha", defaultUrl(), reply("gpt-4o-mini", 10, 5, 0));
    tracker().record("beta", defaultUrl(), reply("gpt-4o", 1, 1, 0));

    Value alpha = tracker().forBot("alpha");
    // The two responses give 1000 + 10 input and 500 + 5 output tokens, 1515 together. Cached
    // tokens are a part of the input and do not raise the sum.
    expectCounts(alpha, {2, 0, 1515, 1010, 505, 200, 0});
    EXPECT_EQ(alpha.getString("currency"), "USD");
    expectCounts(alpha.get("models").get("gpt-4o"), {1, 0, 1500, 1000, 500, 200, 0});
    EXPECT_EQ(alpha.get("models").get("gpt-4o").getDecimal("costEstimate").toString(), "0.00725");
    EXPECT_TRUE(isInstant(alpha.getString("lastResponseAt"))) << alpha.getString("lastResponseAt");
    EXPECT_FALSE(alpha.has("lastTrackingError"));

    // Beta's response adds one request, one input and one output token to alpha's counts.
    expectCounts(tracker().totals(), {3, 0, 1517, 1011, 506, 200, 0});

    Value stored = ledger();
    EXPECT_EQ(stored.get("bots").get("alpha").get("models").size(), 2u);
    tracker_.reset();
    Value afterRestart = tracker().forBot("alpha");
    // Compares the complete report, so the cost, the time of the last response and the model table
    // must survive the file unchanged too.
    EXPECT_EQ(afterRestart, alpha);
}

TEST_F(UsageLedger, ForBotGivesACopyAndCreatesNothingForAnUnknownBot) {
    Value unknown = tracker().forBot("nobody");
    Value expected = OpenAIUsage::emptyTotals();
    // A bot without records gets a full report of zeros, in the same form as a known bot's.
    expected.put("models", Value::object());
    expected.put("currency", "USD");
    EXPECT_EQ(unknown, expected);
    // Asking must not add the bot to the ledger, or every mistyped name would stay in the file.
    EXPECT_EQ(ledger().get("bots").size(), 0u);
    EXPECT_EQ(tracker().totals().getLong("requests"), 0);

    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 1, 1));
    Value copy = tracker().forBot("alpha");
    // Changes the report at the top level and inside its model table. The nested change shows that
    // the copy is deep and not a view of the ledger.
    copy.put("requests", 99);
    copy.get("models").put("gpt-4o", 1);
    EXPECT_EQ(tracker().forBot("alpha").getLong("requests"), 1);
    EXPECT_TRUE(tracker().forBot("alpha").get("models").get("gpt-4o").isObject());
}

TEST_F(UsageLedger, BothUsageShapesAndExactWholeNumbersAreCounted) {
    struct Case {
        const char* usage;
        std::vector<long long> counts;   // requests, untracked, tokens, input, output, cached, unpriced
    };
    // Both naming styles must give equal counts. 12.0 and 1.2e1 are whole numbers in another
    // notation and are accepted; empty or null details mean no cached tokens.
    const Case cases[] = {
        {R"({"input_tokens":12,"output_tokens":3,"total_tokens":15,"input_tokens_details":{"cached_tokens":2}})",
         {1, 0, 15, 12, 3, 2, 0}},
        {R"({"prompt_tokens":12,"completion_tokens":3,"total_tokens":15,"prompt_tokens_details":{"cached_tokens":2}})",
         {1, 0, 15, 12, 3, 2, 0}},
        {R"({"input_tokens":12.0,"output_tokens":1.2e1,"total_tokens":24})", {1, 0, 24, 12, 12, 0, 0}},
        {R"({"input_tokens":12,"output_tokens":3,"total_tokens":15,"input_tokens_details":{}})",
         {1, 0, 15, 12, 3, 0, 0}},
        {R"({"input_tokens":12,"output_tokens":3,"total_tokens":15,"input_tokens_details":null})",
         {1, 0, 15, 12, 3, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string bot = "bot" + std::to_string(n++);
        // The zeros are placeholders: the usage part is replaced as a whole two lines down, while
        // the model name stays.
        Value response = reply("gpt-4o-mini", 0, 0);
        response.put("usage", Value::parse(c.usage));
        tracker().record(bot, defaultUrl(), response);
        expectCounts(tracker().forBot(bot), c.counts);
    }
    // The Chat Completions shape is priced the same way: 10 fresh + 2 cached input, 3 output.
    EXPECT_EQ(costOf("bot0"), costOf("bot1"));
}

TEST_F(UsageLedger, InvalidUsageCountsTheRequestUntrackedWithTheReason) {
    struct Case {
        const char* usage;   // nullptr: no "usage" at all
        const char* reason;
    };
    // The maximum 64-bit input passes alone, but adding 1 output token overflows. A total of 9
    // contradicts 5 + 3, and 6 cached tokens cannot be part of 5 input tokens. Numbers given as
    // text, fractions and negative values are rejected by field.
    const Case cases[] = {
        {nullptr, "usage"},
        {R"({"input_tokens":12.5,"output_tokens":3,"total_tokens":15.5})", "Rounding necessary"},
        {R"({"input_tokens":"12","output_tokens":3,"total_tokens":15})", "input_tokens must be a number"},
        {R"({"input_tokens":-1,"output_tokens":3,"total_tokens":2})", "Negative input_tokens"},
        {R"({"input_tokens":99999999999999999999,"output_tokens":3,"total_tokens":3})", "Overflow"},
        {R"({"input_tokens":9223372036854775807,"output_tokens":1,"total_tokens":1})", "Overflow"},
        {R"({"input_tokens":5,"output_tokens":3,"total_tokens":9})", "Invalid OpenAI token usage"},
        {R"({"input_tokens":5,"output_tokens":3,"total_tokens":8,"input_tokens_details":{"cached_tokens":6}})",
         "Invalid OpenAI token usage"},
        {R"({"input_tokens":5,"output_tokens":3})", "total_tokens"},
    };
    // A folder in place of the pricing file shows that untracked responses never read it.
    tracker();
    std::filesystem::remove(pricingPath());
    // Creating a child folder also turns the pricing path into a folder, so an attempt to read it
    // as a file would fail and leave a line about a missing price in the log.
    std::filesystem::create_directories(pricingPath() / "x");
    for (const Case& c : cases) {
        Value response = reply("gpt-4o", 0, 0);
        if (c.usage == nullptr) {
            response.remove("usage");
        } else {
            response.put("usage", Value::parse(c.usage));
        }
        tracker().record("alpha", defaultUrl(), response);
        Value entry = tracker().forBot("alpha");
        // Each failure replaces the one before it, so every pass must see its own reason.
        std::string error = entry.getString("lastTrackingError");
        EXPECT_THAT(error, HasSubstr("Missing or invalid token usage for bot alpha: ")) << c.reason;
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    // The signed type is needed: the size is unsigned, and a braced list of long long would not
    // accept it without a narrowing error.
    long long n = std::size(cases);
    // Each bad response counts as a request and as untracked but adds no tokens, not even the
    // fields that could be read.
    expectCounts(tracker().forBot("alpha"), {n, n, 0, 0, 0, 0, 0});
    expectCounts(tracker().forBot("alpha").get("models").get("gpt-4o"), {n, n, 0, 0, 0, 0, 0});
    EXPECT_EQ(costOf("alpha"), "0");
    EXPECT_THAT(exceptionsLog(), HasSubstr("Missing or invalid token usage for bot alpha: Rounding necessary"));
    EXPECT_THAT(exceptionsLog(), Not(HasSubstr("without a price")));

    // A later good response keeps the last failure on record.
    std::filesystem::remove_all(pricingPath());
    JsonFiles::write(pricingPath(), Value::parse(*wrenlow::resources::find("/wrenlow/default-pricing.json")));
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 1, 1));
    // The text is from the last case in the table, the one without total_tokens.
    EXPECT_THAT(tracker().forBot("alpha").getString("lastTrackingError"), HasSubstr("total_tokens"));
    EXPECT_EQ(tracker().forBot("alpha").getLong("untrackedRequests"), n);
}

TEST_F(UsageLedger, AResponseWithoutAModelIsCountedUnderUnknownAndNeverPriced) {
    // An empty name makes reply leave the model key out altogether.
    tracker().record("alpha", defaultUrl(), reply("", 10, 5));
    Value entry = tracker().forBot("alpha");
    // All 15 tokens are unpriced: the usage itself is valid, so the request is tracked, but there
    // is no model to look up.
    expectCounts(entry.get("models").get("(unknown)"), {1, 0, 15, 10, 5, 0, 15});
    // The two spaces before "at" are right: the model name between them is empty. "(unknown)" is
    // the ledger's key and not part of this message.
    EXPECT_THAT(exceptionsLog(), HasSubstr("Usage recorded without a price for bot alpha: No standard pricing for  at " +
                                           defaultUrl() + " (tier default)"));
}

TEST_F(UsageLedger, AFailedLedgerWriteKeepsCountingInMemoryUntilAWriteSucceeds) {
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    std::filesystem::remove(ledgerPath());
    // A folder with something in it cannot be replaced by a file, so the next ledger write fails
    // whichever way it is done.
    std::filesystem::create_directories(ledgerPath() / "blocker");

    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    Value totals = tracker().totals();
    // The failed write does not undo the count in memory.
    EXPECT_EQ(totals.getLong("requests"), 2);
    EXPECT_THAT(totals.getString("trackingError"), HasSubstr("Unable to persist usage: "));
    EXPECT_EQ(tracker().forBot("alpha").getString("trackingError"), totals.getString("trackingError"));
    // The write error concerns the whole ledger, so even a bot without records reports it.
    EXPECT_EQ(tracker().forBot("nobody").getString("trackingError"), totals.getString("trackingError"));
    EXPECT_EQ(tracker().persistError(), totals.getString("trackingError"));
    EXPECT_THAT(exceptionsLog(), HasSubstr("usage.json"));

    std::filesystem::remove_all(ledgerPath());
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    EXPECT_FALSE(tracker().totals().has("trackingError"));
    EXPECT_FALSE(tracker().forBot("alpha").has("trackingError"));
    // The file now holds 3 requests, among them the one whose own write failed: a write stores the
    // full state and not just the newest response.
    EXPECT_EQ(ledger().get("bots").get("alpha").getLong("requests"), 3);
    // The error is added to reports and is not part of the stored record.
    EXPECT_FALSE(ledger().get("bots").get("alpha").has("trackingError"));
}

// Printed once per ledger change and handed out again: the text must follow
// every change and a failed write, and read as the report prints.
TEST_F(UsageLedger, PrintedReportsFollowTheLedger) {
    // Compares the printed text with a fresh dump of the report for a busy bot, a bot that joins
    // later and one that never records anything.
    auto expectPrintedAsReport = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* bot : {"alpha", "beta", "nobody"})
            EXPECT_EQ(tracker().printedReports().of(bot), tracker().forBot(bot).dump()) << bot;
    };
    expectPrintedAsReport("empty ledger");
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    expectPrintedAsReport("first response");
    // Held as a string of its own, so that it can be compared after the ledger has changed.
    const std::string before = tracker().printedReports().of("alpha");
    // A change that is not yet written must also renew the text; the printed report follows the
    // ledger in memory and not the file.
    tracker().recordUnsaved("alpha", defaultUrl(), reply("gpt-4.1-mini", 7, 3));
    tracker().record("beta", defaultUrl(), reply("gpt-4o", 1, 1));
    expectPrintedAsReport("more responses");
    EXPECT_NE(tracker().printedReports().of("alpha"), before);

    std::filesystem::remove(ledgerPath());
    std::filesystem::create_directories(ledgerPath() / "blocker");
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    expectPrintedAsReport("failed write");
    // The failure changes the text even for a bot whose own numbers did not move.
    EXPECT_THAT(tracker().printedReports().of("nobody"), HasSubstr("trackingError"));
    std::filesystem::remove_all(ledgerPath());
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    // After the successful write the error has to disappear from every text again.
    expectPrintedAsReport("saved again");
}

TEST_F(UsageLedger, ABookkeepingOverflowRaisesAndLeavesTheLedgerAsItWas) {
    Value entry = OpenAIUsage::emptyTotals();
    // The stored sum already stands at the 64-bit maximum, so the 2 tokens recorded below cannot
    // be added.
    entry.put("tokensSpent", std::numeric_limits<std::int64_t>::max());
    entry.put("models", Value::object());
    JsonFiles::write(ledgerPath(), Value{{"version", 1}, {"currency", "USD"}, {"bots", Value{{"alpha", entry}}}});
    std::string before = readFile(ledgerPath());

    EXPECT_THROW(tracker().record("alpha", defaultUrl(), reply("gpt-4o", 1, 1)), ArithmeticError);
    // The request count is still 0, so nothing was applied before the overflow was noticed. A
    // half-done update would leave counts that no longer agree.
    EXPECT_EQ(tracker().forBot("alpha").getLong("requests"), 0);
    EXPECT_EQ(readFile(ledgerPath()), before);
}

// The model client counts a response before the bot's answer goes out and
// writes the file after it.
TEST_F(UsageLedger, AnUnsavedRecordIsSeenAtOnceAndWrittenBySaveLedger) {
    tracker().record("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    std::string written = readFile(ledgerPath());

    tracker().recordUnsaved("alpha", defaultUrl(), reply("gpt-4o", 10, 5));
    EXPECT_EQ(tracker().forBot("alpha").getLong("requests"), 2);
    // Two responses of 10 + 5 tokens each: the totals include the unsaved one.
    EXPECT_EQ(tracker().totals().getLong("tokensSpent"), 30);
    // The file must stay byte for byte as it was until saveLedger is called.
    EXPECT_EQ(readFile(ledgerPath()), written);

    tracker().saveLedger();
    EXPECT_EQ(ledger().get("bots").get("alpha").getLong("requests"), 2);
    // Nothing new: no write.
    std::filesystem::remove(ledgerPath());
    // With the file deleted, a needless write would bring it back and be seen.
    tracker().saveLedger();
    EXPECT_FALSE(std::filesystem::exists(ledgerPath()));
}

TEST_F(UsageLedger, SumsBeyond64BitsFailTheTotalsButNotTheBots) {
    Value entry = OpenAIUsage::emptyTotals();
    // One bot at the maximum is valid by itself; the overflow appears when beta's 2 tokens are
    // added to it.
    entry.put("tokensSpent", std::numeric_limits<std::int64_t>::max());
    entry.put("models", Value::object());
    JsonFiles::write(ledgerPath(), Value{{"version", 1}, {"currency", "USD"}, {"bots", Value{{"alpha", entry}}}});
    // Recording works although the sum over all bots no longer fits, because it touches beta's
    // entry and not the grand total.
    tracker().record("beta", defaultUrl(), reply("gpt-4o", 1, 1));
    EXPECT_THROW(tracker().totals(), ArithmeticError);
    EXPECT_EQ(tracker().forBot("beta").getLong("requests"), 1);
}

TEST_F(UsageLedger, TotalsSumEveryBotButNotTheirModels) {
    tracker().record("alpha", defaultUrl(), reply("gpt-4o-mini", 1, 0));
    tracker().record("beta", defaultUrl(), reply("gpt-4o-mini", 1, 0));
    Value totals = tracker().totals();
    // Each bot costs 0.00000015. Comparing the text also pins the scale: the sum keeps its
    // trailing zero and must not be shortened.
    EXPECT_EQ(totals.getDecimal("costEstimate").toString(), Decimal::parse("0.00000030").toString());
    EXPECT_FALSE(totals.has("models"));
    EXPECT_FALSE(totals.has("lastResponseAt"));
}

TEST_F(UsageLedger, RecordsFromManyThreadsAreAllCounted) {
    // The fixture creates its tracker on first use without a lock, so it has to exist before the
    // threads start; they then use the pointer directly.
    tracker();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // With t % 2 two threads share each bot, so updates compete for one entry as well
                // as for the ledger.
                tracker_->record("bot" + std::to_string(t % 2), defaultUrl(), reply("gpt-4o-mini", 2, 1));
                // Reads the totals while other threads record, so that reading and writing
                // overlap.
                tracker_->totals();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads with 25 responses each give 100 requests, and 2 input and 1 output token apiece
    // give 300 tokens. A lost update would lower these counts.
    expectCounts(tracker().totals(), {100, 0, 300, 200, 100, 0, 0});
    // Half of the responses belong to bot1, and the file must have caught up with memory once the
    // threads are done.
    EXPECT_EQ(ledger().get("bots").get("bot1").getLong("requests"), 50);
}

TEST(UsageInstant, ShowsAsFewFractionDigitsAsKeepTheValue) {
    using namespace std::chrono;
    const system_clock::time_point base{seconds(1794132930)};   // 2026-11-08T10:15:30Z
    struct Case {
        nanoseconds extra;
        const char* text;
    };
    // The fraction grows in steps of three digits: 120 ms prints as .120 and not .12, while one
    // more microsecond needs six digits and a single nanosecond needs nine.
    const Case cases[] = {
        {nanoseconds(0), "2026-11-08T10:15:30Z"},
        {milliseconds(120), "2026-11-08T10:15:30.120Z"},
        {microseconds(120001), "2026-11-08T10:15:30.120001Z"},
        {nanoseconds(1), "2026-11-08T10:15:30.000000001Z"},
        {nanoseconds(999999000), "2026-11-08T10:15:30.999999Z"},
    };
    for (const Case& c : cases) {
        // The cast cuts the extra time down to the system clock's own tick, so the one-nanosecond
        // case needs a clock that counts nanoseconds.
        EXPECT_EQ(UsageTracker::formatInstant(base + duration_cast<system_clock::duration>(c.extra)), c.text);
    }
}
