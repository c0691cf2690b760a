// The release program under a channel flood: one bot in a channel of 4, ten
// bots, and one bot in a channel of 2000 in one channel of a real inspircd,
// flooded by two IRC operators (the server kills plain clients for excess
// flood) with lines addressed to nobody; the other members are silent
// connections that drop what they receive. At most `window` lines are in
// flight: a line counts as handled once the slowest bot has written its
// decision line to the channel log. CPU is the bot process's user + system
// time from /proc/<pid>/stat over the flood and until the events it queued
// for the observers are delivered; memory is its resident set once the bots
// have joined and sit idle. The three take turns for a few rounds and the
// median round is printed.
//
// Then the saturating flood: ten and fifty bots, and four operators sending
// as fast as the server takes lines for `seconds`; the figure is the
// program's peak resident set (VmHWM) above its idle one. A program that
// passes idle + 1 GiB is stopped there (so an unbounded one cannot take the
// machine down). Afterwards every bot must have logged every line it received.
//
//   build/bench/flood_bench [lines for one bot] [lines for ten bots] [rounds] [seconds of saturation]
//
// (0 rounds: the saturating flood only; 0 seconds: none of it.)
//
// WRENLOW_BINARY names another build of the program to measure (an older
// one, to compare).
//
// To profile the program under the flood, name a command to run it with (the
// figures printed are then the wrapper's):
//   FLOOD_BENCH_WRAPPER="perf record -o /tmp/flood.data" build/bench/flood_bench 20000 3000 1
#include "TargetMark.h"
#include "support/ChildProcess.h"
#include "support/IrcServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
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
using wrenlow::bench::missedMark;

const std::string channelName = "#flood";
constexpr int window = 200;   // lines sent and not yet handled by every bot

fs::path makeScratch() {
    std::string pattern = (fs::temp_directory_path() / "wrenlow-flood-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

int connectToServer(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot connect to the IRC server");
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A raw IRC connection: the flooding side writes lines as fast as it likes,
// which the library's paced queue would not.
class RawClient {
public:
    RawClient(int port, const std::string& nick) : nick_(nick) {
        fd_ = connectToServer(port);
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

    // Bytes written and not yet taken by the server.
    int unsentBytes() const {
        int bytes = 0;
        ::ioctl(fd_, SIOCOUTQ, &bytes);
        return bytes;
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
            // One erase per read: a flooder receives the other flooders' lines by the thousand.
            std::size_t begin = 0, end;
            while ((end = pending.find("\r\n", begin)) != std::string::npos) {
                std::string line = pending.substr(begin, end - begin);
                begin = end + 2;
                if (line.rfind("PING ", 0) == 0) {
                    send("PONG " + line.substr(5) + "\r\n");
                    continue;
                }
                // Channel lines of the other flooders are not kept: only replies and joins matter.
                if (line.find(" PRIVMSG ") != std::string::npos) continue;
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
            }
            pending.erase(0, begin);
        }
    }

    std::string nick_;
    int fd_ = -1;
    std::thread reader_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Silent members of the channel, all on one thread: each registers, joins,
// answers PING and drops whatever else the server sends it.
class Crowd {
public:
    Crowd(int port, int members) {
        for (int i = 0; i < members; ++i) {
            Member member{connectToServer(port), {}, false, false};
            std::string nick = "crowd" + std::to_string(i);
            sendAll(member.fd, "NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\n");
            members_.push_back(std::move(member));
        }
        thread_ = std::thread([this] { run(); });
        auto until = Clock::now() + std::chrono::seconds(120);
        while (joined_ < members) {
            if (Clock::now() > until) throw std::runtime_error("the crowd did not join " + channelName);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
        for (const Member& member : members_) ::close(member.fd);
    }

private:
    struct Member {
        int fd;
        std::string pending;   // an unfinished line
        bool registered;
        bool joined;
    };

    static void sendAll(int fd, std::string_view text) {
        while (!text.empty()) {
            ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    void onLine(Member& member, std::string_view line) {
        if (line.rfind("PING ", 0) == 0) {
            sendAll(member.fd, "PONG " + std::string(line.substr(5)) + "\r\n");
        } else if (!member.registered && line.find(" 001 ") != std::string_view::npos) {
            member.registered = true;
            sendAll(member.fd, "JOIN " + channelName + "\r\n");
        } else if (member.registered && !member.joined && line.find(" 366 ") != std::string_view::npos) {
            member.joined = true;
            ++joined_;
        }
    }

    void run() {
        std::vector<pollfd> polled;
        for (const Member& member : members_) polled.push_back({member.fd, POLLIN, 0});
        char buffer[65536];
        while (!stop_) {
            if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < polled.size(); ++i) {
                if (!(polled[i].revents & POLLIN)) continue;
                ssize_t got = ::recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0) continue;
                Member& member = members_[i];
                // Once joined, only a PING at a line's start matters: lines are not kept.
                member.pending.append(buffer, static_cast<std::size_t>(got));
                std::size_t begin = 0, end;
                while ((end = member.pending.find("\r\n", begin)) != std::string::npos) {
                    onLine(member, std::string_view(member.pending).substr(begin, end - begin));
                    begin = end + 2;
                }
                member.pending.erase(0, begin);
            }
        }
    }

    std::vector<Member> members_;
    std::atomic<int> joined_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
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
    static long residentKb(pid_t pid) { return statusKb(pid, "VmRSS:"); }
    // The highest resident set the process has had.
    static long peakResidentKb(pid_t pid) { return statusKb(pid, "VmHWM:"); }
    static long statusKb(pid_t pid, const std::string& field) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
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
        const char* binary = std::getenv("WRENLOW_BINARY");
        for (std::string word : {std::string(binary != nullptr && *binary != '\0' ? binary : WRENLOW_BINARY_PATH),
                                 std::string("--headless"), std::string("-f"),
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
    // The lines all the bots have handled together.
    long handledByAll() {
        long total = 0;
        for (LogCounter& counter : counters_) total += counter.count();
        return total;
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

// `silent` more members sit in the channel beside the two flooders and the bots.
FloodResult flood(const wrenlow::test::IrcServer& server, int bots, long lines, int silent) {
    fs::path scratch = makeScratch();
    FloodResult result;
    {
        RawClient first(server.port(), "flooda");
        RawClient second(server.port(), "floodb");
        std::optional<Crowd> crowd;
        if (silent > 0) crowd.emplace(server.port(), silent);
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

struct SaturationResult {
    double peakAboveIdleMb = 0;
    double linesPerSecond = 0;
    long sent = 0;
    long leastLogged = 0;     // by the slowest bot, once they are done
    int reconnections = 0;    // joins of the bots after the first ones (a server drops a client too far behind)
    bool stoppedAtCap = false;
};

// Four operators send as fast as the server takes their lines for this long.
SaturationResult saturate(const wrenlow::test::IrcServer& server, int bots, double seconds) {
    constexpr int senders = 4;
    constexpr long capKb = 1024 * 1024;   // above idle: the program is stopped there
    fs::path scratch = makeScratch();
    SaturationResult result;
    {
        std::vector<std::unique_ptr<RawClient>> flooders;
        for (int i = 0; i < senders; ++i)
            flooders.push_back(std::make_unique<RawClient>(server.port(), "flood" + std::string(1, char('a' + i))));
        BotProcess process(scratch, server.port(), bots);
        auto until = Clock::now() + std::chrono::seconds(120);
        while (flooders[0]->joinsOf("floodbot") < bots) {
            if (Clock::now() > until) throw std::runtime_error("the bots did not join " + channelName);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long idleKb = ProcessCpu::residentKb(process.pid());

        std::atomic<bool> stop{false};
        std::atomic<long> sent{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < senders; ++i)
            threads.emplace_back([&, i] {
                constexpr int batch = 20;
                // A few batches ahead of the server at most: a client whose
                // input piles up is served by inspircd only about once a second.
                constexpr int aheadBytes = 4 * 1024;
                try {
                    for (long n = 0; !stop; n += batch) {
                        while (!stop && flooders[static_cast<std::size_t>(i)]->unsentBytes() > aheadBytes)
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                        std::string lines;
                        for (int k = 0; k < batch; ++k)
                            lines += "PRIVMSG " + channelName + " :just chatting about the weather today, line " +
                                     std::to_string(i) + "-" + std::to_string(n + k) + "\r\n";
                        flooders[static_cast<std::size_t>(i)]->send(lines);
                        sent += batch;
                    }
                } catch (const std::exception& failure) {
                    std::fprintf(stderr, "flood_bench: %s\n", failure.what());
                }
            });
        auto started = Clock::now();
        const auto end = started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        long peakKb = idleKb;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peakKb = std::max(peakKb, ProcessCpu::residentKb(process.pid()));
            if (peakKb - idleKb > capKb) {
                result.stoppedAtCap = true;
                break;
            }
        }
        stop = true;
        for (std::thread& thread : threads) thread.join();
        result.linesPerSecond = static_cast<double>(sent) / std::chrono::duration<double>(Clock::now() - started).count();
        // The bots go on with what the server still holds for them: wait until their logs stop growing.
        for (long last = -1; !result.stoppedAtCap;) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            peakKb = std::max(peakKb, ProcessCpu::residentKb(process.pid()));
            long now = process.handledByAll();
            if (now == last || Clock::now() > end + std::chrono::seconds(60)) break;
            last = now;
        }
        peakKb = std::max(peakKb, ProcessCpu::peakResidentKb(process.pid()));
        result.peakAboveIdleMb = static_cast<double>(peakKb - idleKb) / 1024.0;
        result.sent = sent;
        result.leastLogged = process.handled();
        result.reconnections = flooders[0]->joinsOf("floodbot") - bots;
    }
    fs::remove_all(scratch);
    return result;
}

void printSaturation(int bots, double seconds, const SaturationResult& result) {
    constexpr double target = 150;
    std::printf("saturating flood, %d bots for %.0f s: peak RSS %.1f MB above idle (target ≤ %.0f MB above idle)%s%s\n",
                bots, seconds, result.peakAboveIdleMb, target,
                result.stoppedAtCap ? " (stopped at 1 GiB)" : "",
                result.stoppedAtCap ? " missed" : missedMark(result.peakAboveIdleMb, target));
    std::printf("(%.0f lines/s sent, %ld in all; the slowest bot logged %ld; %d reconnections of bots the server"
                " dropped)\n",
                result.linesPerSecond, result.sent, result.leastLogged, result.reconnections);
}

}  // namespace

// One bot among 4, ten bots, and one bot among 2000, under a flood of at most
// `window` lines in flight.
void windowedFloods(const wrenlow::test::IrcServer& server, long oneBotLines, long tenBotLines, int rounds) {
    // The channel-size case: two flooders, one bot and the silent rest.
    constexpr int smallChannel = 4, largeChannel = 2000;
    long withoutBotsKb = idleWithoutBotsKb(server);
    // The cases take turns, and each figure is the run with the median
    // CPU: on a shared machine a single run swings with the load.
    std::vector<FloodResult> ones;
    std::vector<FloodResult> tens;
    std::vector<FloodResult> crowded;
    for (int round = 0; round < rounds; ++round) {
        ones.push_back(flood(server, 1, oneBotLines, smallChannel - 3));
        tens.push_back(flood(server, 10, tenBotLines, 0));
        crowded.push_back(flood(server, 1, std::max(1L, oneBotLines / 4), largeChannel - 3));
    }
    const FloodResult one = median(ones);
    const FloodResult ten = median(tens);
    const FloodResult large = median(crowded);

    std::printf("passive channel line: %.1f µs CPU (target ≤ 30)%s\n", one.cpuMicrosPerBotLine,
                missedMark(one.cpuMicrosPerBotLine, 30));
    std::printf("(a bot-line's CPU by thread, one bot / ten bots: notification thread %.1f / %.1f µs,"
                " IRC event threads %.1f / %.1f µs, IRC socket threads %.1f / %.1f µs)\n",
                one.observerMicrosPerBotLine, ten.observerMicrosPerBotLine, one.eventMicrosPerBotLine,
                ten.eventMicrosPerBotLine, one.networkMicrosPerBotLine, ten.networkMicrosPerBotLine);
    const double tenRatio = ten.cpuMicrosPerBotLine / one.cpuMicrosPerBotLine;
    std::printf("ten bots, CPU per bot-line: %.1f µs, %.2f× one bot (target ≤ 1.2× one bot)%s\n",
                ten.cpuMicrosPerBotLine, tenRatio, missedMark(tenRatio, 1.2));
    const double sizeRatio = large.cpuMicrosPerBotLine / one.cpuMicrosPerBotLine;
    std::printf("passive channel line among %d members: %.1f µs CPU, %.2f× among %d (target ≤ 1.2×)%s\n",
                largeChannel, large.cpuMicrosPerBotLine, sizeRatio, smallChannel, missedMark(sizeRatio, 1.2));
    const double oneBotMb = static_cast<double>(one.idleKb) / 1024.0;
    const double perBotKb = static_cast<double>(ten.idleKb - one.idleKb) / 9.0;
    std::printf("idle memory: base %.1f MB with no bot, %.2f MB with one connected bot (target ≤ 15)%s /"
                " per extra connected bot %.0f kB (target ≤ 1 MB)%s\n",
                static_cast<double>(withoutBotsKb) / 1024.0, oneBotMb, missedMark(oneBotMb, 15), perBotKb,
                missedMark(perBotKb, 1024));
    std::printf("(with at most %d lines in flight: one bot %.0f lines/s, %.2f context switches per line;"
                " ten bots %.0f lines/s, %.2f per bot-line; one bot among %d %.0f lines/s)\n",
                window, one.linesPerSecond, one.switchesPerBotLine, ten.linesPerSecond, ten.switchesPerBotLine,
                largeChannel, large.linesPerSecond);
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    long oneBotLines = argc > 1 ? std::atol(argv[1]) : 20000;
    long tenBotLines = argc > 2 ? std::atol(argv[2]) : 5000;
    int rounds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;   // 0: the saturating flood only
    double saturationSeconds = argc > 4 ? std::atof(argv[4]) : 30;
    try {
        wrenlow::test::IrcServer::Options options;
        options.operName = "bench";
        options.operPassword = "benchpass";
        wrenlow::test::IrcServer server(options);

        if (rounds > 0) windowedFloods(server, oneBotLines, tenBotLines, rounds);
        if (saturationSeconds > 0)
            for (int bots : {10, 50}) printSaturation(bots, saturationSeconds, saturate(server, bots, saturationSeconds));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "flood_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
