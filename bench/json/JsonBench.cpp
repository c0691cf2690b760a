// Parse and pretty-print throughput for the two kinds of documents the
// program reads and writes most: settings files and the usage ledger; and
// what a megabyte of digits costs to read against a megabyte of string text,
// since anyone who reaches the API can send either before being signed in.
#include "json/Value.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using wrenlow::json::Value;

// About 1 MB: a master file whose bots carry channels, tool URLs and a long
// system preamble, like a large installation's settings.
std::string settingsDocument() {
    Value bots = Value::object();
    // The size is taken from the compact dump, so the pretty text returned below is longer than
    // the limit. Every bot carries a preamble of over 2000 characters, so at most 500 bots reach
    // 1,000,000 bytes and the cap of 10,000 is not met. Each check dumps all bots again, which is
    // slow but happens outside the timed loops.
    for (int b = 0; bots.dump().size() < 1'000'000 && b < 10'000; ++b) {
        Value channels = Value::object();
        for (int c = 0; c < 20; ++c) {
            std::string number = std::to_string(c);
            channels.put("#channel-" + number, Value{{"join", c % 2 == 0}, {"key", std::string("k").append(number)}});
        }
        Value tools = Value::array();
        for (int t = 0; t < 5; ++t) {
            tools.push(Value{{"url", "https://example.org/api/" + std::to_string(t) + "?q={query}"},
                             {"purpose", "Looks things up \"quickly\" for the channel, item " + std::to_string(t)},
                             {"method", "GET"}});
        }
        // The values mix integers, a decimal, booleans, nested objects and arrays. The line break
        // here and the quotes in the tools' purposes need escapes in JSON, and the preamble also
        // holds multi-byte UTF-8, so strings are not only plain runs.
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
    // The seed varies the figures, and its digits are appended to the cost as text. Seed 21 gives
    // 1021 requests, 0 untracked ones and a cost of 12.3456782521.
    auto totals = [](int seed) {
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
        // The three models of a bot get equal totals. With its own entry, each bot holds four such
        // objects, 400 in the whole ledger.
        for (const char* model : {"gpt-4o", "gpt-4o-mini", "gpt-4.1"}) models.put(model, totals(b * 7));
        entry.put("models", models);
        entry.put("lastResponseAt", "2026-11-08T12:34:56.789Z");
        bots.put("bot" + std::to_string(b), entry);
    }
    return Value{{"version", 1}, {"currency", "USD"}, {"bots", bots}}.pretty();
}

void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        // The value is destroyed at the end of each pass, so the time covers freeing the tree as
        // well as building it.
        Value value = Value::parse(text);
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

const std::string& settings() {
    // Built on the first call and kept, because the library may call a benchmark function several
    // times while it settles the iteration count. The caller evaluates it as an argument, before
    // the timed loop starts.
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

// ---- a megabyte of digits against a megabyte of string text ----

constexpr std::size_t megabyte = 1'000'000;

std::string oneString() { return "\"" + std::string(megabyte, 'x') + "\""; }

// Refused: far beyond the longest number a decimal holds.
std::string oneNumber() { return std::string(megabyte, '7'); }

// The longest numbers that are read, one after the other: the most a
// megabyte of accepted digits can cost.
std::string longestNumbers() {
    const std::string number(static_cast<std::size_t>(wrenlow::json::Decimal::maxDigits), '7');
    // The loop stops before the text would reach a megabyte. With 1000 digits a number, each step
    // adds 1001 bytes, so 998 numbers fit and the text is 998,999 bytes long.
    std::string text = "[";
    while (text.size() + number.size() + 1 < megabyte) text += number + ",";
    // Overwrites the last comma, which would make the array invalid. At least one number must have
    // been added, or this would replace the opening bracket.
    text.back() = ']';
    return text;
}

// Reading the text, whether it parses or is refused.
void read(const std::string& text) {
    // Only a JsonError counts as a refusal, and its throw and catch are part of the measured time.
    // Any other exception leaves the benchmark.
    try {
        Value value = Value::parse(text);
        benchmark::DoNotOptimize(value);
    } catch (const wrenlow::json::JsonError&) {
    }
}

void BM_ReadOneMegabyteString(benchmark::State& state) {
    const std::string text = oneString();
    for (auto _ : state) read(text);
}
void BM_ReadOneMegabyteNumber(benchmark::State& state) {
    const std::string text = oneNumber();
    for (auto _ : state) read(text);
}
void BM_ReadAMegabyteOfLongestNumbers(benchmark::State& state) {
    const std::string text = longestNumbers();
    for (auto _ : state) read(text);
}

BENCHMARK(BM_ReadOneMegabyteString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneMegabyteNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAMegabyteOfLongestNumbers)->Unit(benchmark::kMillisecond);

// The median of many readings, steadier than one on a busy machine.
double medianSeconds(const std::string& text) {
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        const auto start = std::chrono::steady_clock::now();
        read(text);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Puts the 16th smallest of the 31 times at index 15 without sorting the rest. The index
    // depends on the number of readings, so the two must change together.
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}

void printDigitsAgainstString() {
    constexpr double target = 10;
    const double string = medianSeconds(oneString());
    const std::pair<const char*, std::string> cases[] = {
        {"one number of 1,000,000 digits (refused)", oneNumber()},
        {"numbers of 1000 digits, the longest read", longestNumbers()},
    };
    std::printf("reading 1 MB of string text: %.1f ms\n", string * 1e3);
    for (const auto& [what, text] : cases) {
        // Both cases are divided by the same string time. If the string takes 2 ms, 14 ms of
        // digits gives 7.0 and 24 ms gives 12.0, marked as missed; exactly 10 still passes.
        const double ratio = medianSeconds(text) / string;
        std::printf("reading 1 MB of digits, %s: %.1f× the string (target ≤ %.0f×)%s\n", what, ratio, target,
                    ratio > target ? " missed" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so anything left over ends the program before a
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Takes its own timings, so a benchmark filter does not skip it. A missed target is only
    // printed, and the exit status stays 0.
    printDigitsAgainstString();
    return 0;
}
