/*
 * Speaks IRC over a blocking socket without a client library. The constructor connects, starts a
 * reader thread and registers; the reader splits the stream into lines, answers PING and stores
 * the lines under mutex_, and the test polls that store through waitForLine(). The store only
 * grows, so a search also finds lines that came before it began.
 */
#include "support/RawIrcPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace wrenlow::test {

RawIrcPeer::RawIrcPeer(const IrcServer& server, const std::string& nick) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ::inet_pton(AF_INET, server.host().c_str(), &address.sin_addr);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect to the IRC server");
    }
    // The reader runs before registration starts, so a PING sent during it gets its answer.
    reader_ = std::thread([this] { readLines(); });
    send("NICK " + nick);
    send("USER " + nick + " 0 * :" + nick);
}

RawIrcPeer::~RawIrcPeer() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the reader's recv
    // The descriptor is closed only after the join; otherwise the reader could call recv on a
    // number already reused.
    reader_.join();
    ::close(fd_);
}

void RawIrcPeer::send(const std::string& line) {
    std::string text = line + "\r\n";
    std::string_view rest = text;
    while (!rest.empty()) {
        // send may take only a part: of the 12 bytes of "NICK alice" with its CRLF it might take
        // 5, and the loop then sends the other 7. MSG_NOSIGNAL turns a lost connection into an
        // error instead of a SIGPIPE, which would end the test program.
        ssize_t sent = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the connection is gone; the test sees no answer
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void RawIrcPeer::readLines() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        // One recv may bring several lines or part of one. If it brings "PING :a", CRLF and "NOT",
        // the first line is answered with "PONG :a" and stored, and "NOT" waits in pending for the
        // rest.
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (line.starts_with("PING ")) send("PONG " + line.substr(5));
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
    }
}

bool RawIrcPeer::registered(std::chrono::milliseconds deadline) {
    return waitForLine([](const std::string& line) { return line.find(" 001 ") != std::string::npos; }, deadline)
        .has_value();
}

std::optional<std::string> RawIrcPeer::waitForLine(const std::function<bool(const std::string&)>& matches,
                                                   std::chrono::milliseconds deadline) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        {
            // matches runs with mutex_ held, so it must not call lines() or waitForLine() on this
            // object.
            std::lock_guard lock(mutex_);
            auto found = std::find_if(lines_.begin(), lines_.end(), matches);
            if (found != lines_.end()) return *found;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> RawIrcPeer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace wrenlow::test
