/*
 * Checks migrateConfigIfNeeded, which turns an old single-bot object, in place, into a master
 * object with one entry under "bots". An object with a "nickname" and no "bots" counts as old;
 * anything else passes through unchanged. The nickname as text becomes the bot's key, the keys in
 * masterKeys stay at the top, and the rest moves into the bot. A failed conversion throws and
 * leaves the object as it was.
 */
#include "shell/LegacySettings.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using json::Value;

TEST(LegacySettingsTest, CurrentLayoutIsReturnedUntouched) {
    // The third text has a nickname but also "bots", and the fourth has bot settings but no
    // nickname, so neither counts as old.
    for (const char* text : {R"({})", R"({"openAiKey": "sk"})", R"({"bots": {}, "nickname": "ada", "x": 1})",
                             R"({"server": "irc.example.net", "channels": ["#a"]})"}) {
        SCOPED_TRACE(text);
        Value settings = Value::parse(text);
        Value& result = LegacySettings::migrateConfigIfNeeded(settings);
        // The result is a reference to the argument itself, not a copy.
        EXPECT_EQ(&result, &settings);
        EXPECT_EQ(settings, Value::parse(text));
    }
}

TEST(LegacySettingsTest, SingleBotObjectBecomesMasterWithOneBot) {
    // Channel names are matched with their case, so "#B" is a channel of its own and does not get
    // the key of "#b". The key for "#gone" has no channel and is dropped.
    Value settings = Value::parse(R"({
        "nickname": "ada", "server": "irc.example.net", "openAiKey": "sk-1",
        "channels": ["#a", "#b", "#B"], "channelKeys": {"#b": "secret", "#gone": "x"}
    })");
    LegacySettings::migrateConfigIfNeeded(settings);
    EXPECT_EQ(settings, Value::parse(R"({
        "openAiKey": "sk-1",
        "bots": {"ada": {
            "nickname": "ada", "server": "irc.example.net",
            "channels": {"#a": {"join": true}, "#b": {"join": true, "key": "secret"}, "#B": {"join": true}}
        }}
    })"));
}

TEST(LegacySettingsTest, MasterKeysStayEverythingElseMoves) {
    Value settings = Value::parse(R"({
        "nickname": "ada", "openAiKey": "k", "logPath": "/l", "apiServer": true, "apiPort": 1, "apiPassword": "p",
        "responsesApiUrl": "r", "completionsApiUrl": "c", "modelsApiUrl": "m", "headless": true, "guiMode": false,
        "debug": true, "model": "gpt-4o", "systemPreamble": "Be kind"
    })");
    LegacySettings::migrateConfigIfNeeded(settings);
    // Eleven keys of the input stay, and "bots" makes twelve.
    EXPECT_EQ(settings.size(), 12u);
    for (std::string_view key : LegacySettings::masterKeys) EXPECT_TRUE(settings.has(key)) << key;
    EXPECT_EQ(settings.get("bots"), Value::parse(R"({"ada": {"nickname": "ada", "model": "gpt-4o",
                                                    "systemPreamble": "Be kind"}})"));
}

TEST(LegacySettingsTest, ChannelsThatAreNoListMoveUnchanged) {
    // Only an array is converted. In any other form "channelKeys" is not folded in either, but
    // moves along beside the channels.
    for (const char* channels : {R"({"#a": {"join": false}})", R"("#a,#b")"}) {
        SCOPED_TRACE(channels);
        Value settings = Value::parse(std::string(R"({"nickname": "ada", "channelKeys": {"#a": "k"}, "channels": )") +
                                      channels + "}");
        LegacySettings::migrateConfigIfNeeded(settings);
        const Value& bot = settings.get("bots").get("ada");
        EXPECT_EQ(bot.get("channels"), Value::parse(channels));
        EXPECT_EQ(bot.get("channelKeys"), Value::parse(R"({"#a": "k"})"));
    }
}

TEST(LegacySettingsTest, IdentifierAndKeysAsText) {
    // The number 42 becomes the key "42", while the nickname inside the bot stays a number.
    // Channel keys do become text: 7 turns into "7".
    Value settings = Value::parse(R"({"nickname": 42, "channels": ["#n", "#k"], "channelKeys": {"#n": null, "#k": 7}})");
    LegacySettings::migrateConfigIfNeeded(settings);
    const Value& bot = settings.get("bots").get("42");
    EXPECT_EQ(bot.get("nickname"), Value(42));
    EXPECT_EQ(bot.get("channels"), Value::parse(R"({"#n": {"join": true, "key": ""}, "#k": {"join": true, "key": "7"}})"));

    Value nullNick = Value::parse(R"({"nickname": null})");
    // A nickname that is present marks the old layout even when its value is null.
    LegacySettings::migrateConfigIfNeeded(nullNick);
    EXPECT_TRUE(nullNick.get("bots").has(""));
}

TEST(LegacySettingsTest, RefusedConversionLeavesObjectAsItWas) {
    // In the first text the bad entry follows a good channel and a master key, so moving things
    // before checking them all would leave a changed object behind.
    for (const char* text : {R"({"nickname": "ada", "openAiKey": "k", "channels": ["#a", 1]})",
                             R"({"nickname": "ada", "channels": [null]})",
                             R"({"nickname": "ada", "channels": ["#a"], "channelKeys": ["#a"]})"}) {
        SCOPED_TRACE(text);
        Value settings = Value::parse(text);
        EXPECT_THROW(LegacySettings::migrateConfigIfNeeded(settings), json::JsonError);
        EXPECT_EQ(settings, Value::parse(text));
    }
}

}  // namespace
}  // namespace wrenlow
