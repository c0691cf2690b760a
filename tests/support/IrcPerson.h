#pragma once
// A person on a test IRC server: a plain client that keeps every line it sees,
// in order, as short texts tests can look for:
//
//   "REGISTERED"
//   "JOIN #chan nick"                 (its own join too)
//   "PRIVMSG #chan <nick> text"       a channel message
//   "PRIVATE <nick> text"             a private message
//   "NOTICE <nick> text"              a notice, to the channel or to the person
//   "CTCP target <nick> COMMAND text" a CTCP request, ACTION included
//   "KICK #chan nick reason"
//   "TOPIC #chan topic"
//   "INVITE #chan <nick>"             an invitation from nick
//
//   test::IrcPerson alice(server, "alice");
//   ASSERT_TRUE(alice.saw("REGISTERED"));
//   alice.client->join("#lobby");

#include "irc/Client.h"
#include "support/IrcServer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrenlow::test {

class IrcPerson {
public:
    IrcPerson(const IrcServer& server, const std::string& nick);
    ~IrcPerson();
    IrcPerson(const IrcPerson&) = delete;
    IrcPerson& operator=(const IrcPerson&) = delete;

    // Whether the line arrives within the deadline (at once when it has).
    bool saw(const std::string& line, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // Whether the line has arrived, without waiting.
    bool hasSeen(const std::string& line) const;
    std::vector<std::string> lines() const;

    std::shared_ptr<irc::Client> client;

private:
    void record(const irc::Event& event);

    irc::ListenerId listenerId_{};
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

}  // namespace wrenlow::test
