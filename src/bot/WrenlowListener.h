#pragma once

#include <memory>
#include <string>

namespace wrenlow {

class Wrenlow;

// A line a bot saw in one of its channels.
struct ChannelMessageEvent {
    std::string sender;   // nickname
    std::string channel;  // channel name as the server sent it
    std::string text;
};

// A private line to a bot.
struct PrivateMessageEvent {
    std::string sender;  // nickname
    std::string text;
};

// Observer of bot events. Notifications arrive one at a time, in the order
// fired, on the process's one notification thread (other threads may call an
// observer too, so implementations stay thread-safe). Every later event waits
// for a callback, so one that has slow work to do hands it to a thread or
// executor of its own.
class WrenlowListener {
public:
    virtual ~WrenlowListener() = default;
    virtual void onBotAdded(const std::shared_ptr<Wrenlow>& bot) = 0;
    virtual void onBotRemoved(const std::shared_ptr<Wrenlow>& bot) = 0;
    virtual void onBotStats(const std::shared_ptr<Wrenlow>& bot) = 0;
    virtual void onPreambleChange(const std::shared_ptr<Wrenlow>& bot) = 0;
    virtual void onPrivateMessage(const std::shared_ptr<Wrenlow>& bot, const PrivateMessageEvent& event) = 0;
    virtual void onChannelMessage(const std::shared_ptr<Wrenlow>& bot, const ChannelMessageEvent& event) = 0;
};

}  // namespace wrenlow
