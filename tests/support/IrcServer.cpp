/*
 * Runs a real IRC daemon as a child process and controls its life through pid_, where a value of
 * zero or less means there is no child to signal or wait for. The constructor picks the ports,
 * makes certificates when TLS is on, writes the configuration and then starts the daemon, and each
 * step relies on files or values from the ones before. Ports and configuration are made once, so a
 * later start() brings the server back as clients knew it. stop() and kill() differ only in the
 * signal they send; both leave the waiting to reap().
 */
#include "support/IrcServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace wrenlow::test {
namespace fs = std::filesystem;
namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(20);

// Runs a program with its output going to `log`; returns its exit status.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    // The pointer array is built before fork() because allocating in the child of a threaded
    // process can deadlock. It points into args, which outlives the exec.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("IrcServer: fork failed");
    if (pid == 0) {
        // Linux sends this signal when the thread that forked ends, not only the whole process, so
        // a server must be started from a thread that lives as long as the server is needed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        // Append mode lets the three openssl runs share one log and keeps the output of earlier
        // server runs across a restart.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // The child is still running here; the caller owns the pid and has to reap it.
    return pid;
}

// Blocks until the program ends, so it suits short tools, not the daemon. args needs at least two
// entries, since the error text names the first two.
void run(const std::vector<std::string>& args, const fs::path& log) {
    pid_t pid = spawn(args, log);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure too, as does the 127 of a program that could not be
    // executed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("IrcServer: " + args[0] + " " + args[1] + " failed");
}

bool acceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

IrcServer::IrcServer() : IrcServer(Options{}) {}

IrcServer::IrcServer(Options options) : options_(std::move(options)) {
    try {
        port_ = freeTcpPort();
        secondPort_ = freeTcpPort();
        if (options_.tls) makeCertificates();
        writeConfig();
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so a daemon that
        // started but never became ready has to be ended here, while folder_ still exists.
        kill();
        throw;
    }
}

// The daemon is gone before the members are destroyed, so nothing writes into folder_ while it is
// being removed.
IrcServer::~IrcServer() { kill(); }

std::string IrcServer::caFile() const { return (folder_ / "ca.pem").string(); }

void IrcServer::makeCertificates() {
    fs::path log = folder_ / "openssl.log";
    auto in = [&](const char* name) { return (folder_ / name).string(); };
    // Signing takes the certificate's extensions from this file. The two alternative names let a
    // client verify the server as either localhost or 127.0.0.1.
    writeFile(folder_ / "ext.cnf",
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", in("ca.key"), "-out", in("ca.pem"), "-days", "2", "-subj", "/CN=Wrenlow Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        log);
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         in("key.pem"), "-out", in("server.csr"), "-subj", "/CN=localhost"},
        log);
    run({"openssl", "x509", "-req", "-in", in("server.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"),
         "-CAcreateserial", "-out", in("cert.pem"), "-days", "2", "-extfile", in("ext.cnf")},
        log);
}

// Option values are inserted as they are, so they must not contain characters that end a value in
// the chosen format, such as a double quote for inspircd.
void IrcServer::writeConfig() {
    std::ostringstream c;
    std::string dir = folder_.path().string();
    if (options_.kind == Kind::InspIRCd) {
        config_ = folder_ / "inspircd.conf";
        c << "<server name=\"" << serverName() << "\" description=\"Wrenlow test server\" network=\""
          << options_.networkName << "\">\n"
          << "<admin name=\"Test\" nick=\"test\" email=\"test@example.invalid\">\n"
          << "<pid file=\"" << dir << "/inspircd.pid\">\n"
          << "<module name=\"cap\">\n<module name=\"namesx\">\n<module name=\"samode\">\n";
        if (options_.tls) {
            c << "<module name=\"ssl_gnutls\">\n"
              << "<sslprofile name=\"tests\" provider=\"gnutls\" certfile=\"" << dir << "/cert.pem\" keyfile=\""
              << dir << "/key.pem\" dhfile=\"\" requestclientcert=\"no\">\n";
        }
        c << "<bind address=\"127.0.0.1\" port=\"" << port_ << "\" type=\"clients\""
          << (options_.tls ? " sslprofile=\"tests\"" : "") << ">\n"
          << "<connect name=\"main\" allow=\"*\" timeout=\"60\" pingfreq=\"120\" hardsendq=\"16M\""
          << " softsendq=\"16M\" recvq=\"16M\" threshold=\"1000000\" commandrate=\"100000000\" fakelag=\"no\""
          << " localmax=\"10000\" globalmax=\"10000\" maxconnwarn=\"no\" resolvehostnames=\"no\" useident=\"no\""
          << " limit=\"10000\"";
        if (!options_.serverPassword.empty()) c << " password=\"" << options_.serverPassword << "\" hash=\"plaintext\"";
        c << ">\n"
          << "<class name=\"all\" commands=\"*\" privs=\"*\" usermodes=\"*\" chanmodes=\"*\" snomasks=\"*\">\n"
          << "<type name=\"Admin\" classes=\"all\">\n";
        if (!options_.operName.empty())
            c << "<oper name=\"" << options_.operName << "\" password=\"" << options_.operPassword
              << "\" host=\"*@*\" type=\"Admin\">\n";
        c << "<dns server=\"127.0.0.1\" timeout=\"1\">\n"
          << "<options prefixquit=\"Quit: \" hostintopic=\"yes\" defaultmodes=\"not\">\n"
          << "<security hidesplits=\"no\" announceinvites=\"dynamic\" runasroot=\"yes\">\n"
          << "<performance netbuffersize=\"10240\" somaxconn=\"128\" softlimit=\"12800\" clonesonconnect=\"no\""
          << " timeskipwarn=\"0\">\n"
          << "<limits maxnick=\"30\" maxchan=\"64\" maxmodes=\"20\" maxident=\"11\" maxquit=\"255\" maxtopic=\"307\""
          << " maxkick=\"255\" maxreal=\"128\" maxgecos=\"128\" maxaway=\"200\">\n"
          << "<channels users=\"1000\" opers=\"1000\">\n"
          << "<log method=\"file\" type=\"* -USERINPUT -USEROUTPUT\" level=\"default\" target=\"" << dir
          << "/ircd.log\">\n";
    } else {
        config_ = folder_ / "ngircd.conf";
        c << "[Global]\nName = " << serverName() << "\nInfo = Wrenlow test server\nNetwork = "
          << options_.networkName << "\nListen = 127.0.0.1\n";
        // TLS takes the main port; the plain port is an unused second one.
        c << "Ports = " << (options_.tls ? secondPort_ : port_) << "\n";
        if (!options_.serverPassword.empty()) c << "Password = " << options_.serverPassword << "\n";
        c << "PidFile = " << dir << "/ngircd.pid\nMotdPhrase = \"Wrenlow test server\"\n"
          << "[Limits]\nMaxConnections = 0\nMaxConnectionsIP = 0\nMaxJoins = 0\nMaxNickLength = 30\n"
          << "PingTimeout = 120\nPongTimeout = 60\nConnectRetry = 60\nMaxPenaltyTime = 0\n"
          << "[Options]\nDNS = no\nIdent = no\nPAM = no\nOperCanUseMode = yes\nCloakHost = \nRequireAuthPing = no\n";
        // With port_ 40001 and secondPort_ 40002, TLS gives "Ports = 40002" above and 40001 here,
        // so port() is the TLS port for both kinds of server.
        if (options_.tls)
            c << "[SSL]\nCertFile = " << dir << "/cert.pem\nKeyFile = " << dir << "/key.pem\nPorts = " << port_
              << "\n";
        if (!options_.operName.empty())
            c << "[Operator]\nName = " << options_.operName << "\nPassword = " << options_.operPassword << "\n";
    }
    // For ngircd this text continues whichever section was written last (Options, SSL or
    // Operator), so it should open with its own section header.
    c << options_.extraConfig << "\n";
    writeFile(config_, c.str());
}

void IrcServer::start() {
    if (pid_ > 0) return;
    fs::path log = folder_ / "output.log";
    // Both daemons are told to stay in the foreground. If one went to the background, pid_ would
    // name a parent that exits, and running() would report the server as ended.
    if (options_.kind == Kind::InspIRCd)
        pid_ = spawn({"inspircd", "--nofork", "--runasroot", "--config=" + config_.string()}, log);
    else
        pid_ = spawn({"ngircd", "-n", "-f", config_.string()}, log);
    waitUntilReady();
}

void IrcServer::waitUntilReady() {
    auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each connection attempt, so a rejected configuration is reported at once
        // with the server's output instead of after the full timeout.
        if (!running()) throw std::runtime_error("IrcServer: the server ended at start:\n" + output());
        if (acceptsConnections(port_)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("IrcServer: the server did not accept connections in time:\n" + output());
}

bool IrcServer::running() {
    if (pid_ <= 0) return false;
    int status;
    // WNOHANG gives 0 while the child lives and its pid once it has ended. That call also reaps
    // it, after which the system may reuse the number, so pid_ is cleared.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Expects the ending signal to have been sent already. running() does the reaping on each pass;
// past the deadline SIGKILL, which cannot be caught, makes the blocking wait short.
void IrcServer::reap(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void IrcServer::stop() {
    // This guard matters: kill(2) with pid -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    reap(10);
}

void IrcServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(10);
}

std::string IrcServer::output() const {
    std::string text;
    for (const char* name : {"output.log", "ircd.log"}) {
        text += readFile(folder_ / name);
    }
    return text;
}

}  // namespace wrenlow::test
