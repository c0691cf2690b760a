#pragma once

#include "bot/Wrenlow.h"
#include "json/Value.h"
#include "model/ChatGPT.h"
#include "model/ToolUrls.h"
#include "shell/BotEditorOptions.h"
#include "shell/WrenlowMain.h"

#include <stdexcept>
#include <string>

namespace wrenlow {

// The bot operations the web interface calls, in one place. Operations the bot
// offers are called directly; a few the bot is still growing are reached
// through requires-clauses, so the web interface picks them up as soon as the
// bot has them and fails them cleanly until then (the HTTP API answers such a
// failure like any other unexpected one). Every call may block and runs on the
// web server's worker threads.
class BotOperations {
public:
    // Raised for an operation the bot does not offer yet.
    class Unavailable : public std::logic_error {
    public:
        explicit Unavailable(const std::string& operation)
            : std::logic_error("The bot cannot " + operation + " yet") {}
    };

    template <typename Bot = Wrenlow>
    static void sendPrivateMessage(Bot& bot, const std::string& target, const std::string& text) {
        if constexpr (requires { bot.sendPrivateMessage(target, text); }) bot.sendPrivateMessage(target, text);
        else throw Unavailable("send messages");
    }

    template <typename Bot = Wrenlow>
    static void sendNotice(Bot& bot, const std::string& target, const std::string& text) {
        if constexpr (requires { bot.sendNotice(target, text); }) bot.sendNotice(target, text);
        else throw Unavailable("send notices");
    }

    template <typename Bot = Wrenlow>
    static void joinChannel(Bot& bot, const std::string& channel) {
        if constexpr (requires { bot.joinChannel(channel); }) bot.joinChannel(channel);
        else throw Unavailable("join channels");
    }

    template <typename Bot = Wrenlow>
    static void joinChannel(Bot& bot, const std::string& channel, const std::string& key) {
        if constexpr (requires { bot.joinChannel(channel, key); }) bot.joinChannel(channel, key);
        else throw Unavailable("join channels with a key");
    }

    template <typename Bot = Wrenlow>
    static void partChannel(Bot& bot, const std::string& channel) {
        if constexpr (requires { bot.partChannel(channel); }) bot.partChannel(channel);
        else throw Unavailable("leave channels");
    }

    template <typename Bot = Wrenlow>
    static void setPreamble(Bot& bot, const std::string& preamble) {
        if constexpr (requires { bot.setPreamble(preamble); }) bot.setPreamble(preamble);
        else throw Unavailable("change its preamble");
    }

    template <typename Bot = Wrenlow>
    static void setModel(Bot& bot, const std::string& model) {
        if constexpr (requires { bot.setModel(model); }) bot.setModel(model);
        else throw Unavailable("change its model");
    }

    template <typename Bot = Wrenlow>
    static json::Value getChannelView(Bot& bot, const std::string* channel) {
        if constexpr (requires { json::Value(bot.getChannelView(channel)); }) {
            return bot.getChannelView(channel);
        } else if constexpr (requires { json::Value(bot.getChannelView(std::string())); }) {
            // The bot's own check refuses an absent name like an empty one.
            return bot.getChannelView(channel ? *channel : std::string());
        } else {
            throw Unavailable("show a channel");
        }
    }

    template <typename Bot = Wrenlow>
    static json::Value listNotes(Bot& bot) {
        if constexpr (requires { json::Value(bot.listNotes()); }) return bot.listNotes();
        else throw Unavailable("list notes");
    }

    template <typename Bot = Wrenlow>
    static std::string readNote(Bot& bot, const std::string& name) {
        if constexpr (requires { std::string(bot.readNote(name)); }) return bot.readNote(name);
        else throw Unavailable("read notes");
    }

    // The editor view of the bot's live settings (secrets masked).
    static json::Value getEditorOptions(const Wrenlow& bot) {
        return BotEditorOptions::view(bot.getBotOptions()->snapshot(), bot.getBotId());
    }

    // The model list at the bot's models address; [] on any failure.
    static json::Value getAvailableModels(const Wrenlow& bot) {
        if (!WrenlowMain::chatGPT) return json::Value::array();
        return WrenlowMain::chatGPT->listModels(bot.getBotOptions()->snapshot());
    }

    // The bot's normalised "toolUrls".
    static json::Value getToolUrls(const Wrenlow& bot) {
        const json::Value stored = bot.getBotOptions()->get("toolUrls");
        return ToolUrls::normalizeToolUrls(stored);
    }
};

}  // namespace wrenlow
