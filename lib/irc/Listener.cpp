/*
 * Turns the event variant into a call of the matching virtual method. The visitor is built from
 * one lambda per event type, and each passes the client and the event through by reference. A
 * connection's end is the one event that leads to two calls.
 */
#include "irc/Listener.h"

namespace wrenlow::irc {
namespace {

// Inherits the call operator of each lambda, so overload resolution picks the one for the event's
// type. An alternative without a lambda fails to compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

void Listener::dispatch(Client& c, const Event& event) {
    std::visit(Overload{
                   [&](const ConnectionEstablished& e) { onConnectionEstablished(c, e); },
                   [&](const RegistrationComplete& e) { onRegistrationComplete(c, e); },
                   [&](const ConnectionEnded& e) {
                       if (e.failed())
                           onConnectionFailed(c, e);
                       else
                           onConnectionClosed(c, e);
                       // Runs after either branch, so cleanup common to both outcomes can go in
                       // this one handler.
                       onConnectionEnded(c, e);
                   },
                   [&](const ChannelMessage& e) { onChannelMessage(c, e); },
                   [&](const PrivateMessage& e) { onPrivateMessage(c, e); },
                   [&](const Notice& e) { onNotice(c, e); },
                   [&](const Ctcp& e) { onCtcp(c, e); },
                   [&](const Join& e) { onJoin(c, e); },
                   [&](const Part& e) { onPart(c, e); },
                   [&](const Kick& e) { onKick(c, e); },
                   [&](const Quit& e) { onQuit(c, e); },
                   [&](const NickChange& e) { onNickChange(c, e); },
                   [&](const Invite& e) { onInvite(c, e); },
                   [&](const NamesUpdated& e) { onNamesUpdated(c, e); },
                   [&](const Topic& e) { onTopic(c, e); },
                   [&](const ModeChanged& e) { onModeChanged(c, e); },
                   [&](const Numeric& e) { onNumeric(c, e); },
               },
               event);
}

}  // namespace wrenlow::irc
