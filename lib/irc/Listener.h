#pragma once
// A set of typed handlers; override the ones you need. Calls come on the
// client's event thread, one event after another.

#include "irc/Events.h"

namespace wrenlow::irc {

class Client;

class Listener {
public:
    virtual ~Listener() = default;
    virtual void onConnectionEstablished(Client&, const ConnectionEstablished&) {}
    virtual void onRegistrationComplete(Client&, const RegistrationComplete&) {}
    // A ConnectionEnded is delivered first as closed or failed, then as ended.
    virtual void onConnectionClosed(Client&, const ConnectionEnded&) {}
    virtual void onConnectionFailed(Client&, const ConnectionEnded&) {}
    virtual void onConnectionEnded(Client&, const ConnectionEnded&) {}
    virtual void onChannelMessage(Client&, const ChannelMessage&) {}
    virtual void onPrivateMessage(Client&, const PrivateMessage&) {}
    virtual void onNotice(Client&, const Notice&) {}
    virtual void onCtcp(Client&, const Ctcp&) {}
    virtual void onJoin(Client&, const Join&) {}
    virtual void onPart(Client&, const Part&) {}
    virtual void onKick(Client&, const Kick&) {}
    virtual void onQuit(Client&, const Quit&) {}
    virtual void onNickChange(Client&, const NickChange&) {}
    virtual void onInvite(Client&, const Invite&) {}
    virtual void onNamesUpdated(Client&, const NamesUpdated&) {}
    virtual void onTopic(Client&, const Topic&) {}
    virtual void onModeChanged(Client&, const ModeChanged&) {}
    virtual void onNumeric(Client&, const Numeric&) {}

    // Calls the matching handler(s) above.
    void dispatch(Client& client, const Event& event);
};

}  // namespace wrenlow::irc
