/*
 * Turns the events of an IRC client into text lines and lets a test look for them. The client
 * hands events to record() through a listener on its event thread, while the test reads the lines
 * through hasSeen(), saw() and lines(), so mutex_ guards seen_ on both sides. Lines are added and
 * not removed, so a line seen once keeps matching.
 */
#include "support/IrcPerson.h"

#include <algorithm>
#include <thread>

namespace wrenlow::test {

IrcPerson::IrcPerson(const IrcServer& server, const std::string& nick) {
    irc::ClientOptions options;
    options.nickname = nick;
    options.host = server.host();
    options.port = server.port();
    options.reconnect = false;
    client = irc::Client::create(options);
    // The listener goes on before connect(), so that no early event, REGISTERED among them, slips
    // by.
    listenerId_ = client->addListener([this](irc::Client&, const irc::Event& event) { record(event); });
    client->connect();
}

// The client outlives this object on its event thread: stop our listener
// (waiting for a call in progress) before the fields it writes go away.
IrcPerson::~IrcPerson() {
    client->removeListener(listenerId_);
    client->shutdown();
}

// Events of other kinds leave no line. A channel without a topic gives "TOPIC #chan " with the
// trailing space, and hasSeen() compares whole lines exactly.
void IrcPerson::record(const irc::Event& event) {
    std::string line;
    if (auto* m = std::get_if<irc::ChannelMessage>(&event))
        line = "PRIVMSG " + m->channel + " <" + m->sender.nick + "> " + m->text;
    else if (auto* p = std::get_if<irc::PrivateMessage>(&event))
        line = "PRIVATE <" + p->sender.nick + "> " + p->text;
    else if (auto* n = std::get_if<irc::Notice>(&event))
        line = "NOTICE <" + n->sender.nick + "> " + n->text;
    else if (auto* j = std::get_if<irc::Join>(&event))
        line = "JOIN " + j->channel + " " + j->user.nick;
    else if (auto* c = std::get_if<irc::Ctcp>(&event))
        line = "CTCP " + c->target + " <" + c->sender.nick + "> " + c->command + " " + c->text;
    else if (auto* k = std::get_if<irc::Kick>(&event))
        line = "KICK " + k->channel + " " + k->nick + " " + k->reason;
    else if (auto* t = std::get_if<irc::Topic>(&event))
        line = "TOPIC " + t->channel + " " + t->topic.value_or("");
    else if (auto* i = std::get_if<irc::Invite>(&event))
        line = "INVITE " + i->channel + " <" + i->by.nick + ">";
    else if (std::get_if<irc::RegistrationComplete>(&event))
        line = "REGISTERED";
    else
        return;
    // The text is built before the lock is taken, so readers wait only for the push.
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(line));
}

bool IrcPerson::hasSeen(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return std::find(seen_.begin(), seen_.end(), line) != seen_.end();
}

bool IrcPerson::saw(const std::string& line, std::chrono::milliseconds deadline) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    // The line is looked for before the clock is checked, so a zero deadline still gives one look
    // and a line arriving during the last sleep counts.
    while (!hasSeen(line)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> IrcPerson::lines() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

}  // namespace wrenlow::test
