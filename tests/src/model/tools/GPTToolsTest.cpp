/*
 * Checks the tool layer between the language model and an IRC bot: which tools a conversation is
 * offered, how they are described, how a call is refused or fails, and what a sent message leaves
 * behind. Each test gets a bot of its own on a test host with a scratch log folder. Tests change
 * the shared settings object and then build a new GPTTools for a channel or a nickname, so one bot
 * is seen from several conversations. Results are read back as definition JSON, as reply text for
 * the model, or from the bot's log files.
 */
#include "bot/ChannelHistory.h"
#include "model/BuiltInTools.h"
#include "model/GPTTools.h"
#include "shell/Errors.h"
#include "shell/WrenlowMain.h"
#include "src/bot/BotTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Members are built from top to bottom and each needs those above it: the host takes the log
// folder, and the bot takes the settings and the host. Reordering them would hand an unbuilt
// object to a constructor.
class GPTToolsTest : public ::testing::Test {
protected:
    ScratchFolder logs;
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    SharedSettingsPtr settings = std::make_shared<SharedSettings>(json::Value{{"nickname", "wren"}});
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, host);

    // A destructor's body runs before the members are destroyed, so this join happens while the
    // bot, the settings and the scratch folder still exist.
    ~GPTToolsTest() override { host->joinNotifications(); }

    // Builds a new object for each call over the same bot, which lets a test change the settings
    // and ask again for any target.
    std::shared_ptr<GPTTools> tools(const std::string& target) { return std::make_shared<GPTTools>(bot, target); }

    // Keeps the order of the definitions, because the callers compare ordered lists and not sets.
    static std::vector<std::string> names(const json::Value& definitions) {
        std::vector<std::string> list;
        for (const json::Value& definition : definitions.asArray()) list.push_back(definition.getString("name"));
        return list;
    }
    // The folder name is the id given to Wrenlow::create above. The dispatch test also reads a log
    // that it has just deleted and counts on getting empty text for it.
    std::string botLog(const std::string& file) const { return readFile(logs.path() / "b1" / file); }
};

TEST_F(GPTToolsTest, EveryBuiltInToolHasItsDefinitionInTableOrder) {
    GPTTools channel(bot, "#lobby");
    for (std::string_view name : builtInToolNames) {
        SCOPED_TRACE(std::string(name));
        json::Value definition = channel.builtInDefinition(name);
        // The assertion ends the test here, since the checks below would say little about a value
        // that is not an object.
        ASSERT_TRUE(definition.isObject());
        EXPECT_EQ(definition.getString("type"), "function");
        EXPECT_EQ(definition.getString("name"), name);
        const json::Value& parameters = definition.get("parameters");
        EXPECT_EQ(parameters.getString("type"), "object");
        EXPECT_FALSE(parameters.getBoolean("additionalProperties"));
        // A name listed as required but not described in properties would ask the model for an
        // argument it was told nothing about.
        for (const json::Value& required : parameters.getArray("required"))
            EXPECT_TRUE(parameters.get("properties").has(required.asString()));
    }
    // Every built-in tool is offered, in the table's order.
    std::vector<std::string> offered(std::begin(builtInToolNames), std::end(builtInToolNames));
    // The settings hold no gptTools key in this test, so nothing is filtered out for a channel.
    EXPECT_THAT(names(channel.getToolDefinitions()), ElementsAreArray(offered));
    std::vector<std::string> inPrivate;
    // Filtering the full list keeps the table order, so the private list is expected to be the
    // channel list with gaps and not a list sorted in its own way.
    for (const std::string& name : offered)
        if (!GPTTools::isChannelOnly(name)) inPrivate.push_back(name);
    EXPECT_THAT(names(tools("alice")->getToolDefinitions()), ElementsAreArray(inPrivate));
}

TEST_F(GPTToolsTest, DefinitionsNameTheConversationTarget) {
    GPTTools channel(bot, "#lobby");
    // Comparing the whole dump pins the order of the keys as well as the wording; adding a
    // property or moving one makes this fail.
    EXPECT_EQ(channel.builtInDefinition("send_notice").dump(),
              R"({"type":"function","name":"send_notice","description":"Send an IRC NOTICE to a user or channel.",)"
              R"("parameters":{"type":"object","properties":{"target":{"type":"string","description":"Nickname or )"
              R"(channel to send the notice to. Defaults to the current conversation (#lobby)."},"message":{"type":)"
              R"("string","description":"Text of the notice"}},"required":["message"],"additionalProperties":false}})");
    EXPECT_EQ(channel.builtInDefinition("kick_user").getString("description"),
              "Kick a user from the current channel (#lobby). Requires the bot to have operator status. Only use for "
              "clear abuse or when an operator asks.");
    EXPECT_EQ(channel.builtInDefinition("get_names").get("parameters").get("properties").get("channel").getString(
                  "description"),
              "Channel to list users for (must be one the bot has joined). Defaults to the current channel (#lobby).");
    // With a nickname as the target there is no current channel, so the description ends without
    // the sentence about a default.
    EXPECT_EQ(tools("alice")->builtInDefinition("invite_user").get("parameters").get("properties").get("channel")
                  .getString("description"),
              "Channel to invite the user to (must be one the bot has joined).");
    json::Value listChannels = channel.builtInDefinition("list_channels").get("parameters").get("properties");
    EXPECT_EQ(listChannels.get("scope").get("enum"), json::Value(json::Array{"joined", "server"}));
    EXPECT_EQ(listChannels.get("limit").getString("type"), "integer");
    json::Value modes = channel.builtInDefinition("set_channel_mode").get("parameters").get("properties");
    EXPECT_EQ(modes.get("parameters").getString("type"), "array");
    EXPECT_EQ(modes.get("parameters").get("items").getString("type"), "string");
    // A tool without arguments still carries an empty properties object, not an absent or null
    // one.
    EXPECT_EQ(channel.builtInDefinition("list_notes").get("parameters").get("properties"), json::Value::object());
}

TEST_F(GPTToolsTest, GptToolsAndTheChannelRuleDecideWhatIsEnabled) {
    struct Case {
        json::Value gptTools;  // null: absent
        std::string target, tool;
        bool enabled;
    };
    // Two conditions must both hold. The setting must allow the tool: an absent or non-array value
    // allows it, an empty array allows none, and names are matched with their case, so
    // "Send_Notice" does not enable send_notice. The target must also suit the tool: kick_user is
    // refused for alice even when the array lists it, while "&local" counts as a channel just as
    // "#lobby" does.
    const Case cases[] = {
        {json::Value(), "#lobby", "kick_user", true},
        {json::Value(), "alice", "kick_user", false},
        {json::Value(), "alice", "set_user_mode", false},
        {json::Value(), "&local", "set_topic", true},
        {"not an array", "alice", "send_notice", true},
        {json::Value::array(), "#lobby", "send_notice", false},
        {json::Value::parse(R"(["send_notice","kick_user"])"), "alice", "send_notice", true},
        {json::Value::parse(R"(["send_notice","kick_user"])"), "alice", "kick_user", false},
        {json::Value::parse(R"(["send_notice","kick_user"])"), "#lobby", "kick_user", true},
        {json::Value::parse(R"(["Send_Notice"])"), "#lobby", "send_notice", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gptTools.dump() + " " + c.target + " " + c.tool);
        // A null case removes the key, so that it tests an absent setting and not a stored null.
        // It also clears what the case before it had put there.
        if (c.gptTools.isNull())
            settings->remove("gptTools");
        else
            settings->put("gptTools", c.gptTools);
        EXPECT_EQ(tools(c.target)->isToolEnabled(c.tool), c.enabled);
    }
    settings->put("gptTools", json::Value::parse(R"(["send_notice","kick_user"])"));
    EXPECT_THAT(names(tools("alice")->getToolDefinitions()), ElementsAre("send_notice"));
    // Dispatch applies the same rule as the listing, so a model that calls a tool it was not
    // offered gets a refusal as text.
    EXPECT_EQ(tools("alice")->execute("kick_user", "{}"), "error: tool 'kick_user' is not available");
    settings->put("gptTools", json::Value::array());
    EXPECT_EQ(tools("#lobby")->getToolDefinitions(), json::Value::array());
}

TEST_F(GPTToolsTest, InstructionsNameThePlaceAndMentionLogsOnlyWithLogTools) {
    std::string channel = tools("#lobby")->getInstructions();
    EXPECT_THAT(channel, StartsWith("You are wren, an IRC bot currently in the IRC channel #lobby. Your plain text "
                                    "reply is automatically sent to #lobby, so only use the messaging tools"));
    // The fragment runs across the end of one passage and the start of the next, which pins that
    // the log passage directly follows the one on token notes.
    EXPECT_THAT(channel, HasSubstr("which can be triggered by anyone. Your log directory holds channel logs"));
    EXPECT_THAT(channel, HasSubstr("the listing marks these \"private\": true)."));
    EXPECT_THAT(tools("alice")->getInstructions(),
                StartsWith("You are wren, an IRC bot currently in a private IRC conversation with alice. Your plain "
                           "text reply is automatically sent to alice, so"));

    // A single log tool in the setting is enough to bring the log passage in.
    settings->put("gptTools", json::Value::parse(R"(["read_log_file"])"));
    EXPECT_THAT(tools("#lobby")->getInstructions(), HasSubstr("Your log directory holds"));
    settings->put("gptTools", json::Value::parse(R"(["send_notice"])"));
    std::string without = tools("#lobby")->getInstructions();
    EXPECT_THAT(without, Not(HasSubstr("Your log directory")));
    // Matching the end of the text shows that nothing takes the place of the log passage when it
    // is left out.
    EXPECT_THAT(without, testing::EndsWith("Do not copy private conversations into token notes, which can be "
                                           "triggered by anyone."));
}

TEST_F(GPTToolsTest, DispatchRefusalsAndFailuresAreTextsForTheModel) {
    struct Case {
        // The result is compared as a prefix. The broken JSON case gives just "error: " and so
        // leaves the parser's own wording open.
        std::string target, name, arguments, result;
        bool logged;
    };
    // Two kinds of outcome share the "error: " form. Refusals, such as an unavailable tool or the
    // bot as its own target, are not logged; failures raised while a call is carried out are.
    // Empty or blank argument text acts like an object without members, so it ends in a missing
    // argument and not in a parse error. The calls with good arguments get as far as the
    // connection check, as the bot is not connected here.
    const Case cases[] = {
        {"#lobby", "url_weather_0", "{}", "error: tool 'url_weather_0' is not available", false},
        {"#lobby", "no_such_tool", "{}", "error: unknown tool 'no_such_tool'", false},
        {"alice", "set_topic", R"({"topic":"x"})", "error: tool 'set_topic' is not available", false},
        {"#lobby", "send_private_message", R"({"nickname":"#other","message":"hi"})",
         "error: send_private_message requires a nickname, not a channel", false},
        {"#lobby", "kick_user", R"({"nickname":"WREN"})", "error: the bot cannot kick itself", false},
        {"#lobby", "kick_user", R"({"nickname":"OpAlice"})",
         "error: OpAlice is a protected bot operator and cannot be kicked", false},
        {"#lobby", "send_notice", R"({"target":"Wren","message":"hi"})",
         "error: the bot cannot send messages to itself", false},
        {"#lobby", "send_private_message", R"({"nickname":"wren","message":"hi"})",
         "error: the bot cannot send messages to itself", false},
        {"#lobby", "send_notice", R"({"message":"  \r\n "})", "error: missing required argument 'message'", true},
        {"#lobby", "send_notice", "", "error: missing required argument 'message'", true},
        {"#lobby", "send_notice", "   ", "error: missing required argument 'message'", true},
        {"#lobby", "send_action", R"({"action":"\u0001"})", "error: missing required argument 'action'", true},
        {"#lobby", "send_notice", R"({"message":"hi"})", "error: bot is not connected", true},
        {"#lobby", "kick_user", R"({"nickname":"mallory"})", "error: bot is not connected", true},
        {"#lobby", "set_topic", "{\"topic\":", "error: ", true},
        {"#lobby", "send_notice", "[1, 2]", "error: Tool arguments must be a JSON object", true},
    };
    // The entry is in lower case while the case above asks for "OpAlice": the match ignores case,
    // and the reply repeats the spelling from the arguments.
    settings->put("botOps", json::Value::parse(R"(["opalice"])"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.arguments);
        // Without this removal, a line logged for an earlier case could satisfy a later one or
        // break its check for an empty log.
        std::filesystem::remove(logs.path() / "b1" / "exceptions.log");
        std::string result = tools(c.target)->execute(c.name, c.arguments);
        EXPECT_THAT(result, StartsWith(c.result));
        std::string reported = botLog("exceptions.log");
        if (c.logged) {
            // The first 7 characters are "error: ", so the rest of the reply must appear in the
            // log: "error: bot is not connected" is logged as "Tool send_notice failed - bot is
            // not connected".
            EXPECT_THAT(reported, HasSubstr("Tool " + c.name + " failed - " + result.substr(7)));
        } else {
            EXPECT_EQ(reported, "");
        }
    }
}

TEST_F(GPTToolsTest, ArgumentHelpers) {
    json::Value arguments{{"a", " one\r\ntwo\n "}, {"n", 5}, {"target", "  "}};
    // Carriage return and line feed each become one space and the ends are trimmed, which is why
    // two spaces remain between the words. Line breaks would otherwise end an IRC command early.
    EXPECT_EQ(GPTTools::requireArg(arguments, "a"), "one  two");
    EXPECT_EQ(GPTTools::requireArg(arguments, "n"), "5");
    EXPECT_THROW(GPTTools::requireArg(arguments, "missing"), UserError);
    // A blank target counts as none given, so the conversation's own target is used.
    EXPECT_EQ(tools("#lobby")->optTarget(arguments), "#lobby");
    EXPECT_EQ(tools("#lobby")->optTarget(json::Value{{"target", " bob "}}), "bob");
    // The first character decides: "a#" is no channel, and an empty name must be handled without
    // reading a first character.
    for (auto [name, channel] : std::vector<std::pair<std::string, bool>>{
             {"#a", true}, {"&a", true}, {"+a", true}, {"!a", true}, {"a#", false}, {"", false}})
        EXPECT_EQ(GPTTools::isChannelName(name), channel) << name;
    // The number 3 is in the list but does not make a user named "3" an operator; text entries
    // alone count.
    settings->put("botOps", json::Value::parse(R"(["Carol", 3])"));
    EXPECT_TRUE(tools("#lobby")->isBotOp("carol"));
    EXPECT_FALSE(tools("#lobby")->isBotOp("3"));
    // A bare string in place of the array names no operators, even when its text equals the
    // nickname.
    settings->put("botOps", "carol");
    EXPECT_FALSE(tools("#lobby")->isBotOp("carol"));
}

TEST_F(GPTToolsTest, RecordWritesTheLogTheHistoryAndTheOwnConversation) {
    GPTTools channel(bot, "#lobby");
    // The target's case differs from the conversation's "#lobby" on purpose: it must still be
    // taken as the same channel.
    channel.record("#Lobby", "(NOTICE) hello", "(notice) hello");
    channel.record("bob", "(NOTICE) psst", "(notice) psst");
    channel.record("../escape", "* waves", "/me waves");

    // The log gets the second argument, while the conversation and the history get the third. The
    // file name keeps the spelling passed to record.
    EXPECT_THAT(botLog("#Lobby.log"), HasSubstr("] (TOOL) wren: (NOTICE) hello\n"));
    EXPECT_THAT(botLog("bob.log"), HasSubstr("] (TOOL) wren: (NOTICE) psst\n"));
    // A target holding a path must not create a file above the bot's own folder. Both spellings of
    // that place are tried.
    EXPECT_FALSE(std::filesystem::exists(logs.path() / "escape.log"));
    EXPECT_FALSE(std::filesystem::exists(logs.path() / "b1" / "../escape.log"));

    std::vector<ChatMessagePtr> conversation = bot->getChatLog("#lobby")->getMessages();
    // One message out of three: those to bob and to the path went elsewhere and must not appear as
    // part of this conversation.
    ASSERT_EQ(conversation.size(), 1u);
    EXPECT_EQ(conversation[0]->sender, "wren");
    EXPECT_EQ(conversation[0]->body, "(notice) hello");
    EXPECT_EQ(conversation[0]->target, "#Lobby");
    // A message sent to bob from the channel is logged but does not enter bob's conversation.
    EXPECT_TRUE(bot->getChatLog("bob")->getMessages().empty());
    json::Value history = bot->getChannelHistory().snapshot(*bot, "#Lobby").get("messages");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.at(0).getString("body"), "(notice) hello");
    EXPECT_EQ(history.at(0).getString("sender"), "wren");
    EXPECT_THAT(botLog("bob.log"), Not(HasSubstr("(CHANNEL HISTORY)")));
}

}  // namespace
}  // namespace wrenlow::test
