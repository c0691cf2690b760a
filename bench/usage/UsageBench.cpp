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

void BM_RecordIntoAFullLedger(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::path root = pattern;
    wrenlow::ProcessLogs::setLogsFolder(root / "logs");
    {
        wrenlow::UsageTracker tracker(root / "settings", root / "logs");
        const std::string url(wrenlow::ProviderAddresses::defaultResponsesApiUrl);
        for (int bot = 0; bot < botCount; ++bot) {
            for (const auto& model : models) tracker.record("bot" + std::to_string(bot), url, reply(model, 1200, 300, 200));
        }
        std::size_t n = 0;
        for (auto _ : state) {
            tracker.record("bot" + std::to_string(n % botCount), url, reply(models[n % models.size()], 1500, 420, 256));
            ++n;
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(n));
        state.counters["ledgerBytes"] = static_cast<double>(std::filesystem::file_size(tracker.usagePath()));
        state.counters["pricingBytes"] = static_cast<double>(std::filesystem::file_size(tracker.pricingPath()));
    }
    std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_RecordIntoAFullLedger)->Unit(benchmark::kMicrosecond);
