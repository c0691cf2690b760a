/*
 * Runs a body on a new named thread and reports what it throws on standard error, since an
 * exception leaving a thread's function would end the process. The report carries the name uncut.
 */
#include "tui/ThreadStarter.h"

#include <pthread.h>

#include <exception>
#include <iostream>

namespace wrenlow::tui {

std::thread startPlainThread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        // Linux keeps 15 bytes of a thread's name.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            body();
        } catch (const std::exception& failure) {
            std::cerr << "Thread " << name << " failed: " << failure.what() << std::endl;
        } catch (...) {
            std::cerr << "Thread " << name << " failed" << std::endl;
        }
    });
}

}  // namespace wrenlow::tui
