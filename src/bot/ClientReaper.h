#pragma once

#include <memory>

namespace wrenlow {

namespace irc {
class Client;
}

// Lets go of IRC clients the bots no longer use, off the caller's thread.
// Destroying a client waits (up to a couple of seconds) for its QUIT to be
// written and the server to close the link, and joins the client's threads; a
// reconnect or a removal that did this itself would hold a web worker, the
// notification dispatcher or whatever else called it for that long, and on a
// client's own event thread it would wait for itself. The last reference goes
// to a few named background threads instead, which take no lock of the bot's.
//
// The queue holds at most `capacity` clients; when it is full the caller lets
// go of its client itself, so the reaper never grows with the rate of
// reconnects.
class ClientReaper {
public:
    static constexpr int threads = 4;
    static constexpr std::size_t capacity = 256;

    // Any thread: takes the reference; the client ends in the background.
    static void release(std::shared_ptr<irc::Client> client);
};

}  // namespace wrenlow
