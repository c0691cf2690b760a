#include "shell/LegacySettings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace wrenlow {

namespace {

// A value as the text an older file meant by it: null is "", a text itself,
// anything else its JSON form (42, true).
std::string asText(const json::Value& value) {
    if (value.isNull()) return {};
    if (value.isString()) return value.asString();
    return value.dump();
}

// Old channels: ["#a", "#b"] with "channelKeys": {"#b": "secret"}.
// New channels: {"#a": {"join": true}, "#b": {"join": true, "key": "secret"}}.
void convertChannels(json::Value& bot) {
    const json::Value* channels = bot.find("channels");
    if (channels == nullptr || !channels->isArray()) return;
    json::Value keys = json::Value::object();
    if (bot.has("channelKeys")) {
        keys = json::Value(bot.getObject("channelKeys"));
        bot.remove("channelKeys");
    }
    json::Value converted = json::Value::object();
    for (const json::Value& name : bot.get("channels").asArray()) {
        json::Value entry = json::Value::object();
        entry.put("join", true);
        if (const json::Value* key = keys.find(name.asString())) entry.put("key", asText(*key));
        converted.put(name.asString(), std::move(entry));
    }
    bot.put("channels", std::move(converted));
}

}  // namespace

bool LegacySettings::isMasterKey(std::string_view key) {
    return std::find(masterKeys.begin(), masterKeys.end(), key) != masterKeys.end();
}

json::Value& LegacySettings::migrateConfigIfNeeded(json::Value& settings) {
    if (!settings.isObject() || settings.has("bots") || !settings.has("nickname")) return settings;

    // Everything that can fail works on a copy, so a refused conversion leaves
    // the caller's object as it was.
    json::Value bot = settings;
    for (std::string_view key : masterKeys) bot.remove(key);
    convertChannels(bot);
    std::string botId = asText(bot.get("nickname"));

    std::vector<std::string> keys;
    for (const json::Member& member : settings.asObject()) keys.push_back(member.key);
    for (const std::string& key : keys)
        if (!isMasterKey(key)) settings.remove(key);
    json::Value bots = json::Value::object();
    bots.put(std::move(botId), std::move(bot));
    settings.put("bots", std::move(bots));
    return settings;
}

}  // namespace wrenlow
