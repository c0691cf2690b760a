// Requests per second through the model client's one worker, against a local
// fake provider that answers at once: the client's own cost per request
// (request building, HTTP, parsing, traffic log) without the model's.
#include "model/ChatGPT.h"
#include "model/GPTTools.h"
#include "shell/ProcessLogs.h"
#include "shell/WrenlowMain.h"
#include "support/FakeProvider.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace wrenlow;

// Shared surroundings for the client benchmarks: a temporary log folder, the program-wide settings
// and a local provider. Members are destroyed in reverse order, so the client goes before the
// provider it talks to.
struct Setup {
    Setup() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string;
        // afterwards it holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        ProcessLogs::setLogsFolder(folder);
        // The key is set only here, in the program-wide settings; those passed with each request
        // carry none.
        WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-bench"}});
        provider.setDefaultReply(test::FakeReply::text("A short answer."));
    }
    ~Setup() {
        // The error_code overload reports failure without throwing, which would end the program if
        // it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    SharedSettingsPtr settings() {
        return std::make_shared<SharedSettings>(
            json::Value{{"nickname", "wren"}, {"model", "gpt-4o"}, {"responsesApiUrl", provider.responsesUrl()}});
    }
    // Builds one system message of 2,000 characters plus the given number of user lines, so 15
    // gives 16 items. The quotes in each line add escaping work to the request.
    static json::Value input(int messages) {
        json::Value items = json::Value::array();
        items.push(json::Value{{"role", "system"}, {"content", std::string(2000, 's')}});
        for (int i = 0; i < messages; ++i)
            items.push(json::Value{{"role", "user"}, {"content", "alice said \"message number " + std::to_string(i) + "\""}});
        return items;
    }

    std::filesystem::path folder;
    test::FakeProvider provider;
    ChatGPT client;
};

Setup& setup() {
    // Made on first use, before the timed loop, and kept for later benchmarks, so they reuse one
    // client and one provider.
    static Setup instance;
    return instance;
}

// Requests queued in batches of 16 (as many bots would), then awaited.
void BM_RequestsThroughWorker(benchmark::State& state) {
    Setup& s = setup();
    SharedSettingsPtr settings = s.settings();
    json::Value input = Setup::input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::shared_future<ChatMessagePtr>> replies;
        // All 16 are queued before the first wait below; waiting inside this loop would leave one
        // request in flight at a time.
        for (int i = 0; i < 16; ++i) replies.push_back(s.client.callChatGPT("bench", settings, input, nullptr, "alice"));
        for (auto& reply : replies) benchmark::DoNotOptimize(reply.get());
    }
    state.SetItemsProcessed(state.iterations() * 16);
    // The rate divides the total by elapsed time: 100 iterations in 2 seconds are 1,600 requests,
    // or 800 per second.
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 16),
                                                      benchmark::Counter::kIsRate);
}
// Real time is needed because the work happens on other threads while this one mostly waits; its
// own CPU time would miss that.
BENCHMARK(BM_RequestsThroughWorker)->Arg(2)->Arg(15)->Arg(60)->UseRealTime()->Unit(benchmark::kMillisecond);

// One request with a tool round: two POSTs and one tool call per reply.
void BM_ToolRound(benchmark::State& state) {
    Setup& s = setup();
    SharedSettingsPtr settings = s.settings();
    json::Value input = Setup::input(15);
    auto tools = std::make_shared<GPTTools>(nullptr, "#bench");
    for (auto _ : state) {
        // Queued anew in each iteration because a reply is used up by one request. The follow-up
        // POST finds the queue empty and gets the default text, which ends the round.
        s.provider.enqueue(test::FakeReply::calls({{"call_1", "no_such_tool", "{}"}}));
        benchmark::DoNotOptimize(s.client.callChatGPT("bench", settings, input, tools, "alice").get());
    }
    state.counters["replies/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ToolRound)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CleanResponseText(benchmark::State& state) {
    // Mixes a bare line feed with a CRLF ending, so the cleaning meets both.
    std::string text = "As an AI language model, I think OpenAI makes models.\nSecond line.\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(ChatGPT::cleanResponseText(text));
}
BENCHMARK(BM_CleanResponseText);

}  // namespace
