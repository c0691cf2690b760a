/*
 * Runs a program as a child process with its output caught in files, and supplies the ports,
 * folders and file helpers that go with it. The constructor starts the child at once; waiting,
 * terminating or killing then reaps it and ends in finish(), which reads the two output files and
 * removes them. Collect a child once, since afterwards its process id may belong to another
 * process and its output files are gone. A child that nobody collected is killed by the
 * destructor.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wrenlow::test {

namespace {

// Starts from this process's environment and lets the changes win. An empty value removes the
// variable, so a change cannot set one to "".
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workingFolder,
                           const std::map<std::string, std::string>& environment) {
    // Process id and counter together keep file names apart when children share a folder: the
    // second child of process 41 writes to ".child-out-41-2".
    static std::atomic<int> counter = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    outFile_ = workingFolder / (".child-out-" + tag);
    errFile_ = workingFolder / (".child-err-" + tag);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input meets the end of file at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order they were added. The output files are opened before the folder
    // changes, so a relative working folder is not applied twice.
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    // The same holds for envp and env.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(environment);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("Cannot start " + program.string());
    pid_ = child;
}

ChildProcess::~ChildProcess() {
    if (!reaped_ && pid_ > 0) kill();
}

// Polls every 10 ms and looks at the child before the clock, so even a zero deadline collects one
// that has already ended. After the deadline the child is killed and reaped, and the result says
// timedOut.
ChildResult ChildProcess::wait(std::chrono::milliseconds deadline) {
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return finish(status, false);
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    return finish(status, true);
}

// Lets the child shut down by itself; if it is still running at the deadline, wait() kills it.
ChildResult ChildProcess::terminate(std::chrono::milliseconds deadline) {
    ::kill(pid_, SIGTERM);
    return wait(deadline);
}

// Leaves timedOut false, because the kill was asked for.
ChildResult ChildProcess::kill() {
    int status = 0;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    return finish(status, false);
}

ChildResult ChildProcess::finish(int status, bool timedOut) {
    // Set before anything that may throw, so the destructor does not signal a process id that has
    // already been given back.
    reaped_ = true;
    ChildResult result;
    result.timedOut = timedOut;
    // An exit code is passed on as it is; a signal becomes 128 plus its number, so SIGKILL (9)
    // gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    result.out = readFile(outFile_);
    result.err = readFile(errFile_);
    std::error_code ignored;
    std::filesystem::remove(outFile_, ignored);
    std::filesystem::remove(errFile_, ignored);
    return result;
}

ChildResult runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder, const std::map<std::string, std::string>& environment,
                     std::chrono::milliseconds deadline) {
    ChildProcess child(program, arguments, workingFolder, environment);
    return child.wait(deadline);
}

// Binding to port 0 makes the system choose, and getsockname reads the choice back. The socket is
// closed before returning, so the port is not reserved for the caller.
int freeTcpPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) throw std::runtime_error("Cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        throw std::runtime_error("Cannot bind a socket");
    }
    ::close(socket);
    return ntohs(address.sin_port);
}

std::filesystem::path wrenlowBinary() {
    const char* binary = std::getenv("WRENLOW_BINARY");
    if (!binary || !*binary) throw std::runtime_error("WRENLOW_BINARY is not set");
    return binary;
}

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the final name over the X's, so it needs a buffer it can change.
    std::string pattern = (std::filesystem::temp_directory_path() / "wrenlow-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary folder");
    // Resolves symbolic links, which needs the folder to exist already.
    path_ = std::filesystem::canonical(pattern);
}

ScratchFolder::~ScratchFolder() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders and replaces what the file held before.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace wrenlow::test
