#include "shell/ShutdownSignals.h"

#include "shell/NamedThread.h"
#include "shell/ProcessLogs.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace wrenlow {

namespace {

sigset_t shutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void ShutdownSignals::block() {
    const sigset_t set = shutdownSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ShutdownSignals::listen(std::function<void()> shutdown, std::function<void(int)> endAtOnce) {
    // Shared with the shutdown threads; the waiting thread never ends.
    auto running = std::make_shared<std::atomic<bool>>(false);
    std::thread waiter = startNamedThread("Signal watcher", [running, shutdown = std::move(shutdown),
                                                             endAtOnce = std::move(endAtOnce)] {
        const sigset_t set = shutdownSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (running->exchange(true)) {
                endAtOnce(signal);
                continue;
            }
            try {
                startNamedThread("Signal shutdown", [running, shutdown] {
                    // Whatever shutdown lets escape is the thread helper's to
                    // log; either way the next signal may try again.
                    struct Done {
                        std::shared_ptr<std::atomic<bool>> flag;
                        ~Done() { *flag = false; }
                    } done{running};
                    shutdown();
                }).detach();
            } catch (const std::system_error&) {
                // No thread to be had: the shutdown runs here, and a second
                // signal waits until it is over.
                try {
                    shutdown();
                } catch (...) {
                    ProcessLogs::log(std::current_exception());
                }
                *running = false;
            }
        }
    });
    waiter.detach();
}

}  // namespace wrenlow
