#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace wrenlow::irc {

// How long a server may take, once the connection is open, to complete the
// registration (001). Servers themselves drop a client that has not
// registered within a limit of their own, look-ups of its host name and ident
// included (InspIRCd's example configuration allows 20 s); a server that has
// not welcomed us within a minute has stopped registering us, even while it
// still answers CAP and PING. Past the limit the connection fails, and the
// reconnect back-off takes over.
inline constexpr std::chrono::seconds kRegistrationTimeLimit{60};

// Everything a Client is built from. Client::create validates it.
struct ClientOptions {
    std::string nickname;  // required, no spaces or control characters
    std::string user;      // default: the nickname
    std::string realName;  // default: the nickname
    std::string host;      // required
    int port = 6667;       // 0..65535
    bool tls = false;
    std::optional<std::string> password;  // server password (PASS)

    // TLS trust: empty means the system's store (or OpenSSL's SSL_CERT_FILE).
    std::string caFile;

    // Reconnection after a lost or failed connection: the delay starts at
    // reconnectDelay and doubles up to maxReconnectDelay.
    bool reconnect = true;
    std::chrono::milliseconds reconnectDelay{1000};
    std::chrono::milliseconds maxReconnectDelay{60000};

    // Outgoing pacing: a burst of sendBurst lines, then one per sendInterval.
    int sendBurst = 4;
    std::chrono::milliseconds sendInterval{1000};

    // A PING goes out after this long without input; the link fails when the
    // server then stays silent for pingTimeout.
    std::chrono::milliseconds idlePing{120000};
    std::chrono::milliseconds pingTimeout{60000};
    std::chrono::milliseconds connectTimeout{30000};
    // From the open connection to 001; past it the connection fails.
    std::chrono::milliseconds registrationTimeout{kRegistrationTimeLimit};

    std::string defaultQuitMessage = "Leaving";
    std::string ctcpVersion = "wrenlow-irc";  // answer to CTCP VERSION; empty: no answer

    // Unsent lines kept while disconnected or before registration; beyond this
    // sending fails instead of growing without bound.
    std::size_t maxQueuedLines = 4096;
    // Replies to other users' CTCP queries that may wait at once; further
    // queries go unanswered until these have left, so a flood of queries can
    // neither fill the queue nor delay the client's own lines.
    std::size_t maxWaitingCtcpReplies = 3;
};

}  // namespace wrenlow::irc
