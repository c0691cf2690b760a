// Whole-process start-up to the missing-key exit, and the registry's launch and
// save with many bots. Prints wall time and peak memory of the child process.
#include "bot/Wrenlow.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

fs::path makeScratch(const std::string& name) {
    std::string pattern = (fs::temp_directory_path() / ("wrenlow-bench-" + name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void writeBots(const fs::path& cfg, int count) {
    fs::create_directories(cfg);
    for (int i = 0; i < count; ++i) {
        std::ofstream(cfg / ("bot" + std::to_string(i) + ".json"))
            << R"({"nickname": "bot)" << i << R"(", "server": "irc.invalid", "enabled": false})";
    }
}

// Runs the program headless without a key; returns the child's peak RSS in kB.
long startToMissingKeyExit(const fs::path& cfg, const fs::path& logs) {
    std::vector<std::string> words{WRENLOW_BINARY_PATH, "-f", cfg.string(), "-l", logs.string(), "-h"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the program");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("unexpected exit status");
    return usage.ru_maxrss;
}

void BM_StartToMissingKeyExit(benchmark::State& state) {
    const int bots = static_cast<int>(state.range(0));
    const fs::path scratch = makeScratch("start");
    writeBots(scratch / "cfg", bots);
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, startToMissingKeyExit(scratch / "cfg", scratch / "logs"));
    state.counters["peak_rss_kB"] = static_cast<double>(peak);
    fs::remove_all(scratch);
}
BENCHMARK(BM_StartToMissingKeyExit)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(10);

// The registry figures' folder, removed when the program ends.
fs::path registryScratch;

void removeRegistryScratch() {
    std::error_code ignored;
    fs::remove_all(registryScratch, ignored);
}

// One main object for the registry figures, made on first use. Its folder
// goes after it: what is registered with atexit before a static is made runs
// after that static is destroyed.
wrenlow::WrenlowMain& registry() {
    static std::shared_ptr<wrenlow::WrenlowMain> main = [] {
        const fs::path scratch = makeScratch("registry");
        registryScratch = scratch;
        std::atexit(removeRegistryScratch);
        fs::create_directories(scratch / "cfg");
        wrenlow::WrenlowMain::loadSettings(scratch / "cfg", std::nullopt);
        wrenlow::WrenlowMain::settings->put("headless", true);
        wrenlow::WrenlowMain::chatGPT = std::make_shared<wrenlow::ChatGPT>();
        return wrenlow::WrenlowMain::create();
    }();
    return *main;
}

// Every launch writes the whole settings directory, so its cost grows with
// the number of bots: this is the average over the first 200.
void BM_LaunchDisabledBot(benchmark::State& state) {
    wrenlow::WrenlowMain& main = registry();
    int next = 0;
    for (auto _ : state) {
        // Appending (not "bot" + ...) keeps g++ 12's -Wrestrict false alarm away.
        std::string botId = "bot";
        botId += std::to_string(next++);
        wrenlow::json::Value options{{"nickname", botId}, {"server", "irc.invalid"}, {"enabled", false}};
        main.launchBot(botId, std::move(options));
    }
    state.counters["bots"] = static_cast<double>(main.getBots().size());
}
BENCHMARK(BM_LaunchDisabledBot)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SaveSettingsWith200Bots(benchmark::State& state) {
    wrenlow::WrenlowMain& main = registry();
    for (auto _ : state) main.saveSettings();
    state.counters["bots"] = static_cast<double>(main.getBots().size());
}
BENCHMARK(BM_SaveSettingsWith200Bots)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
