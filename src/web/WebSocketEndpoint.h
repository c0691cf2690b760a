#pragma once

#include <memory>
#include <string>

namespace wrenlow {

class WebSocketSession;

// What an event WebSocket connection tells the control server: it opened, a
// text frame arrived, it closed. onText runs on a worker thread and may block;
// the session reads its next frame only after it returns, so one connection's
// commands run one after another in the order they were sent.
class WebSocketEndpoint {
public:
    virtual ~WebSocketEndpoint() = default;
    virtual void onConnect(const std::shared_ptr<WebSocketSession>& connection) = 0;
    virtual void onText(const std::shared_ptr<WebSocketSession>& connection, const std::string& text) = 0;
    virtual void onClose(const WebSocketSession& connection) = 0;
};

}  // namespace wrenlow
