// The channel view's transcript at its largest: a day of 10000 history lines,
// wrapped on every drawing and compared on every refresh.
#include "console/ChatPane.h"

#include <benchmark/benchmark.h>

namespace {

using wrenlow::ChatPane;

std::vector<ChatPane::Entry> dayOfHistory() {
    std::vector<ChatPane::Entry> entries;
    entries.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        entries.push_back(ChatPane::Entry{"12:34", "user" + std::to_string(i % 40),
                                          "message number " + std::to_string(i) +
                                              " with some words that wrap on a narrow pane now and then"});
    return entries;
}

void wrapDay(benchmark::State& state) {
    const auto entries = dayOfHistory();
    for (auto _ : state) benchmark::DoNotOptimize(ChatPane::wrap(entries, 70));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(wrapDay)->Unit(benchmark::kMillisecond);

// The common refresh: the snapshot's entries equal the current ones.
void unchangedRefresh(benchmark::State& state) {
    const auto entries = dayOfHistory();
    ChatPane pane(std::string("bot"));
    pane.setEntries(entries);
    for (auto _ : state) pane.setEntries(entries);
}
BENCHMARK(unchangedRefresh)->Unit(benchmark::kMillisecond);

void drawScreen(benchmark::State& state) {
    ChatPane pane(std::string("bot"));
    pane.setEntries(dayOfHistory());
    for (auto _ : state) benchmark::DoNotOptimize(pane.draw(70, 40));
}
BENCHMARK(drawScreen)->Unit(benchmark::kMillisecond);

}  // namespace
