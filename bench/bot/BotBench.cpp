// Memory of a full conversation log, and the channel lines one bot handles per
// second when none of them is answered (decision, history record, log lines).
// After the table it prints the channel history's figures beside their
// targets: the rebuild of a day from a log of 100,000 records, and the memory
// an entry takes beyond its text.
#include "bot/BotHost.h"
#include "bot/ChannelHistory.h"
#include "bot/ChatLog.h"
#include "bot/ReplyDecision.h"
#include "bot/Wrenlow.h"
#include "shell/ProcessLogs.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace wrenlow {
namespace {

namespace fs = std::filesystem;

// BM_ChatLogMemory, BM_UnansweredChannelLine and the two history measurements each create a
// scratch folder, build one bot over it and delete the folder at the end; the decision and mention
// benchmarks need neither. BenchHost stands in for the application around the bot: log text really
// goes to ProcessLogs, while listeners, settings, usage and the editor do nothing. main runs the
// registered benchmarks first and then calls the history functions directly, because each of them
// yields a single figure.
class BenchHost : public BotHost {
public:
    // The folder is passed on from logs_, since the parameter has already been moved from.
    // Building a host also points ProcessLogs at its folder through a static call, so a host
    // belongs to one measurement at a time.
    explicit BenchHost(fs::path logs) : logs_(std::move(logs)) { ProcessLogs::setLogsFolder(logs_); }
    void logAppend(std::string_view path, std::string_view text) override { ProcessLogs::logAppend(path, text); }
    std::optional<fs::path> logsFolder() override { return logs_; }
    void notifyListeners(std::function<void(WrenlowListener&)>) override {}
    std::shared_ptr<ChatGPT> chatGPT() override { return nullptr; }
    void saveSettings() override {}
    std::optional<json::Value> usageForBot(const std::string&) override { return std::nullopt; }
    void openBotEditor(const std::shared_ptr<Wrenlow>&) override {}

private:
    fs::path logs_;
};

fs::path benchFolder() {
    // mkdtemp replaces the six X's in place, so it needs this writable string; afterwards the
    // string holds the name of the new folder. The caller removes it.
    std::string pattern = (fs::temp_directory_path() / "wrenlow-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::shared_ptr<Wrenlow> benchBot(const fs::path& logs) {
    auto settings = std::make_shared<SharedSettings>(json::Value::parse(
        R"({"nickname": "max", "aliases": ["the bot"], "ignore": ["spam"], "openQuestionSeconds": 60})"));
    // The name "bench" is also the subfolder into which historyRebuildMillis writes its log; the
    // two must stay the same for the bot's history to be found there.
    return Wrenlow::create("bench", settings, std::make_shared<BenchHost>(logs));
}

void BM_ChatLogMemory(benchmark::State& state) {
    fs::path logs = benchFolder();
    auto bot = benchBot(logs);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // uordblks is the total of heap bytes in use, so the difference of two readings is what
        // was allocated between them and is still held.
        std::size_t before = mallinfo2().uordblks;
        auto chatLog = std::make_shared<ChatLog>(bot);
        // Seven sender names take turns while each text differs: i = 254 gives "user2" and "number
        // 254".
        for (int i = 0; i < 255; ++i)
            chatLog->add(std::make_shared<const ChatMessage>(
                "user" + std::to_string(i % 7), "#channel",
                "a typical channel line of some sixty characters, number " + std::to_string(i), ChatMessage::now()));
        // The second reading comes while chatLog is still alive; after its release the difference
        // would no longer show the log's memory.
        bytes = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(chatLog);
    }
    // Each pass overwrites bytes, so the counter shows the last pass, not an average.
    state.counters["bytesPerChatLog"] = static_cast<double>(bytes);
    fs::remove_all(logs);
}
BENCHMARK(BM_ChatLogMemory)->Iterations(20);

void BM_UnansweredChannelLine(benchmark::State& state) {
    fs::path logs = benchFolder();
    auto bot = benchBot(logs);
    // The settings are read once, outside the loop, so their parsing is not part of the time per
    // line.
    ReplyDecision::Settings settings = ReplyDecision::Settings::from(bot->getBotOptions()->snapshot());
    std::int64_t line = 0;
    for (auto _ : state) {
        std::string sender = "user" + std::to_string(line % 5);
        std::string text = "just chatting about the weather today, line " + std::to_string(line++);
        bot->recordChannelMessage("#channel", sender, text);
        auto chatLog = bot->getChatLog("#channel");
        // The input takes the last message before the new one is added below. In the other order,
        // the line would be judged with itself as its predecessor.
        ReplyDecision::Line input{"#channel", sender, text, bot->getReplyDecision().now(), 6,
                                  chatLog->getLastMessage(), "max"};
        chatLog->add(std::make_shared<const ChatMessage>(sender, "#channel", text, ChatMessage::now()));
        ReplyDecision::Outcome outcome = bot->getReplyDecision().decide(input, settings);
        bot->logToTarget("#channel", ReplyDecision::decisionLine(outcome, input));
        // An answered line would make the figure something other than the cost of a passive line,
        // so the run is reported as an error.
        if (outcome.answer) state.SkipWithError("a line was answered");
    }
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(logs);
}
BENCHMARK(BM_UnansweredChannelLine);

void BM_DecisionOnly(benchmark::State& state) {
    ReplyDecision decision;
    ReplyDecision::Settings settings =
        ReplyDecision::Settings::from(json::Value::parse(R"({"aliases": ["the bot", "helper"]})"));
    // No bot and no files are involved, and the earlier message is null. The time is read once
    // here, so each pass decides the same line at the same moment.
    ReplyDecision::Line input{"#channel", "alice", "does anyone here know how the build works", decision.now(), 6,
                              nullptr, "max"};
    for (auto _ : state) benchmark::DoNotOptimize(decision.decide(input, settings));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecisionOnly);

void BM_MentionTest(benchmark::State& state) {
    // The text tested below holds neither the nickname nor an alias, so this times the case
    // without a match, where no early hit can end the search.
    json::Value aliases = json::Value::parse(R"(["the bot", "helper"])");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplyDecision::bodyMentionsBot(
            std::string_view("just chatting about the weather today, nothing for anyone"), "max", aliases));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MentionTest);

// Milliseconds of the first record of the day, which rebuilds the day from a
// log holding this many of today's records.
double historyRebuildMillis(int records) {
    fs::path logs = benchFolder();
    auto bot = benchBot(logs);
    {
        // The stream below does not create missing folders, so the bot's folder has to exist
        // before the log is opened.
        fs::create_directories(logs / "bench");
        // The enclosing block closes the stream, which flushes the last records to disk before the
        // history reads the file.
        std::ofstream log(logs / "bench" / "#channel.log", std::ios::binary);
        const auto now = std::chrono::system_clock::now();
        const std::int64_t millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        // The first value of the records counts from 1, so i = 0 writes 1 and the last record
        // carries the value of records.
        for (int i = 0; i < records; ++i)
            log << ProcessLogs::formatLogLine(
                now, "(CHANNEL HISTORY) " + HistoryRecord::text({i + 1, millis, "user" + std::to_string(i % 7),
                                                                  "a typical channel line of some sixty characters, "
                                                                  "number " + std::to_string(i)}));
    }
    ChannelHistory history;
    // The clock starts after the log is written and the bot is built, so only the call to record
    // is timed.
    auto started = std::chrono::steady_clock::now();
    history.record(*bot, "#channel", "alice", "the line that starts the day");
    double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Checked after the clock has stopped. The count must equal the day's limit exactly, so
    // records has to be large enough to fill a day; a smaller number ends in the exception.
    if (history.snapshot(*bot, "#channel").getArray("messages").size() != ChannelHistory::maxEntriesPerDay)
        throw std::runtime_error("the rebuild did not restore a full day");
    fs::remove_all(logs);
    return millis;
}

// Heap bytes per entry of a full day, less the bytes of the sender and body texts.
double historyBytesPerEntry() {
    fs::path logs = benchFolder();
    auto bot = benchBot(logs);
    ChannelHistory history;
    history.record(*bot, "#channel", "alice", "the line that starts the day");   // the rebuild, before measuring
    std::size_t texts = 0;
    const std::size_t before = mallinfo2().uordblks;
    // One less than the limit, because the record above already took an entry. The loop thus fills
    // the day exactly and does not go past its limit.
    const int entries = static_cast<int>(ChannelHistory::maxEntriesPerDay) - 1;
    for (int i = 0; i < entries; ++i) {
        std::string sender = "user" + std::to_string(i % 7);
        std::string body = "a typical channel line of some sixty characters, number " + std::to_string(i);
        // Only the characters are summed here; whatever else the heap grew by counts as the
        // entry's overhead.
        texts += sender.size() + body.size();
        history.record(*bot, "#channel", sender, body);
    }
    const std::size_t after = mallinfo2().uordblks;
    fs::remove_all(logs);
    // The subtraction is done in double, so a growth smaller than the texts would give a negative
    // figure instead of wrapping around as an unsigned one.
    return (static_cast<double>(after - before) - static_cast<double>(texts)) / entries;
}

}  // namespace
}  // namespace wrenlow

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments that the library did not consume end the program with status 1 before anything is
    // measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // These two figures do not pass through the library, so a benchmark filter on the command line
    // does not leave them out.
    std::printf("history rebuild of 100,000 records: %.1f ms (target ≤ 100)\n", wrenlow::historyRebuildMillis(100000));
    std::printf("memory per history entry beyond its text: %.0f bytes (target ≤ 200)\n",
                wrenlow::historyBytesPerEntry());
    return 0;
}
