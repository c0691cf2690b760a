#pragma once
// A person on a test IRC server who sees the wire itself: a plain TCP
// connection that registers with NICK and USER, answers PING and keeps every
// line the server sends, byte for byte (without CRLF), so a test can tell what
// a client library would have hidden (CTCP quoting, control characters).
//
//   test::RawIrcPeer alice(server, "alice");
//   ASSERT_TRUE(alice.registered());
//   alice.send("PRIVMSG wrenbot :hello");
//   auto line = alice.waitForLine([](const std::string& l) { return l.find(" PRIVMSG alice :") != l.npos; });

#include "support/IrcServer.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow::test {

class RawIrcPeer {
public:
    RawIrcPeer(const IrcServer& server, const std::string& nick);
    ~RawIrcPeer();
    RawIrcPeer(const RawIrcPeer&) = delete;
    RawIrcPeer& operator=(const RawIrcPeer&) = delete;

    // Whether the server's welcome (001) arrives within the deadline.
    bool registered(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Sends one line; CRLF is added.
    void send(const std::string& line);
    // The first line that matches, waiting until the deadline for one.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& matches,
                                           std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    std::vector<std::string> lines() const;

private:
    void readLines();

    int fd_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread reader_;
};

}  // namespace wrenlow::test
