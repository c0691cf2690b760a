#pragma once

#include "web/SignInThrottle.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace wrenlow {

// Waits on the connection's timer until its turn from the sign-in throttle has
// come, then calls ready(); cancelled() when the timer is cancelled (the
// connection is ending). The wait is measured again at least every
// SignInThrottle::recheckInterval. Runs on the connection's strand and holds no
// thread meanwhile; the handlers keep whatever they capture alive.
template <typename Ready, typename Cancelled>
void awaitSignInTurn(boost::asio::steady_timer& timer, std::chrono::steady_clock::time_point turn, Ready ready,
                     Cancelled cancelled) {
    const auto wait = SignInThrottle::instance().remaining(turn);
    if (wait <= std::chrono::steady_clock::duration::zero()) return ready();
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(wait, SignInThrottle::recheckInterval));
    timer.async_wait([&timer, turn, ready = std::move(ready),
                      cancelled = std::move(cancelled)](const boost::system::error_code& ec) mutable {
        if (ec) return cancelled();
        awaitSignInTurn(timer, turn, std::move(ready), std::move(cancelled));
    });
}

}  // namespace wrenlow
