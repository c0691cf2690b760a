#pragma once
// The events a Client delivers, in order, on its event thread.

#include "irc/Message.h"
#include "irc/ModeParser.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wrenlow::irc {

// The socket is open (and TLS set up); registration is under way. Lines sent
// from here on are held until the server accepts the registration.
struct ConnectionEstablished {
    std::string host;
    int port = 0;
};

// 001 arrived: the server accepted the registration under `nickname`.
struct RegistrationComplete {
    std::string nickname;
};

// Every end of a connection. Closed: shut down, or the server/peer closed it
// cleanly. Failed: the connect attempt failed, or the link broke.
struct ConnectionEnded {
    enum class Kind { Closed, Failed };
    Kind kind = Kind::Closed;
    std::string reason;  // the failure's text, the server's ERROR text, or the quit reason
    bool willReconnect = false;
    bool failed() const { return kind == Kind::Failed; }
};

// :alice!u@h PRIVMSG #chan :text
struct ChannelMessage {
    std::string channel;
    Source sender;
    std::string text;
    std::string statusPrefix;  // "@" for "PRIVMSG @#chan", otherwise empty
};

// :alice!u@h PRIVMSG me :text
struct PrivateMessage {
    Source sender;
    std::string target;  // our nickname as the server wrote it
    std::string text;
};

// :alice!u@h NOTICE <target> :text (also server notices, with a server source)
struct Notice {
    Source sender;
    std::string target;
    std::string text;
    bool toChannel = false;
};

// :alice!u@h PRIVMSG <target> :\x01ACTION waves\x01 (never also a message)
struct Ctcp {
    Source sender;
    std::string target;
    std::string command;  // upper case, e.g. "ACTION", "VERSION"
    std::string text;     // what follows the command, may be empty
    bool reply = false;   // came as a NOTICE
    bool toChannel = false;
};

// :alice!u@h JOIN #chan
struct Join {
    std::string channel;
    Source user;
    bool self = false;
};

// :alice!u@h PART #chan :reason
struct Part {
    std::string channel;
    Source user;
    std::string reason;
    bool self = false;
};

// :op!u@h KICK #chan alice :reason
struct Kick {
    std::string channel;
    Source by;
    std::string nick;
    std::string reason;
    bool self = false;  // we were kicked
};

// :alice!u@h QUIT :reason
struct Quit {
    Source user;
    std::string reason;
    std::vector<std::string> channels;  // the tracked channels the user was in
};

// :alice!u@h NICK alice2
struct NickChange {
    Source user;  // the old nickname
    std::string newNick;
    bool self = false;
};

// :op!u@h INVITE me #chan
struct Invite {
    Source by;
    std::string nick;  // whom the invitation names
    std::string channel;
};

// A channel's member list was (re)received in full (366 after 353s).
struct NamesUpdated {
    std::string channel;
};

// 332 on join (changed == false) or :alice!u@h TOPIC #chan :text (changed == true).
struct Topic {
    std::string channel;
    std::optional<std::string> topic;  // absent when cleared
    std::optional<Source> by;
    bool changed = false;
};

// :op!u@h MODE #chan +o alice, or MODE me +i (channel == false: our user modes).
struct ModeChanged {
    std::string target;
    std::optional<Source> by;
    std::vector<ModeChange> changes;
    bool channel = false;
};

// Any numeric reply, including the ones the client handles itself.
struct Numeric {
    int code = 0;
    std::vector<std::string> params;  // params[0] is usually our nickname
    std::optional<Source> source;
};

using Event = std::variant<ConnectionEstablished, RegistrationComplete, ConnectionEnded, ChannelMessage,
                           PrivateMessage, Notice, Ctcp, Join, Part, Kick, Quit, NickChange, Invite,
                           NamesUpdated, Topic, ModeChanged, Numeric>;

}  // namespace wrenlow::irc
