/*
 * Starts an Xvfb server as a child process on a free display number and keeps its process id so
 * the destructor can stop it. The constructor tries numbers in turn and takes the appearance of
 * the X socket as the sign that the server is up. If no number works, name_ stays empty and pid_
 * ends as -1.
 */
#include "VirtualDisplay.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace wrenlow::test {

VirtualDisplay::VirtualDisplay() {
    namespace fs = std::filesystem;
    // Tests run in parallel: start from a number of our own and skip taken ones.
    for (int number = 50 + static_cast<int>(::getpid() % 500); number < 1200; number += 7) {
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        const std::string name = ":" + std::to_string(number);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            // Reached only if execlp fails; _Exit ends the child without running the exit handlers
            // it inherited from the test.
            std::_Exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(socket)) {
                name_ = name;
                return;
            }
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // lost the race for this number
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Zero means the child is still running at the deadline. One already reaped in the loop
        // gives -1 here, so its old process id is not signalled.
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace wrenlow::test
