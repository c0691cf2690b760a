/*
 * Checks how bot options are preset, shown to an editor, validated on a change and imported from a
 * file. Most tests are tables that pair a JSON input with either the resulting object or the exact
 * refusal message. failureOf turns a thrown refusal into its text and gives "" when nothing was
 * thrown, so one loop serves both outcomes. The tables also fix which of several bad values is
 * reported first, so reordering checks in BotEditorOptions can break them.
 */
#include "shell/BotEditorOptions.h"

#include "OptionTestSupport.h"
#include "model/BuiltInTools.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using test::failureOf;
using test::parseJson;

// A new bot starts more open than an existing bot that lacks the same settings: it remembers 15
// lines of context instead of 5 and has the four switches below turned on.
TEST(BotEditorOptionsTest, DefaultsOfNewAndExistingBots) {
    const json::Value existing = BotEditorOptions::defaults("nick", false);
    const json::Value fresh = BotEditorOptions::defaults("", true);
    EXPECT_EQ(existing.size(), 25u);
    EXPECT_EQ(existing.getString("nickname"), "nick");
    EXPECT_EQ(existing.getLong("contextDepth"), 5);
    EXPECT_EQ(fresh.getLong("contextDepth"), 15);
    for (const char* key : {"acceptInvites", "greet", "greetPublic", "privateMessages"}) {
        EXPECT_FALSE(existing.getBoolean(key)) << key;
        EXPECT_TRUE(fresh.getBoolean(key)) << key;
    }
    // These defaults must be the same for new and existing bots.
    for (const json::Value* values : {&existing, &fresh}) {
        EXPECT_FALSE(values->getBoolean("secure"));
        EXPECT_TRUE(values->getBoolean("enabled"));
        EXPECT_TRUE(values->getBoolean("gptEnabled"));
        EXPECT_EQ(values->getLong("port"), 6667);
        EXPECT_EQ(values->getLong("maxToolRounds"), 5);
        // All built-in tools are on by default, and the next check pins their order through the
        // entry at index 15, the sixteenth.
        EXPECT_EQ(values->get("gptTools").size(), builtInToolNames.size());
        EXPECT_EQ(values->get("gptTools").at(15).asString(), "read_log_file");
        // Neither key has a default, so code that reads the defaults must expect them to be
        // absent.
        EXPECT_FALSE(values->has("password"));
        EXPECT_FALSE(values->has("model"));
    }
}

TEST(BotEditorOptionsTest, ViewMasksSecretsAndKeepsStoredValues) {
    const json::Value view = BotEditorOptions::view(
        parseJson(R"({"nickname": "Nick", "server": null, "port": "7000", "password": "",
                      "operatorPassword": "s3cret", "model": "gpt-4o", "channels": {}})"),
        "botid");
    // These are the 25 defaults plus hasPassword and hasOperatorPassword.
    EXPECT_EQ(view.size(), 27u);
    EXPECT_EQ(view.getString("nickname"), "Nick");
    EXPECT_EQ(view.getString("server"), "");          // a stored null keeps the default
    EXPECT_EQ(view.get("port"), json::Value("7000"));  // no type conversion
    // A stored empty password counts as no password, unlike the operator's "s3cret" on the next
    // line.
    EXPECT_FALSE(view.getBoolean("hasPassword"));
    EXPECT_TRUE(view.getBoolean("hasOperatorPassword"));
    // The secrets are reduced to their two flags, and the model and channels are left out of the
    // view as well.
    for (const char* hidden : {"password", "operatorPassword", "model", "channels"}) EXPECT_FALSE(view.has(hidden));
    // With no stored nickname the bot's identifier takes its place.
    EXPECT_EQ(BotEditorOptions::view(json::Value::object(), "botid").getString("nickname"), "botid");
}

// Text is trimmed, and an empty result depends on the key: server and nickname are refused, while
// user and responsesApiUrl become null. Passwords are not trimmed, so " p " keeps its spaces.
TEST(BotEditorOptionsTest, ValidateAdditionalNormalisesOrRefusesTheFirstBadValue) {
    struct Case {
        // A password has three outcomes: text replaces it, clearPassword set to true yields null,
        // and an empty text with clearPassword false yields no entry, which leaves the stored one
        // alone. Text together with clearPassword true is refused as contradictory.
        const char* update;
        // A valid "reconnect" gives "{}": its type is checked, but it does not become an option.
        const char* expected;  // the result object, or the refusal's message
    };
    // Numbers must be JSON numbers with a whole value: 5.0 gives 5, 5.5 is refused, and so is the
    // text "6667". Both ends of a range are allowed, so contextDepth takes 0 and 255 but not 256.
    // In names the wide space U+3000 counts as a space, while the no-break space U+00A0 does not.
    const Case cases[] = {
        {R"({"reconnect": true})", "{}"},
        {R"({"reconnect": "yes"})", "reconnect must be true or false."},
        {R"({"enabled": false, "secure": true})", R"({"enabled": false, "secure": true})"},
        {R"({"greet": "true"})", "greet must be true or false."},
        {R"({"greet": null})", "greet must be true or false."},
        {R"({"server": "  irc.example.net  "})", R"({"server": "irc.example.net"})"},
        {R"({"server": "   "})", "Enter server."},
        {R"({"nickname": ""})", "Enter nickname."},
        {R"({"server": 5})", "server must be text."},
        {R"({"user": ""})", R"({"user": null})"},
        {R"({"user": "a b"})", "user must not contain spaces or commas."},
        {R"({"operatorName": "a,b"})", "operatorName must not contain spaces or commas."},
        {R"({"nickname": "a\u3000b"})", "nickname must not contain spaces or commas."},
        {R"({"nickname": "a\u00a0b"})", R"({"nickname": "a\u00a0b"})"},
        {R"({"realName": "Real Name"})", R"({"realName": "Real Name"})"},
        {R"({"realName": "a\u0007b"})", "realName cannot contain control characters."},
        {R"({"realName": "a\u0085b"})", "realName cannot contain control characters."},
        {R"({"modelsApiUrl": "ftp://example.com"})", "modelsApiUrl must be an HTTP or HTTPS URL."},
        {R"({"definitionServer": "http://a b"})", "Invalid URL for definitionServer."},
        {R"({"responsesApiUrl": " "})", R"({"responsesApiUrl": null})"},
        {R"({"port": 0})", "port must be between 1 and 65535."},
        {R"({"port": -1})", "Negative port"},
        {R"({"port": "6667"})", "port must be a number"},
        {R"({"port": 5.0})", R"({"port": 5})"},
        {R"({"port": 5.5})", "Rounding necessary"},
        {R"({"contextDepth": 0, "openQuestionSeconds": 2147483647})",
         R"({"contextDepth": 0, "openQuestionSeconds": 2147483647})"},
        {R"({"contextDepth": 255})", R"({"contextDepth": 255})"},
        {R"({"contextDepth": 256})", "contextDepth must be between 0 and 255."},
        {R"({"maxToolRounds": 0})", "maxToolRounds must be between 1 and 2147483647."},
        {R"({"followUpSeconds": 2147483648})", "followUpSeconds must be between 0 and 2147483647."},
        {R"({"password": "p", "clearPassword": true})", "Choose either replacing or clearing password."},
        {R"({"clearPassword": true})", R"({"password": null})"},
        {R"({"password": "", "clearPassword": false})", "{}"},
        {R"({"password": " p "})", R"({"password": " p "})"},
        {R"({"password": null})", "password must be text."},
        {R"({"clearOperatorPassword": "yes"})", "clearOperatorPassword must be true or false."},
        {R"({"operatorPassword": "a\nb"})", "operatorPassword cannot contain control characters."},
        // Kinds are checked in the order boolean, text, number, secret.
        {R"({"port": 0, "greet": "x"})", "greet must be true or false."},
        {R"({"port": 0, "server": ""})", "Enter server."},
        {R"({"password": 5, "port": 0})", "port must be between 1 and 65535."},
        {R"({"user": " ", "server": " "})", "Enter server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        // validateAdditional writes into the object it is given, so each case needs a fresh one to
        // keep entries of earlier cases out.
        json::Value result = json::Value::object();
        const std::string failure =
            failureOf([&] { BotEditorOptions::validateAdditional(parseJson(c.update), result); });
        // The first character tells the two kinds of expectation apart, which works as long as no
        // refusal message begins with a brace.
        if (c.expected[0] == '{') {
            EXPECT_EQ(failure, "");
            // Compares parsed values rather than text, so the spacing of the expected JSON does
            // not matter. After a refusal the result is not examined, so these cases promise
            // nothing about what it then holds.
            EXPECT_EQ(result, parseJson(c.expected)) << result.dump();
        } else {
            EXPECT_EQ(failure, c.expected);
        }
    }
}

// An empty URL passes here, so a caller that needs one must check for that itself. The first
// argument, "L", is the name that appears in the messages.
TEST(BotEditorOptionsTest, ValidateUrl) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"http://example.com", ""},
        {"https://example.com:8443/v1/responses?x=1", ""},
        {"http://[::1]:8080/", ""},
        {"HTTP://example.com", "L must be an HTTP or HTTPS URL."},
        {"ftp://example.com", "L must be an HTTP or HTTPS URL."},
        {"mailto:someone@example.com", "L must be an HTTP or HTTPS URL."},
        {"example.com/v1", "L must be an HTTP or HTTPS URL."},
        {"http:///v1", "L must be an HTTP or HTTPS URL."},
        {"http://exa mple.com", "Invalid URL for L."},
        {"http://example.com/%zz", "Invalid URL for L."},
        {"http://example.com/\t", "L cannot contain control characters."},
    };
    for (const auto& [value, message] : cases)
        EXPECT_EQ(failureOf([&] { BotEditorOptions::validateUrl("L", value); }), message) << value;
}

// An import is more lenient with numbers than an editor's change: the text " 6697 " becomes the
// number 6697. It also drops an empty user instead of storing null, and lets unknown keys such as
// "extra" through unchanged.
TEST(BotEditorOptionsTest, ImportedConfigChecksAndKeepsOnlyItsOwnKeys) {
    // "12345678901" has 11 digits and is refused as no whole number, while the 10 digits of
    // "9999999999" are read and then fail the range check. A channel name needs a leading # or &,
    // at least one character after it, and no colon. When both apiPort and bots are present, the
    // message names bots.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"apiPort": 1})", "Import a single bot configuration, not master settings (apiPort)."},
        {R"({"apiPort": 1, "bots": {}})", "Import a single bot configuration, not master settings (bots)."},
        {R"({})", "The bot configuration is empty."},
        {R"({"nickname": "x"})", "Enter server."},
        {R"({"server": "s", "port": " 6697 "})", R"({"server": "s", "port": 6697})"},
        {R"({"server": "s", "port": "66a"})", "port must be a whole number."},
        {R"({"server": "s", "port": "12345678901"})", "port must be a whole number."},
        {R"({"server": "s", "contextDepth": "9999999999"})", "contextDepth must be between 0 and 255."},
        {R"({"server": "s", "port": "0"})", "port must be between 1 and 65535."},
        {R"({"server": "s", "gptTools": ["nope"]})", "Unknown built-in tool: nope"},
        {R"({"server": "s", "completionsApiUrl": "ftp://x"})", "completionsApiUrl must be an HTTP or HTTPS URL."},
        {R"({"server": "s", "channels": {"lobby": {"join": true}}})", "Invalid channel name: lobby"},
        {R"({"server": "s", "channels": {"#a:b": {}}})", "Invalid channel name: #a:b"},
        {R"({"server": "s", "channels": {"#": {}}})", "Invalid channel name: #"},
        {R"({"server": "s", "channels": {"#a": {"join": "yes"}}})", "Channel join must be true or false."},
        {R"({"server": "s", "channels": {"#a": {"key": "a\u0001"}}})",
         "Channel key must be text without control characters."},
        {R"({"server": "s", "channels": {"#a": {"key": 5}}})", "Channel key must be text without control characters."},
        {R"({"server": "s", "toolUrls": [{"url": "http://x"}]})", "Invalid URL tool configuration."},
        {R"({"server": "s", "toolUrls": [{"url": "http://x", "purpose": "p", "params": {"q": {"mode": "x"}}}]})",
         "Parameter 'q' mode must be interpret or exactly."},
        {R"({"server": " s ", "user": "", "systemPreamble": "Hi", "model": "m", "enabled": true, "preamble": "old",
             "channels": {"#a": {"join": true, "key": "k"}, "&b": {}},
             "toolUrls": [{"url": " http://x ", "purpose": "p"}], "extra": [1]})",
         R"({"server": "s", "systemPreamble": "Hi", "model": "m", "enabled": true, "preamble": "old",
             "channels": {"#a": {"join": true, "key": "k"}, "&b": {}},
             "toolUrls": [{"url": " http://x ", "purpose": "p"}], "extra": [1]})"},
    };
    for (const auto& [config, expected] : cases) {
        SCOPED_TRACE(config);
        // Declared outside the lambda so that the imported object is still there for the
        // comparison after failureOf returns.
        json::Value result;
        const std::string failure = failureOf([&] { result = BotEditorOptions::importedConfig(parseJson(config), "bot"); });
        if (expected[0] == '{') {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(result, parseJson(expected)) << result.dump();
        } else {
            EXPECT_EQ(failure, expected);
        }
    }
    // The configuration itself is valid here, so the refusal comes from the identifier alone.
    EXPECT_EQ(failureOf([] { BotEditorOptions::importedConfig(parseJson(R"({"server": "s"})"), "wrenlow"); }),
              "Invalid or reserved bot identifier: wrenlow");
    // Channels given as an array fail with the JSON library's own exception, not with a message
    // written for the user, so the type is checked instead of the text.
    EXPECT_THROW(BotEditorOptions::importedConfig(parseJson(R"({"server": "s", "channels": []})"), "bot"),
                 json::JsonError);
}

TEST(BotEditorOptionsTest, ApiUrls) {
    // The null URL and the absent one both come back as "", so the caller finds all three keys
    // holding text.
    EXPECT_EQ(BotEditorOptions::apiUrls(parseJson(R"({"modelsApiUrl": "http://m", "completionsApiUrl": null})")),
              parseJson(R"({"modelsApiUrl": "http://m", "responsesApiUrl": "", "completionsApiUrl": ""})"));
}

}  // namespace
}  // namespace wrenlow
