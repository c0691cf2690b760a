#include "model/GPTTools.h"
#include "model/ToolUrls.h"
#include "shell/Errors.h"
#include "src/model/client/ModelClientFixture.h"
#include "support/FakeHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string secret = "fixed-s3cr3t";

std::vector<std::string> names(const json::Value& definitions) {
    std::vector<std::string> list;
    for (const json::Value& definition : definitions.asArray()) list.push_back(definition.getString("name"));
    return list;
}

TEST(UrlToolNames, IndexAndPurposeSlugOfAtMost64Characters) {
    struct Case {
        std::size_t index;
        std::string purpose, name;
    };
    const std::string longPurpose(100, 'a');
    const Case cases[] = {
        {2, "Weather: current conditions!", "url_2_weather_current_conditions"},
        {0, "?!. --", "url_0"},
        {7, "__Hello__World__", "url_7_hello_world"},
        {11, "\xc3\x9c" "ber Caf\xc3\xa9 42", "url_11_ber_caf_42"},
        {0, longPurpose, "url_0_" + std::string(58, 'a')},
    };
    for (const Case& c : cases) {
        std::string name = ToolUrls::urlToolName(c.index, json::Value{{"purpose", c.purpose}});
        EXPECT_EQ(name, c.name) << c.purpose;
        EXPECT_LE(name.size(), 64u);
    }
}

TEST(UrlToolMethods, TheStoredMethodElsePostOnlyWithParameters) {
    const json::Value stored = ToolUrls::normalizeToolUrls(json::Value::parse(R"([
        {"url": "http://a", "purpose": "a", "method": " get ", "params": ["q"]},
        {"url": "http://b", "purpose": "b", "method": "PUT", "params": ["q"]},
        {"url": "http://c", "purpose": "c", "method": "PUT"},
        {"url": "http://d", "purpose": "d", "method": "post"}
    ])"));
    std::vector<std::string> methods;
    for (const json::Value& entry : stored.asArray()) methods.push_back(ToolUrls::effectiveMethod(entry));
    EXPECT_THAT(methods, ElementsAre("GET", "POST", "GET", "POST"));
}

// A bot whose "toolUrls" point at a local service, and the model client with
// its fake provider.
class WebServiceToolsTest : public ModelClientTest {
protected:
    WebServiceToolsTest() {
        settings->put("toolUrls", ToolUrls::normalizeToolUrls(json::Value::parse(R"([
            {"url": ")" + service.url("/weather") + R"(", "purpose": "Weather: current conditions!", "method": "GET",
             "params": {"city": "City name", "appid": {"mode": "exactly", "value": ")" + secret + R"("}}},
            {"url": ")" + service.url("/time") + R"(", "purpose": "Time", "params": ["zone"]}
        ])")));
    }
    ~WebServiceToolsTest() override { host->joinNotifications(); }

    std::shared_ptr<GPTTools> tools(const std::string& target) { return std::make_shared<GPTTools>(bot, target); }
    std::string botLog(const std::string& file) const { return readFile(logs.path() / "b1" / file); }

    FakeHttpServer service{[](const FakeRequest& request) {
        return FakeResponse::json(request.path() == "/weather" ? R"({"temp":21})" : R"({"time":"12:00"})");
    }};
    std::shared_ptr<TestBotHost> host = std::make_shared<TestBotHost>(logs.path());
    SharedSettingsPtr settings = botSettings();
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, host);
};

TEST_F(WebServiceToolsTest, UrlToolsFollowTheBuiltInsAndHideFixedParameters) {
    json::Value definitions = tools("alice")->urlToolDefinitions();
    EXPECT_EQ(definitions, json::Value::parse(R"json([
        {"type": "function", "name": "url_0_weather_current_conditions",
         "description": "Weather: current conditions! (fetches information from a configured web service and returns its response)",
         "parameters": {"type": "object", "properties": {"city": {"type": "string", "description": "City name"}},
                        "required": ["city"], "additionalProperties": false}},
        {"type": "function", "name": "url_1_time",
         "description": "Time (fetches information from a configured web service and returns its response)",
         "parameters": {"type": "object", "properties": {"zone": {"type": "string", "description": "zone"}},
                        "required": ["zone"], "additionalProperties": false}}
    ])json")) << definitions.dump();

    // After every enabled built-in, in private and channel conversations alike,
    // whatever "gptTools" says.
    std::vector<std::string> all = names(tools("#lobby")->getToolDefinitions());
    ASSERT_GE(all.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(all.end() - 2, all.end()),
                ElementsAre("url_0_weather_current_conditions", "url_1_time"));
    settings->put("gptTools", json::Value::array());
    EXPECT_THAT(names(tools("alice")->getToolDefinitions()),
                ElementsAre("url_0_weather_current_conditions", "url_1_time"));
    EXPECT_THAT(tools("#lobby")->getToolDefinitions().dump(), Not(HasSubstr(secret)));
}

TEST_F(WebServiceToolsTest, ACallIsMatchedByItsNameAndLoggedToToolsLog) {
    std::string result = tools("alice")->execute("url_0_weather_current_conditions", R"({"city": "Oslo"})");

    EXPECT_EQ(result, "HTTP 200 OK\n{\"temp\":21}");
    ASSERT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(service.requests()[0].target, "/weather?city=Oslo&appid=" + secret);
    std::string toolsLog = botLog("tools.log");
    EXPECT_THAT(toolsLog, HasSubstr("] \"Weather: current conditions!\" GET " +
                                    service.url("/weather?city=Oslo&appid=***") +
                                    "\n    -> HTTP 200 OK (application/json)\n    {\"temp\":21}"));
    EXPECT_THAT(toolsLog, Not(HasSubstr(secret)));

    EXPECT_EQ(tools("#lobby")->execute("url_1_time", ""), "HTTP 200 OK\n{\"time\":\"12:00\"}");
    EXPECT_EQ(json::Value::parse(service.requests()[1].body), json::Value::parse(R"({"zone": ""})"));
}

TEST_F(WebServiceToolsTest, NamesThatMatchNoEntryAndBadArgumentsAreRefused) {
    struct Case {
        std::string name, arguments, result;
    };
    const Case cases[] = {
        {"url_0", "{}", "error: tool 'url_0' is not available"},
        {"url_1_weather_current_conditions", "{}", "error: tool 'url_1_weather_current_conditions' is not available"},
        {"url_2_time", "{}", "error: tool 'url_2_time' is not available"},
        {"URL_1_time", "{}", "error: unknown tool 'URL_1_time'"},
        {"url_1_time", "[1]", "error: Tool arguments must be a JSON object"},
    };
    for (const Case& c : cases) EXPECT_EQ(tools("alice")->execute(c.name, c.arguments), c.result) << c.name;
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(WebServiceToolsTest, AFailedCallIsAnErrorTextWithoutTheFixedValue) {
    unsigned short closedPort;
    {
        FakeHttpServer closed;
        closedPort = closed.port();
    }
    settings->put("toolUrls", ToolUrls::normalizeToolUrls(json::Value::parse(
                                  R"([{"url": "http://127.0.0.1:)" + std::to_string(closedPort) +
                                  R"(/x", "purpose": "Gone", "params": {"key": {"mode": "exactly", "value": ")" +
                                  secret + R"("}}}])")));

    std::string result = tools("alice")->execute("url_0_gone", "{}");

    EXPECT_THAT(result, StartsWith("error: Unable to connect to http://127.0.0.1:" + std::to_string(closedPort)));
    EXPECT_THAT(botLog("exceptions.log"), HasSubstr("Tool url_0_gone failed - "));
    EXPECT_THAT(botLog("tools.log"), HasSubstr("\"Gone\" POST http://127.0.0.1:" + std::to_string(closedPort) +
                                               "/x body={\"key\":\"***\"}\n    -> FAILED: Unable to connect"));
    for (const std::string& text : {result, botLog("exceptions.log"), botLog("tools.log")})
        EXPECT_THAT(text, Not(HasSubstr(secret)));
}

TEST_F(WebServiceToolsTest, AStoredListThatDoesNotNormaliseFailsDefinitionsAndCalls) {
    settings->put("toolUrls", json::Value::parse(R"([{"url": "http://x", "purpose": "X", "params": {"q": {}}}])"));
    EXPECT_THROW(tools("alice")->getToolDefinitions(), UserError);
    EXPECT_EQ(tools("alice")->execute("url_0_x", "{}"), "error: Parameter 'q' mode must be interpret or exactly.");
}

TEST_F(WebServiceToolsTest, TheModelCallsAServiceAndSeesItsReplyButNeverTheFixedValue) {
    provider.enqueue(FakeReply::calls({{"call_1", "url_0_weather_current_conditions", R"({"city":"Oslo"})"}}));
    provider.enqueue(FakeReply::text("It is 21 degrees."));

    ChatMessagePtr reply = ask(settings, tools("#lobby"));

    EXPECT_EQ(reply->body, "It is 21 degrees.");
    EXPECT_EQ(service.requests().at(0).target, "/weather?city=Oslo&appid=" + secret);
    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    const json::Value& output = bodies[1].get("input").asArray().back();
    EXPECT_EQ(output.getString("type"), "function_call_output");
    EXPECT_EQ(output.getString("call_id"), "call_1");
    EXPECT_EQ(output.getString("output"), "HTTP 200 OK\n{\"temp\":21}");
    for (const json::Value& body : bodies) EXPECT_THAT(body.dump(), Not(HasSubstr(secret)));
    EXPECT_THAT(openaiLog(), HasSubstr("Tool result: HTTP 200 OK"));
    EXPECT_THAT(openaiLog(), Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace wrenlow::test
