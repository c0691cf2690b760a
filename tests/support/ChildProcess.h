#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wrenlow::test {

// What a finished child process left behind.
struct ChildResult {
    int status = -1;      // exit status; 128 + signal when killed
    bool timedOut = false;
    std::string out;      // everything it wrote to standard output
    std::string err;      // and to standard error
};

// A started child process; killed (and reaped) when destroyed unless it ended.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& workingFolder, const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end until the deadline, then kills it (timedOut set).
    ChildResult wait(std::chrono::milliseconds deadline);
    // Kills it at once and returns what it wrote.
    ChildResult kill();
    // Asks it to end (SIGTERM), waits until the deadline, then kills it.
    ChildResult terminate(std::chrono::milliseconds deadline);

    int pid() const { return pid_; }

private:
    ChildResult finish(int status, bool timedOut);

    int pid_ = -1;
    bool reaped_ = false;
    std::filesystem::path outFile_;
    std::filesystem::path errFile_;
};

// Runs a program with these arguments in a working folder, standard input from
// /dev/null, its output captured through files in that folder. Environment
// changes are applied on top of the test's own (an empty value removes the
// variable). The child is killed when it has not ended by the deadline.
ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder,
                     const std::map<std::string, std::string>& environment = {},
                     std::chrono::milliseconds deadline = std::chrono::seconds(60));

// A TCP port that nothing listened on a moment ago (bound to port 0, then closed).
int freeTcpPort();

// The built program (WRENLOW_BINARY).
std::filesystem::path wrenlowBinary();

// A fresh folder below the system's temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace wrenlow::test
