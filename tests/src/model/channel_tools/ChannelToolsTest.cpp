// The channel and mode tools' argument rules and their refusals when the bot
// has no connection.
#include "model/GPTTools.h"
#include "shell/Errors.h"
#include "src/bot/BotTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

// Each row is checked on its own: an accepted value must come back unchanged, a refused one must
// raise UserError with the exact message.
TEST(ChannelToolsArguments, ModeArgumentIsOneIrcWord) {
    // The no-break spaces (U+00A0, U+2007, U+202F) are no separators; the other
    // Unicode spaces are.
    struct Case {
        json::Value value;
        bool accepted;
    };
    // In an IRC line a leading colon starts the trailing parameter, so ':x' is refused while 'x:'
    // passes. Numbers, booleans, null and arrays are refused rather than turned into text. The
    // \x1c literal is written in two pieces because a hex escape takes every hex digit that
    // follows and would swallow the b. The NUL case gives its length, 3, since a plain literal
    // would end at the NUL and arrive as an acceptable 'a'.
    const Case cases[] = {
        {"+kl", true},
        {"caf\u00e9", true},
        {"a\u00a0b", true},
        {"a\u2007b", true},
        {"a\u202fb", true},
        {"", false},
        {":x", false},
        {"x:", true},
        {"a b", false},
        {"a\tb", false},
        {"a\u2003b", false},
        {"a\u2028b", false},
        {"a\u3000b", false},
        {"a\x1c" "b", false},
        {"a\x7f", false},
        {"a\u0085b", false},
        {"a\u009fb", false},
        {std::string("a\0b", 3), false},
        {25, false},
        {true, false},
        {json::Value(), false},
        {json::Value(json::Array{"x"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        json::Value arguments{{"modes", c.value}};
        if (c.accepted) {
            EXPECT_EQ(GPTTools::modeArgument(arguments, "modes"), c.value.asString());
        } else {
            try {
                GPTTools::modeArgument(arguments, "modes");
                // Reached when nothing was thrown; without it a wrongly accepted value would pass
                // unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const UserError& refused) {
                EXPECT_STREQ(refused.what(), "'modes' must be a single nonempty IRC argument");
            }
        }
    }
    EXPECT_THROW(GPTTools::modeArgument(json::Value::object(), "nickname"), UserError);
}

TEST(ChannelToolsArguments, MatchLooksAtNameAndTopicIgnoringCase) {
    json::Value chatter = GPTTools::channelEntry("#Chatter", 4, "");
    json::Value general = GPTTools::channelEntry("#lobby", 2, "general CHAT here");
    json::Value other = GPTTools::channelEntry("#tea", 1, "biscuits");
    // An empty search text matches every entry, which is how a listing without a filter keeps them
    // all.
    for (const json::Value* entry : {&chatter, &general, &other}) EXPECT_TRUE(GPTTools::matches(*entry, ""));
    EXPECT_TRUE(GPTTools::matches(chatter, "Chat"));
    EXPECT_TRUE(GPTTools::matches(general, "Chat"));
    EXPECT_FALSE(GPTTools::matches(other, "Chat"));
    // Case is ignored beyond ASCII too: the accented letters differ in case between name and
    // search text, and an ASCII-only comparison would miss them.
    EXPECT_TRUE(GPTTools::matches(GPTTools::channelEntry("#\u00c9t\u00e9", 1, ""), "\u00e9T\u00c9"));
    EXPECT_EQ(chatter.dump(), R"({"channel":"#Chatter","users":4,"topic":""})");
}

// The bot is created but not started, so calls whose arguments pass end at the connection check.
TEST(ChannelToolsArguments, ToolsOfABotWithoutConnectionSayWhy) {
    ScratchFolder logs;
    auto host = std::make_shared<TestBotHost>(logs.path());
    auto bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(json::Value{{"nickname", "wren"}}), host);
    struct Case {
        std::string target, tool, arguments, result;
    };
    // The expected texts fix the order of the checks: '&bob' is reported as an invalid nickname
    // although there is no connection either. In '#lobby' get_names falls back to the
    // conversation's channel, while in a talk with alice the channel must be given, and blanks
    // count as missing.
    const Case cases[] = {
        {"#lobby", "get_names", "{}", "error: bot is not connected"},
        {"alice", "get_names", "{}", "error: missing required argument 'channel'"},
        {"alice", "get_names", R"({"channel":"  "})", "error: missing required argument 'channel'"},
        {"alice", "list_channels", "{}", "error: bot is not connected"},
        {"alice", "list_channels", R"({"scope":"server"})", "error: bot is not connected"},
        {"#lobby", "invite_user", R"({"nickname":"bob"})", "error: bot is not connected"},
        {"#lobby", "invite_user", R"({"nickname":"&bob"})", "error: invalid nickname '&bob'"},
        {"#lobby", "invite_user", "{}", "error: missing required argument 'nickname'"},
        {"#lobby", "set_channel_mode", R"({"modes":"+m"})", "error: bot is not connected"},
        {"#lobby", "set_user_mode", R"({"nickname":"bob","modes":"+v"})", "error: bot is not connected"},
        {"alice", "set_channel_mode", R"({"modes":"+m"})", "error: tool 'set_channel_mode' is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments);
        EXPECT_EQ(GPTTools(bot, c.target).execute(c.tool, c.arguments), c.result);
    }
    host->joinNotifications();
}

}  // namespace
}  // namespace wrenlow::test
