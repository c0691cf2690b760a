/*
 * Times the program's writes to disk: chat lines appended to log files by one and by eight
 * threads, a save of a whole settings directory, and the write of a single bot file. The
 * benchmarks put their output in separate places under one scratch folder, which is made on first
 * use and removed at exit. The two settings benchmarks build their data with the same helper, so
 * their bot files have the same shape and can be compared.
 */
#include "shell/ConfigDirectory.h"
#include "shell/JsonFiles.h"
#include "shell/ProcessLogs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using wrenlow::json::Value;

// One scratch folder for the whole run, removed when the program ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "wrenlow-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        // Collects a failed removal instead of throwing from the destructor at program exit.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const fs::path& scratchFolder() {
    static const ScratchFolder folder;
    return folder.path();
}

// A chat line of typical length into a bot's channel log, as the bots write them.
void logAppendLines(benchmark::State& state) {
    // The logs folder is process-wide, so one thread sets it. The others cannot append too early,
    // because the benchmark threads wait for each other at the start of the timed loop.
    if (state.thread_index() == 0) wrenlow::ProcessLogs::setLogsFolder(scratchFolder() / "logs");
    const std::string line = "<ada> did anyone try the new release of the IRC server yet? it changed the MODE replies";
    // Each thread has its own file, such as bot3/#chan.log for thread 3, so the eight-thread run
    // shows what the threads share inside logAppend and not a fight over one file.
    const std::string file = "bot" + std::to_string(state.thread_index()) + "/#chan.log";
    for (auto _ : state) wrenlow::ProcessLogs::logAppend(file, line);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(logAppendLines)->Threads(1)->Threads(8)->UseRealTime();

// Only the nickname depends on the index, so the files are nearly equal in size.
Value botSettings(int index) {
    Value channels = Value::object();
    for (int channel = 0; channel < 4; ++channel)
        channels.put("#channel" + std::to_string(channel), Value{{"join", true}, {"greet", false}});
    return Value{{"nickname", "bot" + std::to_string(index)},
                 {"server", "irc.example.net"},
                 {"port", 6697},
                 {"model", "gpt-4o-mini"},
                 {"systemPreamble", std::string(600, 'p')},
                 {"channels", channels},
                 {"ignore", Value::parse(R"(["ChanServ", "NickServ"])")}};
}

// The save that every settings change makes: 50 bot files and the master file.
void saveFiftyBots(benchmark::State& state) {
    Value bots = Value::object();
    for (int index = 0; index < 50; ++index) bots.put("bot" + std::to_string(index), botSettings(index));
    Value settings{{"openAiKey", "sk-bench"}, {"apiServer", true}, {"bots", bots}};
    wrenlow::ConfigDirectory directory(scratchFolder() / "settings");
    // A first save before timing leaves the creation of the folder and its files out of the
    // figures.
    directory.save(settings);
    for (auto _ : state) directory.save(settings);
    // 51 must follow the bot count above plus one: 10 iterations count as 510 files.
    state.SetItemsProcessed(state.iterations() * 51);
}
BENCHMARK(saveFiftyBots)->Unit(benchmark::kMillisecond);

void writeOneBotFile(benchmark::State& state) {
    const Value settings = botSettings(0);
    const fs::path file = scratchFolder() / "single/bot0.json";
    for (auto _ : state) wrenlow::JsonFiles::write(file, settings);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(writeOneBotFile)->Unit(benchmark::kMicrosecond);

}  // namespace
