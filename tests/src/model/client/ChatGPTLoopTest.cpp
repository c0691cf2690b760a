/*
 * Runs the model client against a fake provider and checks what it sends, what it answers and what
 * it logs. Most tests queue replies on the provider, put a question through ask, then read back
 * the recorded request bodies and the log files. Together they follow the loop in which the model
 * calls tools, their outputs go into the next request and the texts are gathered into one answer,
 * along with the failures that turn an answer into the apology. The last tests cover the model
 * lists. Settings and usage tracker are global in WrenlowMain, and the logs gather across
 * requests, so loops over failures delete the exceptions log before each case.
 */
#include "ModelClientFixture.h"

#include "model/UsageTracker.h"

#include <gmock/gmock.h>

namespace wrenlow::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Names come out in the order the object holds them, so comparing with ElementsAre pins the order
// of the members as well as the absence of others.
std::vector<std::string> keys(const json::Value& object) {
    std::vector<std::string> names;
    for (const auto& member : object.asObject()) names.push_back(member.key);
    return names;
}

// Each input item as "type|call_id" or "role" for the conversation messages.
std::vector<std::string> shape(const json::Value& input) {
    std::vector<std::string> items;
    for (const json::Value& item : input.asArray()) {
        // Messages composed from the conversation have a role but no type. A message returned by
        // the model has both and must show as 'message|', so the type decides. A tool output is
        // appended straight after its call id, as in 'function_call_output|call_1result of ping'.
        if (item.has("role") && !item.has("type"))
            items.push_back(item.getString("role"));
        else
            items.push_back(item.optString("type") + "|" + item.optString("call_id") + item.optString("output"));
    }
    return items;
}

TEST_F(ModelClientTest, TextBesideCallsJoinsTheFinalTextAndTheSecondRequestCarriesEverything) {
    // One reply carries both text and two calls. The text 'A' must be kept while the tools run and
    // be joined to 'B' with a space.
    provider.enqueue(FakeReply::calls({{"call_1", "ping", R"({"n":1})"}, {"call_2", "ping", R"({"n":2})"}}, "A"));
    provider.enqueue(FakeReply::text("B"));
    auto tools = std::make_shared<ScriptedTools>();

    ChatMessagePtr reply = ask(botSettings(), tools);

    EXPECT_EQ(reply->body, "A B");
    EXPECT_EQ(reply->sender, "wren");
    EXPECT_FALSE(reply->target.has_value());
    EXPECT_THAT(tools->calls, ElementsAre(R"(ping {"n":1})", R"(ping {"n":2})"));

    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // This is the full set of members when both tools and a user are given; the tests further down
    // drop them one by one.
    EXPECT_THAT(keys(bodies[0]), ElementsAre("model", "input", "user", "instructions", "tools", "tool_choice"));
    EXPECT_EQ(bodies[0].getString("model"), "gpt-4o");
    EXPECT_EQ(bodies[0].getString("user"), "alice");
    EXPECT_EQ(bodies[0].getString("instructions"), "Scripted instructions.");
    EXPECT_EQ(bodies[0].getString("tool_choice"), "auto");
    EXPECT_EQ(bodies[0].get("tools"), tools->getToolDefinitions());
    EXPECT_THAT(shape(bodies[0].get("input")), ElementsAre("system", "user"));
    // The second request repeats the first input, then adds the model's own message and calls,
    // then the outputs. Both calls come before both outputs, and each output names the call it
    // answers.
    EXPECT_THAT(shape(bodies[1].get("input")),
                ElementsAre("system", "user", "message|", "function_call|call_1", "function_call|call_2",
                            "function_call_output|call_1result of ping", "function_call_output|call_2result of ping"));
    // The model's items travel back unchanged.
    EXPECT_EQ(bodies[1].get("input").at(3).getString("arguments"), R"({"n":1})");
    // Two requests are still below the default limit of five, so the model may go on calling
    // tools.
    EXPECT_EQ(bodies[1].getString("tool_choice"), "auto");

    std::string traffic = openaiLog();
    EXPECT_THAT(traffic, HasSubstr("\x1b[0;92mSending Payload to " + provider.responsesUrl() + "..\x1b[0m"));
    EXPECT_THAT(traffic, HasSubstr("\x1b[0;93mAPI RESPONSE (HTTP 200):\x1b[0m"));
    EXPECT_THAT(traffic, HasSubstr("\x1b[0;96mTool call: ping {\"n\":2}\x1b[0m"));
    EXPECT_THAT(traffic, HasSubstr("\x1b[0;96mTool result: result of ping\x1b[0m"));
    // The key does travel in the request header, as the last line shows, but neither it nor the
    // header's name may reach the log.
    EXPECT_THAT(traffic, Not(HasSubstr(apiKey)));
    EXPECT_THAT(traffic, Not(HasSubstr("Authorization")));
    EXPECT_EQ(provider.responsesRequests()[0].header("Authorization"), "Bearer " + apiKey);
}

TEST_F(ModelClientTest, MaxToolRoundsLimitsTheRequestsAndTheLastOneAllowsNoTools) {
    struct Case {
        json::Value setting;  // null: absent
        std::size_t requests;
    };
    // Without the setting the limit is 5. 0 and -3 are raised to 1, since at least one request is
    // needed for any answer, and the text '2' is read as a number.
    for (const Case& c : {Case{json::Value(), 5}, Case{0, 1}, Case{1, 1}, Case{-3, 1}, Case{3, 3}, Case{"2", 2}}) {
        SCOPED_TRACE(c.setting.dump());
        FakeProvider endless;
        // The model asks for a tool every time, so nothing but the limit can end the loop. Each
        // case has its own provider, so its request count starts from zero.
        endless.setDefaultReply(FakeReply::calls({{"call_x", "ping", "{}"}}));
        json::Value extra{{"responsesApiUrl", endless.responsesUrl()}};
        if (!c.setting.isNull()) extra.put("maxToolRounds", c.setting);
        auto tools = std::make_shared<ScriptedTools>();

        ChatMessagePtr reply = ask(botSettings(extra), tools);

        EXPECT_EQ(reply->body, "");
        std::vector<json::Value> bodies = endless.requestBodies();
        ASSERT_EQ(bodies.size(), c.requests);
        // With a limit of 3 the choices are auto, auto, none. With a limit of 1 the sole request
        // already says none.
        for (std::size_t n = 0; n < bodies.size(); ++n)
            EXPECT_EQ(bodies[n].getString("tool_choice"), n + 1 == bodies.size() ? "none" : "auto");
        // Calls returned on the last permitted request still run; their outputs go nowhere.
        EXPECT_EQ(tools->calls.size(), c.requests);
    }
}

TEST_F(ModelClientTest, WithoutToolsTheRequestHasNoToolMembers) {
    provider.setDefaultReply(FakeReply::text("Welcome!"));

    // No tool box and no user, as for a greeting that nobody asked for.
    ChatMessagePtr greeting = ask(botSettings(), nullptr, std::nullopt);
    std::shared_future<ChatMessagePtr> plain = client.callChatGPT("b1", botSettings(), conversation());
    // Waiting with a bound makes an answer that never comes a failure here instead of a hang in
    // get() below.
    ASSERT_EQ(plain.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ChatMessagePtr withUser = ask(botSettings(), nullptr, std::string("bob"));

    EXPECT_EQ(greeting->body, "Welcome!");
    EXPECT_EQ(plain.get()->body, "Welcome!");
    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 3u);
    // Members without a value are left out altogether, not sent as null or as an empty list.
    EXPECT_THAT(keys(bodies[0]), ElementsAre("model", "input"));
    EXPECT_THAT(keys(bodies[1]), ElementsAre("model", "input"));
    EXPECT_THAT(keys(bodies[2]), ElementsAre("model", "input", "user"));
}

TEST_F(ModelClientTest, DefaultModelAndAToolBoxWithEveryToolDisabledSendNoToolMembers) {
    provider.enqueue(FakeReply::calls({{"call_1", "send_notice", R"({"message":"x"})"}}, "Hi"));
    provider.enqueue(FakeReply::text("there"));
    TestBotHost host(logs.path());
    // An empty list of allowed tools switches every tool off, which differs from passing no tool
    // box: calls can still be run, and refused.
    SharedSettingsPtr settings = botSettings(json::Value{{"gptTools", json::Value::array()}});
    settings->remove("model");
    // The host lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // host is declared before the bot and so outlives this local pointer to it.
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, std::shared_ptr<BotHost>(&host, [](BotHost*) {}));
    auto tools = std::make_shared<GPTTools>(bot, "#lobby");
    ASSERT_EQ(tools->getToolDefinitions().size(), 0u);

    ChatMessagePtr reply = ask(settings, tools);

    EXPECT_EQ(reply->body, "Hi there");
    std::vector<json::Value> bodies = provider.requestBodies();
    // A call the model makes anyway is run through the tool box, which refuses it.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_THAT(keys(bodies[0]), ElementsAre("model", "input", "user"));
    EXPECT_EQ(bodies[0].getString("model"), "gpt-3.5-turbo");
    // Index 4 follows from the input: system, user, the message 'Hi', the call, then its output.
    // The refusal is handed to the model as an ordinary output, and the loop goes on to 'there'.
    EXPECT_EQ(bodies[1].get("input").at(4).getString("output"), "error: tool 'send_notice' is not available");
}

TEST_F(ModelClientTest, ReplyWithNeitherTextNorCallsEndsWithAnEmptyAnswer) {
    // The error member is present but null, which must not be taken for a failure. An empty output
    // list is a valid, finished answer.
    provider.enqueue(FakeReply::object(json::Value{{"id", "resp_1"}, {"output", json::Value::array()}, {"error", nullptr}}));
    auto tools = std::make_shared<ScriptedTools>();

    ChatMessagePtr reply = ask(botSettings(), tools);

    EXPECT_EQ(reply->body, "");
    EXPECT_EQ(provider.responsesRequestCount(), 1u);
    // An empty log sets this case apart from the failures, which give the apology and are
    // reported.
    EXPECT_EQ(exceptionsLog(), "");
}

TEST_F(ModelClientTest, ALoneSurrogateEscapeInTheReplyReadsAsTheReplacementCharacter) {
    // Written out by hand (any body goes out as it is): our own printer never
    // writes such an escape.
    provider.enqueue(FakeReply::malformed(R"({"id":"resp_1","model":"gpt-4o","output":[{"type":"message",
        "role":"assistant","content":[{"type":"output_text","text":"caf\ud800 and \udc00ok"}]}],
        "usage":{"input_tokens":10,"input_tokens_details":{"cached_tokens":0},"output_tokens":5,"total_tokens":15}})"));

    ChatMessagePtr reply = ask(botSettings());

    // Each half of a surrogate pair standing alone becomes one U+FFFD, and the text around it is
    // kept. Refusing the whole reply would cost the user the answer.
    EXPECT_EQ(reply->body, "caf\uFFFD and \uFFFDok");
    EXPECT_THAT(exceptionsLog(), Not(HasSubstr("JsonError")));
}

TEST_F(ModelClientTest, EveryFailureGivesTheApologyAndIsReported) {
    struct Case {
        const char* name;
        FakeReply reply;
        const char* reported;
    };
    // The cases fail at different stages: the HTTP status, an error inside the body, the parsing
    // of the body and the transport. The expected texts are fragments, as the log holds more
    // around them.
    std::vector<Case> cases = {
        {"401", FakeReply::httpError(401, "Incorrect API key provided"),
         "Responses API returned HTTP 401: {\"error\":{\"message\":\"Incorrect API key provided\""},
        {"error object", FakeReply::errorObject("overloaded"),
         "Responses API error: {\"code\":\"server_error\",\"message\":\"overloaded\"}"},
        {"malformed", FakeReply::malformed(), "JsonError"},
        {"stall", FakeReply::stall(), "HttpError"},
    };
    // The second limit is kept at half a second so that the stalled reply fails soon; the other
    // cases do not depend on it.
    client.setResponsesTimeouts(std::chrono::seconds(5), std::chrono::milliseconds(500));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(logs.path() / "exceptions.log");
        // Text gathered before the failure is dropped with it.
        provider.enqueue(FakeReply::calls({{"call_1", "ping", "{}"}}, "Half an answer"));
        // The failing reply is the second one, so by then the loop has gathered 'Half an answer'
        // and run a tool.
        provider.enqueue(c.reply);

        ChatMessagePtr reply = ask(botSettings(), std::make_shared<ScriptedTools>());

        // The whole body must be the apology; a partial text in front of it would fail here.
        EXPECT_EQ(reply->body, ChatGPT::apologyText);
        EXPECT_EQ(reply->sender, "wren");
        EXPECT_THAT(exceptionsLog(), HasSubstr(c.reported));
        EXPECT_THAT(exceptionsLog(), Not(HasSubstr(apiKey)));
    }
    // The body of an error status is kept in the traffic log.
    EXPECT_THAT(openaiLog(), HasSubstr("\x1b[0;93mAPI RESPONSE (HTTP 401):\x1b[0m"));
    EXPECT_THAT(openaiLog(), HasSubstr("Incorrect API key provided"));

    // The worker goes on after a stalled connection timed out.
    provider.enqueue(FakeReply::text("Back again."));
    // Answers come from one worker, so one that stayed stuck on the dead connection would block
    // every later question.
    EXPECT_EQ(ask(botSettings())->body, "Back again.");
}

TEST_F(ModelClientTest, ATricklingOrEndlessReplyEndsTheRequestAndTheNextOneWorks) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::chrono::milliseconds total;   // kept long where only the body cap may end the request
        std::string reported;
    };
    // Each case gets past the limits it is not meant to test. The trickle sends a byte every 100
    // ms, far within the silence limit of 5 seconds, and is stopped by the total of 1500 ms. The
    // endless body has five minutes, so it reaches the size cap first.
    std::vector<Case> cases = {
        // One byte every 100 ms never trips the silence limit.
        {"trickle", FakeReply::text("slow").withTrickle(1, std::chrono::milliseconds(100)),
         std::chrono::milliseconds(1500), "Request timed out"},
        {"endless", FakeReply::endless(), std::chrono::minutes(5),
         "Response body exceeds " + std::to_string(ChatGPT::maxReplyBytes) + " bytes"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(logs.path() / "exceptions.log");
        // The total has to be set per case and before the question is asked, as the two replies
        // need very different ones.
        client.setResponsesTimeouts(std::chrono::seconds(5), std::chrono::seconds(5), c.total);
        provider.enqueue(c.reply);

        EXPECT_EQ(ask(botSettings())->body, ChatGPT::apologyText);
        EXPECT_THAT(exceptionsLog(), HasSubstr(c.reported));

        // The reply before was abandoned partway. This one shows that nothing left of it is read
        // as the next answer.
        provider.enqueue(FakeReply::text("Back again."));
        EXPECT_EQ(ask(botSettings())->body, "Back again.");
    }
}

// Whatever a step throws, not only the transport's errors, ends in the apology.
TEST_F(ModelClientTest, AnythingThrownInsideTheTaskStillCompletesTheAnswer) {
    // An int is not derived from std::exception, so a handler for that type alone would miss it
    // and the caller's future would not get its answer.
    struct ThrowingTools : ScriptedTools {
        std::string execute(const std::string&, const std::string&) override { throw 42; }
    };
    provider.enqueue(FakeReply::calls({{"call_1", "ping", "{}"}}, "Half an answer"));
    EXPECT_EQ(ask(botSettings(), std::make_shared<ThrowingTools>())->body, ChatGPT::apologyText);
    // Just that something was logged is checked, since a thrown int carries no message to compare.
    EXPECT_NE(exceptionsLog(), "");

    provider.enqueue(FakeReply::text("Back again."));
    EXPECT_EQ(ask(botSettings())->body, "Back again.");
}

TEST_F(ModelClientTest, TheWorkerKeepsItsConnectionToTheProvider) {
    provider.setDefaultReply(FakeReply::text("Again."));
    // ask returns the finished answer, so the three requests follow each other and one kept
    // connection can serve them all.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(botSettings())->body, "Again.");
    EXPECT_EQ(provider.server().acceptedConnections(), 1u);
}

TEST_F(ModelClientTest, TheTrafficLogShowsTheRequestAndTheReplyLaidOut) {
    provider.enqueue(FakeReply::text("Laid out."));
    ask(botSettings());
    // The body is parsed from what the provider received and printed again, so the log must show
    // the same members in the same order as were sent.
    json::Value request = provider.requestBodies().at(0);
    std::string traffic = openaiLog();
    // Continuation lines carry no time stamp, so the block appears as printed.
    EXPECT_THAT(traffic, HasSubstr("] " + request.pretty() + "\n"));
    EXPECT_THAT(traffic, HasSubstr("\"text\": \"Laid out.\""));
}

TEST_F(ModelClientTest, AWrongKeyIsRefusedByTheProvider) {
    // The key is changed when the client already exists, so it has to be read from the settings
    // for each request and not kept from the start.
    WrenlowMain::settings->put("openAiKey", "sk-wrong");
    EXPECT_EQ(ask(botSettings())->body, ChatGPT::apologyText);
    EXPECT_THAT(exceptionsLog(), HasSubstr("Responses API returned HTTP 401"));
    // Both logs are searched, as the refusal is written to each of them and a key that does not
    // work must stay out just the same.
    EXPECT_THAT(exceptionsLog() + openaiLog(), Not(HasSubstr("sk-wrong")));
}

TEST_F(ModelClientTest, UsageIsRecordedPerResponseAndNeedsABotIdentifier) {
    ScratchFolder settingsDirectory;
    // A tracker of its own, with a fresh settings folder, so that the sums below come from this
    // test's two responses.
    WrenlowMain::usageTracker = std::make_shared<UsageTracker>(settingsDirectory.path(), logs.path());
    provider.enqueue(FakeReply::calls({{"call_1", "ping", "{}"}}).withUsage(100, 10));
    provider.enqueue(FakeReply::text("Done.").withUsage(120, 5));

    EXPECT_EQ(ask(botSettings(), std::make_shared<ScriptedTools>())->body, "Done.");
    json::Value usage = WrenlowMain::usageTracker->forBot("b1");
    // The two counters are added up, so the test holds whichever of them a response is counted
    // under.
    EXPECT_EQ(usage.getLong("requests") + usage.getLong("untrackedRequests"), 2);
    // Both rounds of the one question count: 100 + 10 for the tool call and 120 + 5 for the final
    // text make 235.
    EXPECT_EQ(usage.getLong("tokensSpent"), 235);
    // The ledger file follows once the answer is out.
    EXPECT_TRUE(waitFor([&] {
        std::string ledger = readFile(logs.path() / "usage.json");
        return ledger.find("\"tokensSpent\": 235") != std::string::npos;
    }));

    // The empty text is the bot identifier. The question is turned down before anything is sent,
    // which the request count below proves by staying at 2.
    EXPECT_EQ(ask(botSettings(), nullptr, std::nullopt, "")->body, ChatGPT::apologyText);
    EXPECT_THAT(exceptionsLog(), HasSubstr("A bot identifier is required for usage tracking"));
    EXPECT_EQ(provider.responsesRequestCount(), 2u);
}

TEST_F(ModelClientTest, RequestsRunOneAfterAnotherInSubmissionOrder) {
    // The short delay keeps the first request busy while the others are submitted, so that they
    // queue up behind it.
    for (int i = 0; i < 5; ++i) provider.enqueue(FakeReply::text("answer " + std::to_string(i)).withDelay(std::chrono::milliseconds(20)));
    std::vector<std::shared_future<ChatMessagePtr>> replies;
    for (int i = 0; i < 5; ++i)
        replies.push_back(client.callChatGPT("b1", botSettings(), conversation(), nullptr, "user" + std::to_string(i)));
    // The provider hands out its replies in the order the requests arrive, so answer i reaches
    // future i just when the order of submission was kept.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(replies[i].get()->body, "answer " + std::to_string(i));
    std::vector<json::Value> bodies = provider.requestBodies();
    // The user names check the same order from the side of the requests.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bodies[i].getString("user"), "user" + std::to_string(i));
}

TEST_F(ModelClientTest, ConversationFormComposesTheInputFromTheLog) {
    provider.enqueue(FakeReply::text("Hello alice."));
    TestBotHost host(logs.path());
    SharedSettingsPtr settings = botSettings();
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, std::shared_ptr<BotHost>(&host, [](BotHost*) {}));
    std::shared_ptr<ChatLog> chatLog = bot->getChatLog("#lobby");
    auto trigger = std::make_shared<ChatMessage>("alice", "#lobby", "wren: hello", ChatMessage::now());
    // The message that triggers the answer has to be in the log before the call, as the input is
    // composed from the log.
    chatLog->add(trigger);

    ChatMessagePtr reply = client.callChatGPT("b1", settings, chatLog, nullptr, trigger).get();

    EXPECT_EQ(reply->body, "Hello alice.");
    json::Value body = provider.requestBodies().at(0);
    // In this form no user is passed; it is taken from the sender of the trigger.
    EXPECT_EQ(body.getString("user"), "alice");
    EXPECT_EQ(body.get("input"), chatLog->getGPTMessages(trigger));
}

// ---------------------------------------------------------------------------
// Model lists

TEST_F(ModelClientTest, ModelsAreDistinctAndSortedByCharacterCodes) {
    // By character code 'A' is 65, 'a' 97 and 'b' 98, so the capital comes first, and the repeated
    // 'b' is listed once.
    provider.setModels({"b", "a", "b", "A"});
    json::Value settings{{"modelsApiUrl", provider.modelsUrl()}};
    EXPECT_EQ(client.fetchModels(settings), json::Value(json::Array{"A", "a", "b"}));
    EXPECT_EQ(client.listModels(settings), json::Value(json::Array{"A", "a", "b"}));

    // An entry with a null id, one without an id and a bare number are passed over, so a single
    // odd entry does not spoil the list. The two 'x' entries become one.
    provider.setModelsResponse(FakeResponse::json(R"({"data":[{"id":"x"},{"id":null},{"name":"y"},7,{"id":"x"}]})"));
    EXPECT_EQ(client.fetchModels(settings), json::Value(json::Array{"x"}));
    // A reply without a data member counts as a list of no models, not as a failure.
    provider.setModelsResponse(FakeResponse::json(R"({"object":"list"})"));
    EXPECT_EQ(client.fetchModels(settings), json::Value::array());

    // The master address applies when the bot has none.
    WrenlowMain::settings->put("modelsApiUrl", provider.modelsUrl());
    provider.setModels({"gpt-4o"});
    // The settings passed in are empty, so the address can come from nowhere but the master
    // settings.
    EXPECT_EQ(client.listModels(json::Value::object()), json::Value(json::Array{"gpt-4o"}));
    EXPECT_EQ(provider.server().requests().back().header("Authorization"), "Bearer " + apiKey);
}

TEST_F(ModelClientTest, AFailedModelListRaisesOrGivesAnEmptyListLogged) {
    json::Value settings{{"modelsApiUrl", provider.modelsUrl()}};
    struct Case {
        const char* name;
        FakeResponse response;
        const char* reported;
    };
    // The three fail at the status, at a body that holds nothing and at JSON that breaks off.
    for (const Case& c : {Case{"500", FakeResponse::json(R"({"error":{}})", 500), "500"},
                          Case{"empty", FakeResponse::text(""), "No value present"},
                          Case{"broken", FakeResponse::json("{\"data\": ["), "JsonError"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(logs.path() / "exceptions.log");
        provider.setModelsResponse(c.response);
        // fetchModels passes the failure on to its caller, while listModels turns the same failure
        // into an empty list and a log entry. The response stays set, so both calls meet it.
        EXPECT_ANY_THROW(client.fetchModels(settings));
        EXPECT_EQ(client.listModels(settings), json::Value::array());
        EXPECT_THAT(exceptionsLog(), HasSubstr(c.reported));
    }
    // Requests for model lists stay out of the traffic log, even when they fail; their failures
    // appear in the exceptions log alone.
    EXPECT_EQ(readFile(logs.path() / "openai.log"), "");
}

}  // namespace
}  // namespace wrenlow::test
