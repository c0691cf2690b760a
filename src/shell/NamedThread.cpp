/*
 * Runs a body on a named thread and catches what escapes it, since an exception leaving a thread's
 * function would terminate the process.
 */
#include "shell/NamedThread.h"

#include "shell/Errors.h"
#include "shell/ProcessLogs.h"

#include <pthread.h>

#include <cstdio>

namespace wrenlow {

// Linux refuses a longer name outright instead of shortening it, hence the cut to 15 bytes.
void nameCurrentThread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::thread startNamedThread(std::string name, std::function<void()> body,
                             std::function<void(std::exception_ptr)> onFailure) {
    return std::thread([name = std::move(name), body = std::move(body), onFailure = std::move(onFailure)] {
        nameCurrentThread(name);
        try {
            body();
        } catch (...) {
            // A handler that throws is silenced here, and its failure is not passed on to the log.
            if (onFailure) {
                try {
                    onFailure(std::current_exception());
                } catch (...) {
                }
            } else if (!ProcessLogs::logsFolder().empty()) {
                ProcessLogs::log(std::current_exception());
            } else {
                // Before start-up has fixed the logs folder there is no log to write to.
                std::fprintf(stderr, "Thread %s failed: %s\n", name.c_str(),
                             exceptionReport(std::current_exception()).c_str());
            }
        }
    });
}

}  // namespace wrenlow
