// How fast the usage ledger records responses once it holds 20 bots with 5
// models each: every record copies the whole ledger, reads the pricing table
// and rewrites "usage.json" atomically.
#include "json/Value.h"
#include "model/ProviderAddresses.h"
#include "model/UsageTracker.h"
#include "shell/ProcessLogs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using wrenlow::json::Value;

constexpr int botCount = 20;
const std::vector<std::string> models = {"gpt-5-mini", "gpt-4.1", "gpt-4.1-mini", "gpt-4o", "gpt-4o-mini-2024-07-18"};

Value reply(const std::string& model, long long input, long long output, long long cached) {
    return Value{{"model", model},
                 {"service_tier", "default"},
                 {"output", Value::array()},
                 {"usage", Value{{"input_tokens", input},
                                 {"input_tokens_details", Value{{"cached_tokens", cached}}},
                                 {"output_tokens", output},
                                 {"total_tokens", input + output}}}};
}

const std::string url(wrenlow::ProviderAddresses::defaultResponsesApiUrl);

// A tracker in a folder of its own whose ledger holds every bot and model.
class FullLedger {
public:
    FullLedger() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        wrenlow::ProcessLogs::setLogsFolder(root_ / "logs");
        tracker_.emplace(root_ / "settings", root_ / "logs");
        for (int bot = 0; bot < botCount; ++bot)
            for (const auto& model : models) tracker_->record("bot" + std::to_string(bot), url, reply(model, 1200, 300, 200));
    }
    ~FullLedger() {
        tracker_.reset();
        std::filesystem::remove_all(root_);
    }
    wrenlow::UsageTracker& tracker() { return *tracker_; }

private:
    std::filesystem::path root_;
    std::optional<wrenlow::UsageTracker> tracker_;
};

// Each record also writes the whole ledger file.
void BM_RecordIntoAFullLedger(benchmark::State& state) {
    FullLedger ledger;
    std::size_t n = 0;
    for (auto _ : state) {
        ledger.tracker().record("bot" + std::to_string(n % botCount), url, reply(models[n % models.size()], 1500, 420, 256));
        ++n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    state.counters["ledgerBytes"] = static_cast<double>(std::filesystem::file_size(ledger.tracker().usagePath()));
    state.counters["pricingBytes"] = static_cast<double>(std::filesystem::file_size(ledger.tracker().pricingPath()));
}

// What stands between a reply and its answer on IRC: the count in memory,
// priced from the cached table; the file is written after the answer.
void BM_RecordUnsaved(benchmark::State& state) {
    FullLedger ledger;
    std::size_t n = 0;
    for (auto _ : state) {
        ledger.tracker().recordUnsaved("bot" + std::to_string(n % botCount), url,
                                       reply(models[n % models.size()], 1500, 420, 256));
        ++n;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}

// The readers: the web API's summaries and the console's title line.
void BM_ReadTotalsAndOneBot(benchmark::State& state) {
    FullLedger ledger;
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ledger.tracker().totals());
        benchmark::DoNotOptimize(ledger.tracker().forBot("bot" + std::to_string(n++ % botCount)));
    }
}

}  // namespace

BENCHMARK(BM_RecordIntoAFullLedger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordUnsaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadTotalsAndOneBot)->Unit(benchmark::kMicrosecond);
