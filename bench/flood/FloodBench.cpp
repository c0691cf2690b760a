// The release program under a channel flood: one bot, then ten bots in one
// channel of a real inspircd, flooded by two IRC operators (the server kills
// plain clients for excess flood) with lines addressed to nobody. At most
// `window` lines are in flight: a line counts as handled once the slowest bot
// has written its decision line to the channel log. CPU is the bot process's
// user + system time from /proc/<pid>/stat over the flood and until the
// events it queued for the observers are delivered; memory is its resident
// set once the bots have joined and sit idle. One bot and ten bots take turns
// for a few rounds and the median round is printed.
//
//   build/bench/flood_bench [lines for one bot] [lines for ten bots] [rounds]
//
// To profile the program under the flood, name a command to run it with (the
// figures printed are then the wrapper's):
//   FLOOD_BENCH_WRAPPER="perf record -o /tmp/flood.data" build/bench/flood_bench 20000 3000 1
#include "support/ChildProcess.h"
#include "support/IrcServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string channelName = "#flood";
constexpr int window = 200;   // lines sent and not yet handled by every bot

fs::path makeScratch() {
    std::string pattern = (fs::temp_directory_path() / "wrenlow-flood-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A raw IRC connection: the flooding side writes lines as fast as it likes,
// which the library's paced queue would not.
class RawClient {
public:
    RawClient(int port, const std::string& nick) : nick_(nick) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the IRC server");
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reader_ = std::thread([this] { readLoop(); });
        send("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
        waitFor(" 001 ");
        send("OPER bench benchpass\r\n");
        waitFor(" 381 ");
        send("JOIN " + channelName + "\r\n");
        waitFor("JOIN");
    }
    ~RawClient() {
        send("QUIT :done\r\n");
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }

    void send(const std::string& text) {
        std::lock_guard lock(sendMutex_);
        std::string_view rest = text;
        while (!rest.empty()) {
            ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) throw std::runtime_error("the IRC server closed the connection of " + nick_);
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Waits until a line holding the text has arrived (20 s at most).
    void waitFor(const std::string& text) {
        auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            {
                std::lock_guard lock(mutex_);
                for (const std::string& line : lines_)
                    if (line.find(text) != std::string::npos) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error(nick_ + " never saw \"" + text + "\"");
    }
    int joinsOf(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        int joins = 0;
        for (const std::string& line : lines_)
            if (line.find(" JOIN ") != std::string::npos && line.rfind(":" + prefix, 0) == 0) ++joins;
        return joins;
    }

private:
    void readLoop() {
        std::string pending;
        char buffer[65536];
        while (true) {
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (line.rfind("PING ", 0) == 0) {
                    send("PONG " + line.substr(5) + "\r\n");
                    continue;
                }
                // Channel lines of the other flooder are not kept: only replies and joins matter.
                if (line.find(" PRIVMSG ") != std::string::npos) continue;
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
            }
        }
    }

    std::string nick_;
    int fd_ = -1;
    std::thread reader_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Counts the decision lines a bot has written to its channel log so far.
class LogCounter {
public:
    explicit LogCounter(fs::path file) : file_(std::move(file)) {}
    long count() {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return count_;
        in.seekg(offset_);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += static_cast<std::streamoff>(chunk.size());
        pending_ += chunk;
        std::size_t begin = 0, end;
        while ((end = pending_.find('\n', begin)) != std::string::npos) {
            if (end - begin > 25 && pending_.compare(begin + 21, 4, " (U=") == 0) ++count_;
            begin = end + 1;
        }
        pending_.erase(0, begin);
        return count_;
    }

private:
    fs::path file_;
    std::streamoff offset_ = 0;
    std::string pending_;
    long count_ = 0;
};

struct ProcessCpu {
    static double seconds(pid_t pid) { return secondsOf("/proc/" + std::to_string(pid) + "/stat"); }
    // The CPU of the process's threads of this name (the notification thread, say).
    static double threadSeconds(pid_t pid, const std::string& name) {
        double total = 0;
        std::error_code ignored;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
            std::ifstream comm(task.path() / "comm");
            std::string taskName;
            std::getline(comm, taskName);
            if (taskName == name) total += secondsOf(task.path() / "stat");
        }
        return total;
    }
    static double secondsOf(const fs::path& statFile) {
        std::ifstream in(statFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index) {   // field 3 is the state
            if (index == 14) utime = std::stoll(field);
            if (index == 15) {
                stime = std::stoll(field);
                break;
            }
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // Context switches of all the process's threads so far.
    static long switches(pid_t pid) {
        long total = 0;
        std::error_code ignored;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
            std::ifstream in(task.path() / "status");
            std::string line;
            while (std::getline(in, line))
                if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    }
    static long residentKb(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }
};

class BotProcess {
public:
    BotProcess(const fs::path& scratch, int port, int bots) {
        fs::path cfg = scratch / "cfg";
        logs_ = scratch / "logs";
        fs::create_directories(cfg);
        std::ofstream(cfg / "wrenlow.json")
            << R"({"openAiKey": "bench-key", "responsesApiUrl": "http://127.0.0.1:9/v1/responses",)"
            << R"( "modelsApiUrl": "http://127.0.0.1:9/v1/models"})";
        for (int i = 0; i < bots; ++i) {
            std::ofstream(cfg / ("bot" + std::to_string(i) + ".json"))
                << R"({"nickname": "floodbot)" << i << R"(", "server": "127.0.0.1", "port": )" << port
                << R"(, "channels": {")" << channelName << R"(": {"join": true}}})";
            counters_.emplace_back(logs_ / ("bot" + std::to_string(i)) / (channelName + ".log"));
        }
        std::vector<std::string> command;
        if (const char* wrapper = std::getenv("FLOOD_BENCH_WRAPPER")) {
            std::istringstream parts(wrapper);
            for (std::string part; parts >> part;) command.push_back(part);
        }
        for (std::string word : {std::string(WRENLOW_BINARY_PATH), std::string("--headless"), std::string("-f"),
                                 cfg.string(), std::string("-l"), logs_.string()})
            command.push_back(word);
        const std::string program = command.front();
        command.erase(command.begin());
        process_.emplace(program, command, scratch);
    }
    ~BotProcess() {
        // SIGTERM first, so that a profiler running the program writes its data.
        process_->terminate(std::chrono::seconds(10));
    }
    pid_t pid() const { return process_->pid(); }
    // The lines every bot has handled: the slowest bot's count.
    long handled() {
        long least = -1;
        for (LogCounter& counter : counters_) {
            long count = counter.count();
            if (least < 0 || count < least) least = count;
        }
        return least;
    }

private:
    fs::path logs_;
    std::vector<LogCounter> counters_;
    std::optional<wrenlow::test::ChildProcess> process_;
};

struct FloodResult {
    double cpuMicrosPerBotLine = 0;
    double linesPerSecond = 0;
    double switchesPerBotLine = 0;
    double observerMicrosPerBotLine = 0;   // the share of the notification thread
    double eventMicrosPerBotLine = 0;      // the IRC clients' event threads (the bots' own work)
    double networkMicrosPerBotLine = 0;    // the IRC clients' socket threads
    long idleKb = 0;
};

FloodResult flood(const wrenlow::test::IrcServer& server, int bots, long lines) {
    fs::path scratch = makeScratch();
    FloodResult result;
    {
        RawClient first(server.port(), "flooda");
        RawClient second(server.port(), "floodb");
        BotProcess process(scratch, server.port(), bots);
        auto until = Clock::now() + std::chrono::seconds(60);
        while (first.joinsOf("floodbot") < bots) {
            if (Clock::now() > until) throw std::runtime_error("the bots did not join " + channelName);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Let the joins settle (names, modes, first history rebuild) before measuring.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        result.idleKb = ProcessCpu::residentKb(process.pid());

        // A few lines first: the first line of a bot compiles its name patterns and rebuilds the day.
        constexpr long warmUp = 20;
        for (long i = 0; i < warmUp; ++i)
            first.send("PRIVMSG " + channelName + " :warming up, line " + std::to_string(i) + "\r\n");
        while (process.handled() < warmUp) {
            if (Clock::now() > until) throw std::runtime_error("the bots did not handle the first lines");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        double cpuBefore = ProcessCpu::seconds(process.pid());
        long switchesBefore = ProcessCpu::switches(process.pid());
        double observersBefore = ProcessCpu::threadSeconds(process.pid(), "Bot Events");
        double eventsBefore = ProcessCpu::threadSeconds(process.pid(), "irc-events");
        double networkBefore = ProcessCpu::threadSeconds(process.pid(), "irc-net");
        auto started = Clock::now();
        long sent = warmUp;
        long handled = warmUp;
        const long target = lines + warmUp;   // the log counts the warm-up lines too
        auto stalled = Clock::now() + std::chrono::seconds(60);
        while (handled < target) {
            while (sent < target && sent - handled < window) {
                RawClient& from = sent % 2 == 0 ? first : second;
                from.send("PRIVMSG " + channelName + " :just chatting about the weather today, line " +
                          std::to_string(sent) + "\r\n");
                ++sent;
            }
            long now = process.handled();
            if (now != handled) stalled = Clock::now() + std::chrono::seconds(60);
            handled = now;
            if (Clock::now() > stalled) throw std::runtime_error("the bots stopped handling lines");
            if (handled < target) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // Events still queued for the observers are part of the lines' cost:
        // wait until the program has gone idle (under 2 ms of CPU in 100 ms).
        for (double last = ProcessCpu::seconds(process.pid());;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            double now = ProcessCpu::seconds(process.pid());
            if (now - last < 0.002 || Clock::now() > stalled) break;
            last = now;
        }
        double cpu = ProcessCpu::seconds(process.pid()) - cpuBefore;
        result.observerMicrosPerBotLine = (ProcessCpu::threadSeconds(process.pid(), "Bot Events") - observersBefore) *
                                          1e6 / static_cast<double>(lines * bots);
        result.eventMicrosPerBotLine = (ProcessCpu::threadSeconds(process.pid(), "irc-events") - eventsBefore) * 1e6 /
                                       static_cast<double>(lines * bots);
        result.networkMicrosPerBotLine = (ProcessCpu::threadSeconds(process.pid(), "irc-net") - networkBefore) * 1e6 /
                                         static_cast<double>(lines * bots);
        result.switchesPerBotLine = static_cast<double>(ProcessCpu::switches(process.pid()) - switchesBefore) /
                                    static_cast<double>(lines * bots);
        result.cpuMicrosPerBotLine = cpu * 1e6 / static_cast<double>(lines * bots);
        result.linesPerSecond = static_cast<double>(lines) / seconds;
    }
    fs::remove_all(scratch);
    return result;
}

FloodResult median(std::vector<FloodResult> results) {
    std::sort(results.begin(), results.end(), [](const FloodResult& a, const FloodResult& b) {
        return a.cpuMicrosPerBotLine < b.cpuMicrosPerBotLine;
    });
    return results[results.size() / 2];
}

// The resident set of the program with no bot at all, once it sits idle.
long idleWithoutBotsKb(const wrenlow::test::IrcServer& server) {
    fs::path scratch = makeScratch();
    long kb = 0;
    {
        BotProcess process(scratch, server.port(), 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        kb = ProcessCpu::residentKb(process.pid());
    }
    fs::remove_all(scratch);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    long oneBotLines = argc > 1 ? std::atol(argv[1]) : 20000;
    long tenBotLines = argc > 2 ? std::atol(argv[2]) : 5000;
    int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    try {
        wrenlow::test::IrcServer::Options options;
        options.operName = "bench";
        options.operPassword = "benchpass";
        wrenlow::test::IrcServer server(options);

        long withoutBotsKb = idleWithoutBotsKb(server);
        // One bot and ten bots take turns, and each figure is the run with the
        // median CPU: on a shared machine a single run swings with the load.
        std::vector<FloodResult> ones;
        std::vector<FloodResult> tens;
        for (int round = 0; round < rounds; ++round) {
            ones.push_back(flood(server, 1, oneBotLines));
            tens.push_back(flood(server, 10, tenBotLines));
        }
        const FloodResult one = median(ones);
        const FloodResult ten = median(tens);

        std::printf("passive channel line: %.1f µs CPU (target ≤ 30)\n", one.cpuMicrosPerBotLine);
        std::printf("(a bot-line's CPU by thread, one bot / ten bots: notification thread %.1f / %.1f µs,"
                    " IRC event threads %.1f / %.1f µs, IRC socket threads %.1f / %.1f µs)\n",
                    one.observerMicrosPerBotLine, ten.observerMicrosPerBotLine, one.eventMicrosPerBotLine,
                    ten.eventMicrosPerBotLine, one.networkMicrosPerBotLine, ten.networkMicrosPerBotLine);
        std::printf("ten bots, CPU per bot-line: %.1f µs, %.2f× one bot (target ≤ 1.2× one bot)\n",
                    ten.cpuMicrosPerBotLine, ten.cpuMicrosPerBotLine / one.cpuMicrosPerBotLine);
        std::printf("idle memory: base %.1f MB with no bot, %.1f MB with one connected bot (target ≤ 15) /"
                    " per extra connected bot %.0f kB (target ≤ 1 MB)\n",
                    static_cast<double>(withoutBotsKb) / 1024.0, static_cast<double>(one.idleKb) / 1024.0,
                    static_cast<double>(ten.idleKb - one.idleKb) / 9.0);
        std::printf("(with at most %d lines in flight: one bot %.0f lines/s, %.2f context switches per line;"
                    " ten bots %.0f lines/s, %.2f per bot-line)\n",
                    window, one.linesPerSecond, one.switchesPerBotLine, ten.linesPerSecond, ten.switchesPerBotLine);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "flood_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
