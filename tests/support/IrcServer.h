#pragma once
// A real IRC server for tests: Debian's inspircd or ngircd, started on a free
// loopback port with a configuration generated into a temporary folder of its
// own (removed again by the destructor). Several may run at once.
//
//   test::IrcServer server;                                   // inspircd, plain TCP
//   test::IrcServer::Options o;                               // TLS with a fresh test CA
//   o.tls = true;                                             // (or o.kind = Kind::NgIRCd,
//   test::IrcServer tls(o);                                   //  o.operName/o.operPassword ...)
//   client options: .host = server.host(), .port = server.port(),
//                   .tls = true, .caFile = tls.caFile()   (or host "localhost")
//
// The constructor returns once the server accepts connections (it throws
// std::runtime_error with the server's output when it does not start within
// 20 s). stop() or kill() end it; start() runs it again on the same port, e.g.
// to test reconnection. Channel operators: the first user to join a channel
// gets +o; with operName/operPassword set, "OPER name password" gives 381 and
// SAMODE works (inspircd loads samode; ngircd gets OperCanUseMode = yes).
// Flood limits are raised so tests and benchmarks can send quickly.

#include "support/ChildProcess.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace wrenlow::test {

class IrcServer {
public:
    enum class Kind { InspIRCd, NgIRCd };

    struct Options {
        Kind kind = Kind::InspIRCd;
        bool tls = false;            // the client port speaks TLS (certificate for localhost and 127.0.0.1)
        std::string serverPassword;  // empty: no server password
        std::string operName;        // both set: an IRC operator block
        std::string operPassword;
        std::string networkName = "WrenlowTest";
        std::string extraConfig;     // appended verbatim to the generated configuration
    };

    IrcServer();
    explicit IrcServer(Options options);
    ~IrcServer();
    IrcServer(const IrcServer&) = delete;
    IrcServer& operator=(const IrcServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const Options& options() const { return options_; }
    // PEM file of the CA that signed the server's certificate (TLS only).
    std::string caFile() const;
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The server's name as it introduces itself ("irc.wrenlow.test").
    static std::string serverName() { return "irc.wrenlow.test"; }

    // Runs the server (again) on the same port and waits until it accepts connections.
    void start();
    // SIGTERM, then waits for the process (SIGKILL after 10 s).
    void stop();
    // SIGKILL, as a crash would end it.
    void kill();
    bool running();
    // What the server wrote to standard output and error so far.
    std::string output() const;

private:
    void writeConfig();
    void makeCertificates();
    void waitUntilReady();
    void reap(int seconds);

    Options options_;
    ScratchFolder folder_;
    std::filesystem::path config_;
    int port_ = 0;
    int secondPort_ = 0;  // ngircd's plain port when TLS takes the main one
    pid_t pid_ = -1;
};

}  // namespace wrenlow::test
