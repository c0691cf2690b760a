// Parse and pretty-print throughput for the two kinds of documents the
// program reads and writes most: settings files and the usage ledger.
#include "json/Value.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using wrenlow::json::Value;

// About 1 MB: a master file whose bots carry channels, tool URLs and a long
// system preamble, like a large installation's settings.
std::string settingsDocument() {
    // The size test in the loop prints the whole tree again before each bot, so building slows
    // with the square of the bot count. That stays out of the figures because the text is made
    // before a timed loop starts. A bot takes roughly 4 kB, so the size limit stops the loop after
    // a few hundred bots, well before the cap of 10,000.
    Value bots = Value::object();
    for (int b = 0; bots.dump().size() < 1'000'000 && b < 10'000; ++b) {
        Value channels = Value::object();
        for (int c = 0; c < 20; ++c) {
            std::string number = std::to_string(c);
            channels.put("#channel-" + number, Value{{"join", c % 2 == 0}, {"key", std::string("k").append(number)}});
        }
        Value tools = Value::array();
        for (int t = 0; t < 5; ++t) {
            // The quotes inside the purpose text must be escaped when printed and unescaped when
            // parsed, so both directions meet that case in each tool.
            tools.push(Value{{"url", "https://example.org/api/" + std::to_string(t) + "?q={query}"},
                             {"purpose", "Looks things up \"quickly\" for the channel, item " + std::to_string(t)},
                             {"method", "GET"}});
        }
        // The preamble joins a long plain run to a line break and multi-byte UTF-8, so a single
        // string covers the plain and the special characters.
        Value bot{{"nickname", "Bot" + std::to_string(b)},
                  {"server", "irc.example.org"},
                  {"port", 6697},
                  {"replyCooldownSeconds", wrenlow::json::Decimal::parse("2.5")},
                  {"systemPreamble", std::string(2000, 'p') + "\nwith a line break and é ü 😀"},
                  {"channels", channels},
                  {"toolUrls", tools},
                  {"aliases", Value(wrenlow::json::Array{"bot", "helper", "wren"})}};
        bots.put("bot" + std::to_string(b), bot);
    }
    return Value{{"apiServer", true}, {"guiMode", false}, {"bots", bots}}.pretty();
}

std::string usageLedger() {
    auto totals = [](int seed) {
        // The seed is added to the counts but appended as digits to the cost: seed 35 gives 1035
        // requests, 2 untracked and a cost of 12.3456782535. Longer seeds therefore give longer
        // decimals.
        return Value{{"requests", 1000 + seed},
                     {"untrackedRequests", seed % 3},
                     {"costEstimate", wrenlow::json::Decimal::parse("12.34567825" + std::to_string(seed))},
                     {"tokensSpent", 123456789 + seed},
                     {"inputTokensSpent", 100000000 + seed},
                     {"outputTokensSpent", 23456789},
                     {"cachedTokensSpent", 5000000},
                     {"unpricedTokensSpent", 0}};
    };
    Value bots = Value::object();
    for (int b = 0; b < 100; ++b) {
        Value entry = totals(b);
        Value models = Value::object();
        // The three models of a bot share one seed, and the bot's own totals are not their sum:
        // bot 5 has 1005 requests, while each of its models has 1035.
        for (const char* model : {"gpt-4o", "gpt-4o-mini", "gpt-4.1"}) models.put(model, totals(b * 7));
        entry.put("models", models);
        entry.put("lastResponseAt", "2026-11-08T12:34:56.789Z");
        bots.put("bot" + std::to_string(b), entry);
    }
    return Value{{"version", 1}, {"currency", "USD"}, {"bots", bots}}.pretty();
}

void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        Value value = Value::parse(text);
        // Keeps the otherwise unused result from being optimized away. The value is also destroyed
        // inside the loop, so freeing the tree is part of the parse time.
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void pretty(benchmark::State& state, const std::string& text) {
    // Parsed once before the loop, so only printing is timed.
    Value value = Value::parse(text);
    for (auto _ : state) {
        std::string printed = value.pretty();
        benchmark::DoNotOptimize(printed);
    }
    // Counts the input's length as the output's. This holds as long as printing a parsed document
    // gives back the same text, since the text came from pretty() itself.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

const std::string& settings() {
    // Built on the first call and then shared by the parse and the print benchmark, so both work
    // on identical bytes.
    static const std::string text = settingsDocument();
    return text;
}

const std::string& ledger() {
    static const std::string text = usageLedger();
    return text;
}

void BM_ParseSettings(benchmark::State& state) { parse(state, settings()); }
void BM_PrettySettings(benchmark::State& state) { pretty(state, settings()); }
void BM_ParseUsageLedger(benchmark::State& state) { parse(state, ledger()); }
void BM_PrettyUsageLedger(benchmark::State& state) { pretty(state, ledger()); }

BENCHMARK(BM_ParseSettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettySettings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUsageLedger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrettyUsageLedger)->Unit(benchmark::kMicrosecond);

}  // namespace
