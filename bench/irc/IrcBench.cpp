// IRC client figures: parsing speed, end-to-end throughput from a real local
// server, and the memory of idle connected clients.

#include "irc/Client.h"
#include "irc/Message.h"
#include "support/IrcServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

using namespace wrenlow;
using namespace std::chrono_literals;

// Parsing is timed on its own, while the flood and the idle clients run against a local IRC server
// started by the benchmark. Listeners record events in atomics, and the benchmark thread polls
// those through waitUntil. Clients must be registered before they join a channel, and the flood
// starts after a wait for the reader to see the writer there.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true without
    // sleeping. A timeout is reported as false, and the caller decides what that means.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void BM_ParseLine(benchmark::State& state) {
    const std::string lines[] = {
        "@time=2024-01-01T00:00:00.000Z;msgid=abc :alice!alice@host.example.net PRIVMSG #channel :hello there, how is everyone today?",
        ":irc.example.net 353 bot = #channel :@alice +bob carol dave eve mallory trent",
        "PING :irc.example.net",
    };
    // The index runs 0, 1, 2, 0 and so on, so the time per item is an average over a tagged
    // channel message, a name list and a short PING.
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(irc::Message::parse(lines[i++ % 3]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLine);

irc::ClientOptions optionsFor(const test::IrcServer& server, std::string nick) {
    irc::ClientOptions o;
    o.nickname = std::move(nick);
    o.host = server.host();
    o.port = server.port();
    o.sendInterval = 0ms;  // the flooder is not paced
    // Larger than the 100,000 lines of the flood, so even a writer that had sent nothing yet could
    // hold them all.
    o.maxQueuedLines = 200000;
    return o;
}

std::shared_ptr<irc::Client> registeredClient(const test::IrcServer& server, const std::string& nick,
                                              std::function<void(const irc::Event&)> onEvent = {}) {
    auto client = irc::Client::create(optionsFor(server, nick));
    // The listener shares ownership of the flag, because it stays with the client after this
    // function has returned.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    // Added before connect, so the registration event cannot pass unnoticed. The optional callback
    // sees that event too, after the flag is set.
    client->addListener([ready, onEvent](irc::Client&, const irc::Event& e) {
        if (std::holds_alternative<irc::RegistrationComplete>(e)) *ready = true;
        if (onEvent) onEvent(e);
    });
    client->connect();
    if (!waitUntil([&] { return ready->load(); })) throw std::runtime_error("client did not register");
    return client;
}

// 100,000 channel lines from another client, through inspircd, to our client's listener.
void BM_ChannelFlood(benchmark::State& state) {
    test::IrcServer server;
    constexpr int kLines = 100000;
    // Declared ahead of the reader, whose listener holds a reference to it, so it is destroyed
    // after the local pointer to that client.
    std::atomic<int> received{0};
    auto reader = registeredClient(server, "reader", [&](const irc::Event& e) {
        if (std::holds_alternative<irc::ChannelMessage>(e)) ++received;
    });
    auto writer = registeredClient(server, "writer");
    reader->join("#flood");
    writer->join("#flood");
    // A line sent before the reader is in the channel would not reach it and would be missing from
    // the count. channel gives nothing to test until the join is known, hence the check of c
    // first.
    waitUntil([&] { auto c = reader->channel("#flood"); return c && c->member("writer"); });
    for (auto _ : state) {
        received = 0;
        std::clock_t cpuStart = std::clock();
        auto start = std::chrono::steady_clock::now();
        // Keep at most 5000 lines in flight, so no server queue limit is reached.
        for (int i = 0; i < kLines; ++i) {
            // Tested once per 1000 lines. Up to i = 5000 the bound is zero or less and the wait
            // ends at once; at i = 6000 it waits until 1000 lines have arrived.
            if (i % 1000 == 0) waitUntil([&] { return received.load() >= i - 5000; });
            writer->sendRaw("PRIVMSG #flood :flood line number " + std::to_string(i));
        }
        if (!waitUntil([&] { return received.load() == kLines; }, 120s)) {
            state.SkipWithError(("lines lost: " + std::to_string(received.load()) + " of " + std::to_string(kLines) +
                                 (writer->isConnected() ? "" : ", the writer was disconnected")).c_str());
            // SkipWithError does not leave a range-based loop by itself, and the figures below
            // would be computed from an incomplete flood.
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        state.counters["lines_per_s"] = kLines / seconds;
        state.counters["cpu_us_per_line"] = cpu * 1e6 / kLines;  // both clients of this process
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
// Real time is used because the work happens largely outside the benchmark's own thread, whose CPU
// time would say little.
BENCHMARK(BM_ChannelFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    // Reads the first word of each line; the number after "VmRSS:" is in kB. For other keys the
    // rest of the line is skipped, and 0 is returned if the key never turns up.
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

void BM_IdleClients(benchmark::State& state) {
    test::IrcServer server;
    for (auto _ : state) {
        // Taken with the server already started, so its share in this process is not charged to
        // the clients.
        long before = residentKb();
        std::atomic<int> ready{0};  // outlives the clients that count into it
        std::vector<std::shared_ptr<irc::Client>> clients;
        // All clients connect without waiting for one another; a single wait below covers the
        // hundred registrations.
        for (int i = 0; i < 100; ++i) {
            clients.push_back(irc::Client::create(optionsFor(server, "idle" + std::to_string(i))));
            clients.back()->addListener([&ready](irc::Client&, const irc::Event& e) {
                if (std::holds_alternative<irc::RegistrationComplete>(e)) ++ready;
            });
            clients.back()->connect();
        }
        if (!waitUntil([&] { return ready.load() == 100; })) state.SkipWithError("not all clients registered");
        std::this_thread::sleep_for(500ms);  // let the welcome burst settle
        // The clients are still held by the vector here. A growth of 5000 kB, for example, gives
        // 50 kB per client.
        state.counters["kb_per_client"] = double(residentKb() - before) / 100.0;
        // A fixed number written into the report, not a measurement.
        state.counters["threads_per_client"] = 2;
    }
}
// A single pass, since memory the allocator keeps from an earlier one would make the growth of the
// next look smaller.
BENCHMARK(BM_IdleClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
