#include "web/APIWebServer.h"

#include "bot/Wrenlow.h"
#include "model/UsageTracker.h"
#include "shell/Backlog.h"
#include "shell/Errors.h"
#include "shell/WrenlowMain.h"
#include "web/BotOperations.h"
#include "web/EventHub.h"
#include "web/HttpAcceptor.h"
#include "web/PasswordCheck.h"
#include "web/WebSocketSession.h"

#include <boost/asio/post.hpp>

#include <iostream>

namespace wrenlow {

namespace asio = boost::asio;

namespace {

constexpr int defaultApiPort = 6553;

// Guards latestServer, which constructors, destructors and instance() may touch from different
// threads.
std::mutex instanceMutex;
// Not an owner: it points at the most recently constructed server. A new server takes it over
// while its predecessor may still be closing.
APIWebServer* latestServer = nullptr;

json::Value action(const char* name) { return json::Value{{"action", name}}; }

}  // namespace

// The port is read once, here; changing the setting afterwards does not alter the port of an
// object already built.
APIWebServer::APIWebServer()
    : APIWebServer(WrenlowMain::settings ? WrenlowMain::settings->optInt("apiPort", defaultApiPort)
                                         : defaultApiPort) {}

APIWebServer::APIWebServer(int port) : port_(port), hub_(std::make_shared<EventHub>()) {
    // Registration happens before a shared_ptr owns the object, so instance() returns null from
    // this point until that ownership is established.
    std::lock_guard lock(instanceMutex);
    latestServer = this;
}

APIWebServer::~APIWebServer() {
    // Stops and waits before taking instanceMutex, so callers of instance() are not held up by the
    // wait.
    setState(false);
    std::lock_guard lock(instanceMutex);
    // Clears the pointer only if it is still this object's. When server B was built before server
    // A is destroyed, A leaves B registered.
    if (latestServer == this) latestServer = nullptr;
}

std::shared_ptr<APIWebServer> APIWebServer::instance() {
    std::lock_guard lock(instanceMutex);
    // The raw pointer can be used here because a destructor must take the same mutex before its
    // object goes away. If the last owner has already let go, the weak pointer is expired and the
    // result is null.
    return latestServer ? latestServer->weak_from_this().lock() : nullptr;
}

// ---- start and stop ----

void APIWebServer::setState(bool running) {
    if (!running) {
        close();
        awaitClosed();
        return;
    }
    std::lock_guard lock(mutex_);
    if (listener_) return;
    try {
        if (port_ < 1 || port_ > 65535) throw IoError("Invalid API port " + std::to_string(port_));
        if (weak_from_this().expired()) throw std::logic_error("The control server must be held by a shared_ptr");
        auto listener = std::make_shared<HttpAcceptor>(weak_from_this());
        try {
            listener->bind(port_);
        } catch (const boost::system::system_error&) {
            std::throw_with_nested(IoError("Failed to bind to port " + std::to_string(port_) + " on every interface"));
        }
        listener->start();
        eventStrand_ = asio::make_strand(listener->workers());
        eventBacklog_ = std::make_shared<StrandBacklog>();
        listener_ = std::move(listener);
    } catch (const std::exception& failure) {
        std::cerr << exceptionReport(failure) << std::endl;
    }
}

void APIWebServer::close() {
    std::shared_ptr<HttpAcceptor> stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = std::move(listener_);
        if (stopping) closing_ = stopping;
        eventStrand_.reset();
        eventBacklog_.reset();
    }
    // Outside the lock: closing waits a little for the listening socket.
    if (stopping) stopping->close();
}

void APIWebServer::awaitClosed() {
    std::shared_ptr<HttpAcceptor> closing;
    {
        std::lock_guard lock(mutex_);
        // A weak reference: if the acceptor is already gone there is nothing to wait for. The wait
        // itself runs without mutex_, so threads that need that lock can proceed.
        closing = closing_.lock();
    }
    if (closing) closing->awaitThreads();
}

bool APIWebServer::isRunning() const {
    std::lock_guard lock(mutex_);
    return listener_ != nullptr;
}

std::size_t APIWebServer::connectionCount() const { return hub_->size(); }

// ---- bot events ----

json::Value APIWebServer::botEvent(const char* name, const std::shared_ptr<Wrenlow>& bot, bool withPreamble) {
    // With a preamble the result looks like {"action": "botAdded", "id": "x", "stats": {...},
    // "preamble": "..."}.
    json::Value event = action(name);
    event.put("id", bot->getBotId());
    event.put("stats", bot->toJSONObject());
    if (withPreamble) event.put("preamble", bot->getPreamble());
    return event;
}

json::Value APIWebServer::usageTotalsEvent() {
    json::Value event = action("usageTotals");
    event.put("usage", WrenlowMain::usageTracker ? WrenlowMain::usageTracker->totals() : json::Value::object());
    return event;
}

struct APIWebServer::StrandBacklog {
    std::mutex mutex;
    Backlog waiting{eventBacklogLimit};
};

// Every bot event is sent on the server's event strand: a fan-out to many
// connections is no work for the notification thread, which every other
// observer waits behind. One strand keeps the events in the order they
// happened.
void APIWebServer::onEventStrand(std::function<void(APIWebServer&)> work, WhenBehind whenBehind, const void* key) {
    // The listener is held until the post is done: its worker pool owns the strand.
    std::shared_ptr<HttpAcceptor> running;
    std::optional<EventStrand> strand;
    std::shared_ptr<StrandBacklog> backlog;
    {
        std::lock_guard lock(mutex_);
        running = listener_;
        strand = eventStrand_;
        backlog = eventBacklog_;
    }
    if (!running || !strand || !backlog) return;  // stopped: there is no connection to tell
    if (whenBehind != WhenBehind::Coalesce) key = nullptr;
    {
        std::lock_guard lock(backlog->mutex);
        if (!backlog->waiting.admit(whenBehind, key)) return;
    }
    asio::post(*strand, [server = weak_from_this(), work = std::move(work), backlog, key] {
        // Out of the count before it runs: what it reads now is current for
        // a statistics event posted from here on.
        {
            std::lock_guard lock(backlog->mutex);
            backlog->waiting.leave(key);
        }
        if (std::shared_ptr<APIWebServer> self = server.lock()) work(*self);
    });
}

// The event is built now, on the notification thread: it announces the bot as
// it was when the change happened, and a bot removed before the strand's turn
// comes must still have been added for the clients, or they would see its
// "botRemoved" alone. These events are rare; statistics are not (below).
void APIWebServer::broadcastBotEvent(const char* name, const std::shared_ptr<Wrenlow>& bot, bool withPreamble) {
    if (!hub_->anySignedIn()) return;
    onEventStrand([event = botEvent(name, bot, withPreamble)](APIWebServer& server) {
        server.broadcastJSONObject(event);
    });
}

void APIWebServer::onBotAdded(const std::shared_ptr<Wrenlow>& bot) { broadcastBotEvent("botAdded", bot, true); }

void APIWebServer::onBotRemoved(const std::shared_ptr<Wrenlow>& bot) { broadcastBotEvent("botRemoved", bot, false); }

// Statistics come often and only matter while the bot lives: the summary is
// taken on the strand, and dropped for a bot that is gone by then.
void APIWebServer::onBotStats(const std::shared_ptr<Wrenlow>& bot) {
    if (!hub_->anySignedIn()) return;
    // Keyed by the bot's address. Should a bot end and another take its
    // address while the strand is behind, the newcomer's figures wait for its
    // next event.
    onEventStrand(
        [bot = std::weak_ptr<Wrenlow>(bot)](APIWebServer& server) {
            std::vector<json::Value> events;
            if (std::shared_ptr<Wrenlow> live = bot.lock()) events.push_back(botEvent("botStats", live, false));
            events.push_back(usageTotalsEvent());
            server.hub_->broadcast(events);
        },
        WhenBehind::Coalesce, bot.get());
}

void APIWebServer::onPreambleChange(const std::shared_ptr<Wrenlow>& bot) {
    broadcastBotEvent("botPreamble", bot, true);
}

void APIWebServer::onPrivateMessage(const std::shared_ptr<Wrenlow>& bot, const PrivateMessageEvent& event) {
    if (!hub_->anySignedIn()) return;
    json::Value message = action("privmsg");
    message.put("id", bot->getBotId());
    message.put("from", event.sender);
    message.put("message", event.text);
    onEventStrand(
        [botId = bot->getBotId(), message = std::move(message)](APIWebServer& server) {
            server.broadcastJSONObjectToSubscribers(botId, message);
        },
        WhenBehind::Drop);
}

void APIWebServer::onChannelMessage(const std::shared_ptr<Wrenlow>& bot, const ChannelMessageEvent& event) {
    if (!hub_->anySignedIn()) return;
    json::Value message = action("channel");
    message.put("id", bot->getBotId());
    message.put("from", event.sender);
    message.put("channel", event.channel);
    message.put("message", event.text);
    onEventStrand(
        [botId = bot->getBotId(), message = std::move(message)](APIWebServer& server) {
            server.broadcastJSONObjectToSubscribers(botId, message);
        },
        WhenBehind::Drop);
}

void APIWebServer::broadcastJSONObject(const json::Value& event) { hub_->broadcast(event); }

void APIWebServer::broadcastJSONObjectToSubscribers(const std::string& botId, const json::Value& event) {
    hub_->broadcastToSubscribers(botId, event);
}

// ---- the event WebSocket ----

void APIWebServer::onConnect(const std::shared_ptr<WebSocketSession>& connection) { hub_->add(connection); }

void APIWebServer::onClose(const WebSocketSession& connection) { hub_->remove(connection); }

void APIWebServer::onText(const std::shared_ptr<WebSocketSession>& connection, const std::string& text) {
    json::Value message;
    try {
        message = json::Value::parse(text);
    } catch (const JsonError&) {
        return;  // not JSON: dropped without reply
    }
    // Valid JSON that is not an object, such as [1] or "ping", is dropped without a reply too.
    if (!message.isObject()) return;
    handleWebSocketEvent(message, connection);
}

void APIWebServer::handleWebSocketEvent(const json::Value& message,
                                        const std::shared_ptr<WebSocketSession>& connection) {
    bool signedIn = false;
    if (!hub_->updateState(*connection, [&](json::Value& state) { signedIn = state.optBoolean("auth", false); }))
        return;  // closed meanwhile
    const json::Value* commandValue = message.find("command");
    if (!commandValue) return;
    // A null command becomes "NOOP", which matches no command: a signed-in client gets no answer,
    // others get the refusal below. A message with no command at all was already ignored.
    const std::string command = commandValue->isNull() ? "NOOP" : message.optString("command", "");

    if (!signedIn) {
        // Authentication is handled only before sign-in. An "auth" without a password falls
        // through to the refusal.
        if (command == "auth" && message.has("password")) return signIn(message, connection);
        json::Value refusal = action("error");
        refusal.put("error", "You must first authenticate before issuing commands");
        EventHub::send(connection, refusal);
        return;
    }
    try {
        runCommand(command, message, connection);
    } catch (...) {
        // A failing command gets no reply and leaves the connection open.
    }
}

// {"command": "auth", "password": "..."}
void APIWebServer::signIn(const json::Value& message, const std::shared_ptr<WebSocketSession>& connection) {
    try {
        const std::string password = message.optString("password", "");
        if (!PasswordCheck::matches(PasswordCheck::masterPassword(), password)) {
            connection->recordSignIn(false);
            json::Value refusal = action("authFail");
            refusal.put("error", "Invalid Password!");
            EventHub::send(connection, refusal);
            return;
        }
        connection->recordSignIn(true);
        if (!hub_->signIn(*connection)) return;
        EventHub::send(connection, action("authOk"));
        shareBots(connection);
    } catch (const std::exception& failure) {
        json::Value refusal = action("authFail");
        refusal.put("error", exceptionMessage(failure));
        EventHub::send(connection, refusal);
    }
}

void APIWebServer::shareBots(const std::shared_ptr<WebSocketSession>& connection) {
    // Existing bots are sent in the same "botAdded" form as new ones, so a client can build its
    // list with one handler.
    EventHub::send(connection, usageTotalsEvent());
    for (const std::shared_ptr<Wrenlow>& bot : WrenlowMain::instance().getBots())
        EventHub::send(connection, botEvent("botAdded", bot, true));
}

void APIWebServer::runCommand(const std::string& command, const json::Value& message,
                              const std::shared_ptr<WebSocketSession>& connection) {
    // These two come before the id lookup because neither needs an existing bot.
    if (command == "ping") return EventHub::send(connection, action("pong"));
    if (command == "launch") return launch(message, connection);

    const json::Value* id = message.find("id");
    if (!id || id->isNull()) return;
    std::shared_ptr<Wrenlow> bot = WrenlowMain::instance().getBotbyIdentifier(message.optString("id", ""));
    if (!bot) return;

    // Points into message, or is null when the channel is missing or null, so it must not outlive
    // the message.
    const std::string* channel = message.has("channel") && !message.get("channel").isNull()
                                     ? &message.getString("channel")
                                     : nullptr;
    if (command == "shutdown") {
        bot->shutdown();
    } else if (command == "remove") {
        WrenlowMain::instance().removeBot(bot);
    } else if (command == "subscribe") {
        subscribe(bot, connection);
    } else if (command == "enable") {
        bot->setEnabled(true);
    } else if (command == "disable") {
        bot->setEnabled(false);
    } else if (command == "reconnect") {
        bot->connect();
    } else if (command == "join") {
        if (!channel) return;
        // A key that is present but empty still selects the overload with a key.
        if (message.has("key")) BotOperations::joinChannel(*bot, *channel, message.optString("key", ""));
        else BotOperations::joinChannel(*bot, *channel);
    } else if (command == "part") {
        if (channel) BotOperations::partChannel(*bot, *channel);
    } else if (command == "privmsg") {
        BotOperations::sendPrivateMessage(*bot, message.optString("to", ""), message.optString("message", ""));
    } else if (command == "notice") {
        BotOperations::sendNotice(*bot, message.optString("to", ""), message.optString("message", ""));
    } else if (command == "preamble") {
        // The presence check keeps a message that lacks the field from setting an empty preamble;
        // an explicit "" is passed on.
        if (message.has("preamble")) BotOperations::setPreamble(*bot, message.optString("preamble", ""));
    } else if (command == "model") {
        if (message.has("model")) BotOperations::setModel(*bot, message.optString("model", ""));
    }
}

// {"command": "subscribe", "id": "x"} -> {"action": "subscribed", "id": "x", "subscriptions": [...]}
void APIWebServer::subscribe(const std::shared_ptr<Wrenlow>& bot, const std::shared_ptr<WebSocketSession>& connection) {
    json::Value subscriptions;
    const bool open = hub_->updateState(*connection, [&](json::Value& state) {
        json::Value& list = state["subscriptions"];
        // The first subscription finds no list and starts one: subscribing to "x" and then "y"
        // yields ["x", "y"].
        if (!list.isArray()) list = json::Value::array();
        list.push(bot->getBotId());
        // Copied inside the update, so the reply shows the list as this change left it.
        subscriptions = list;
    });
    if (!open) return;
    json::Value reply = action("subscribed");
    reply.put("id", bot->getBotId());
    reply.put("subscriptions", std::move(subscriptions));
    EventHub::send(connection, reply);
}

// {"command": "launch", "id": "x", "botOptions": {...}}; only failures are answered.
void APIWebServer::launch(const json::Value& message, const std::shared_ptr<WebSocketSession>& connection) {
    if (!message.has("botOptions") || !message.has("id")) return;
    // Failures are caught here because handleWebSocketEvent would swallow them without a reply.
    try {
        message.getObject("botOptions");  // refuses options that are no object
        WrenlowMain::instance().launchBot(message.optString("id", ""), message.get("botOptions"));
    } catch (const std::exception& failure) {
        WrenlowMain::log(failure);
        json::Value reply = action("launch");
        reply.put("error", exceptionMessage(failure));
        EventHub::send(connection, reply);
    }
}

}  // namespace wrenlow
