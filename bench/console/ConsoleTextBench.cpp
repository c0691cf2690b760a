// The console's per-pass text work: the main window rebuilds its title and
// every row ten times a second, and every outside text is sanitised, measured
// and wrapped before it is drawn.
#include "json/Decimal.h"
#include "json/Value.h"
#include "shell/MainWindowText.h"
#include "tui/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace wrenlow;

// Each benchmark builds its input once, before the timed loop, and then repeats a text operation
// on it. totals feeds the title, and ircLine supplies raw text with formatting codes and
// multi-byte characters. The measuring and wrapping benchmarks pass that text through
// tui::sanitize first, so they work on what the console would draw.
json::Value totals() {
    return json::Value{{"requests", 123456},
                       {"untrackedRequests", 0},
                       {"costEstimate", json::Value(json::Decimal::parse("1234.567890123456"))},
                       {"tokensSpent", 987654321},
                       {"unpricedTokensSpent", 0},
                       {"currency", "USD"}};
}

void titleText(benchmark::State& state) {
    const auto record = totals();
    for (auto _ : state) benchmark::DoNotOptimize(MainWindowText::title(record));
}
BENCHMARK(titleText);

// One refresh of the bot list.
void botRows(benchmark::State& state) {
    std::vector<BotRow> rows;
    for (int i = 0; i < state.range(0); ++i) rows.push_back({"bot" + std::to_string(i), "CONNECTED"});
    for (auto _ : state) {
        for (const auto& row : rows) benchmark::DoNotOptimize(MainWindowText::row(row));
    }
    // Counted per row, so the runs with 10 and 200 rows can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(botRows)->Arg(10)->Arg(200);

std::string ircLine() {
    // The appended piece is 40 bytes long, so ten copies give exactly 400 bytes. Its literal is
    // split after \x03 because a hex escape takes in all hex digits that follow, and the 4 and c
    // of "4colour" would become part of it.
    std::string line;
    while (line.size() < 400) line += "\x02nick\x02: caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \x03" "4colour\x0f and\ttabs ";
    return line;
}

void sanitizeLine(benchmark::State& state) {
    const auto line = ircLine();
    for (auto _ : state) benchmark::DoNotOptimize(tui::sanitize(line));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(sanitizeLine);

void measureAndCut(benchmark::State& state) {
    // Sanitised ahead of the loop, so only measuring and cutting to 60 columns are timed.
    const auto line = tui::sanitize(ircLine());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tui::columnWidth(line));
        benchmark::DoNotOptimize(tui::cutToWidth(line, 60));
    }
}
BENCHMARK(measureAndCut);

void wrapMessage(benchmark::State& state) {
    // The newline is added after sanitising, so it reaches wrapText as a line break whatever
    // sanitize does with control characters.
    std::string text;
    while (text.size() < 2000) text += tui::sanitize(ircLine()) + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(tui::wrapText(text, 66));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(wrapMessage);

}  // namespace
