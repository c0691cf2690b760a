// The HTTP API's frame and GET routes, through a real HTTP client against the
// running control server.
#include "../RawHttp.h"
#include "../WebTestSupport.h"

#include "model/BuiltInTools.h"
#include "model/ProviderAddresses.h"
#include "model/UsageTracker.h"
#include "shell/BotEditorOptions.h"
#include "web/HttpSession.h"

#include <gmock/gmock.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The destructor puts back just two things, the bots and apiPassword. Another setting that a test
// changes keeps its last value for the tests after it in the same process, as openAiKey does after
// MasterStatusKeepsTheKeySecret.
class ApiGetTest : public ::testing::Test {
protected:
    ApiGetTest() : process(WebProcess::get()) {}
    ~ApiGetTest() override {
        // Cleanup sits in the destructor because a failed ASSERT leaves the test body early; at
        // the end of a body it would then be skipped.
        process.removeAllBots();
        // EmptyMasterPasswordLetsNobodyIn blanks the password. Without this line each later
        // request carrying testPassword would be refused.
        WrenlowMain::settings->put("apiPassword", testPassword);
    }

    // A missing header reads as an empty string, so a comparison fails as a plain mismatch instead
    // of reading an empty optional.
    std::string contentType(const http::Response& response) { return response.header("Content-Type").value_or(""); }

    WebProcess& process;
};

// Each row pairs one way of sending the password with the expected verdict. The row for
// /nothing/here/ shows that the password is checked before the route is looked up: an unknown path
// without a password gets the refusal, not an empty object.
TEST_F(ApiGetTest, PasswordFromHeaderOrQuery) {
    struct Case {
        std::string path;
        http::Headers headers;
        bool allowed;
    };
    // "%20" decodes to a space, so this is the same password as "s3cret+pass" in a query. The
    // upper-case row shows that the comparison heeds case.
    const std::string encoded = "s3cret%20pass";
    const Case cases[] = {
        {"/wrenlow/api/bots/", {{"X-API-Password", testPassword}}, true},
        {"/wrenlow/api/bots/?apiPassword=" + encoded, {}, true},
        {"/wrenlow/api/bots/?apiPassword=s3cret+pass", {}, true},
        {"/wrenlow/api/bots/?apiPassword=" + encoded, {{"X-API-Password", "wrong"}}, false},  // the header wins
        {"/wrenlow/api/bots/", {{"X-API-Password", "S3CRET PASS"}}, false},
        {"/wrenlow/api/bots/?apiPassword=", {}, false},
        {"/wrenlow/api/bots/", {}, false},
        {"/wrenlow/api/nothing/here/", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Headers are passed even when the list is empty, since a call without this argument sends
        // the password by itself, as the later tests rely on.
        const http::Response response = process.get(c.path, c.headers);
        // A refusal is also answered with 200, so a caller has to look for "error" in the body and
        // cannot go by the status.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(contentType(response), "text/javascript;charset=utf-8");
        ASSERT_EQ(response.body.back(), '\n');
        const json::Value body = json::Value::parse(response.body);
        if (c.allowed) EXPECT_TRUE(body.has("bots"));
        else EXPECT_EQ(body, json::Value({{"error", "Invalid apiPassword!"}}));
    }
}

// An empty stored password must not match an empty one sent by the caller; otherwise clearing the
// setting would open the API to everyone.
TEST_F(ApiGetTest, EmptyMasterPasswordLetsNobodyIn) {
    WrenlowMain::settings->put("apiPassword", "");
    // The first round sends an empty header, which takes precedence; the second sends no header,
    // so the empty query value is the one that gets judged.
    for (const http::Headers& headers : {http::Headers{{"X-API-Password", ""}}, http::Headers{}}) {
        EXPECT_EQ(process.getJson("/wrenlow/api/bots/?apiPassword=", headers),
                  json::Value({{"error", "Invalid apiPassword!"}}));
    }
}

TEST_F(ApiGetTest, BotsMapsEveryBotToItsSummary) {
    process.launch("alpha");
    // The option is called "server" but the summary shows it as "ircServer", which the last check
    // below depends on.
    process.launch("beta", json::Value{{"model", "gpt-4o"}, {"server", "irc.example"}});
    const json::Value bots = process.getJson("/wrenlow/api/bots/").get("bots");
    ASSERT_EQ(bots.size(), 2u);
    EXPECT_EQ(bots.get("alpha").getString("id"), "alpha");
    EXPECT_EQ(bots.get("alpha").getString("status"), "DISCONNECTED");
    EXPECT_EQ(bots.get("beta").getString("model"), "gpt-4o");
    EXPECT_EQ(bots.get("beta").getString("ircServer"), "irc.example");
}

// The list is printed bot by bot, each usage report once per ledger change:
// it must read exactly as the summaries print, before and after responses.
TEST_F(ApiGetTest, BotsListReadsAsTheSummariesPrint) {
    // The quote, the non-ASCII letter and the line break all need care in JSON text, so a list
    // printed with different escaping would show up in the comparison.
    process.launch("alpha", json::Value{{"model", "gpt-\"ø\"\n"}, {"server", "irc.example"}});
    process.launch("beta", json::Value{{"gptEnabled", false}});
    process.launch("gamma");
    // Builds the expected body from the live bots, in getBots() order and with the closing line
    // break. The comparison is on text, so key order and spacing count too. Call it right after
    // the GET, with no change of state in between.
    auto listAsSummariesPrint = [&] {
        json::Value bots = json::Value::object();
        for (const auto& bot : process.main().getBots()) bots.put(bot->getBotId(), bot->toJSONObject());
        return json::Value{{"bots", bots}}.dump() + "\n";
    };
    // Writes a finished response straight into the usage ledger, without a request to a provider.
    // Input and output get the same count, so 12 tokens are recorded as a total of 24.
    auto respond = [](const char* botId, const char* model, long long tokens) {
        const json::Value response{{"model", model}, {"service_tier", "default"}, {"output", json::Value::array()},
                                   {"usage", json::Value{{"input_tokens", tokens}, {"output_tokens", tokens},
                                                         {"total_tokens", 2 * tokens}}}};
        WrenlowMain::usageTracker->record(botId, std::string(ProviderAddresses::defaultResponsesApiUrl), response);
    };
    EXPECT_EQ(process.get("/wrenlow/api/bots/").body, listAsSummariesPrint());
    // Alpha and beta now have usage and gamma has none, so the list mixes both kinds of report.
    respond("alpha", "gpt-4o", 12);
    respond("beta", "gpt-4.1-mini", 3);
    const std::string afterFirst = process.get("/wrenlow/api/bots/").body;
    EXPECT_EQ(afterFirst, listAsSummariesPrint());
    // A second entry for a bot that was already listed: a report reused from the previous GET
    // would now be out of date.
    respond("alpha", "gpt-4.1-mini", 5);
    const std::string afterSecond = process.get("/wrenlow/api/bots/").body;
    EXPECT_EQ(afterSecond, listAsSummariesPrint());
    // Guards the equalities above: if usage did not reach the list at all, both sides could still
    // agree.
    EXPECT_NE(afterSecond, afterFirst);
    // Alpha was recorded twice, with 12 and with 5 tokens; beta's one response must not be counted
    // here.
    EXPECT_EQ(json::Value::parse(afterSecond).get("bots").get("alpha").get("usage").getLong("requests"), 2);
}

TEST_F(ApiGetTest, ModelsOptionsAndBuiltInTools) {
    const json::Value reply = process.getJson("/wrenlow/api/models/");
    ASSERT_TRUE(reply.get("models").isArray());
    EXPECT_EQ(reply.get("options"), BotEditorOptions::defaults("", true));
    // The size is asserted first so that at(i) stays in range in the loop, which also pins the
    // order of the names.
    ASSERT_EQ(reply.get("builtInTools").size(), builtInToolNames.size());
    for (std::size_t i = 0; i < builtInToolNames.size(); ++i)
        EXPECT_EQ(reply.get("builtInTools").at(i).asString(), builtInToolNames[i]);
}

TEST_F(ApiGetTest, MasterStatusKeepsTheKeySecret) {
    // A recognisable key is stored so that the raw body can be searched for it. Searching the text
    // catches a leak under whatever field name.
    WrenlowMain::settings->put("openAiKey", "sk-very-secret-key");
    const http::Response response = process.get("/wrenlow/api/master/");
    EXPECT_EQ(contentType(response), "application/json;charset=utf-8");
    EXPECT_EQ(response.header("Cache-Control").value_or(""), "no-store");
    EXPECT_THAT(response.body, Not(HasSubstr("sk-very-secret-key")));
    EXPECT_THAT(response.body, Not(HasSubstr(testPassword)));
    const json::Value reply = json::Value::parse(response.body);
    EXPECT_TRUE(reply.getBoolean("hasOpenAiKey"));
    EXPECT_EQ(reply.get("apiUrls").getString("modelsApiUrl"), process.provider().modelsUrl());
    EXPECT_EQ(reply.get("apiUrls").getString("completionsApiUrl"), "");
    EXPECT_TRUE(reply.get("pricing").isObject());
    EXPECT_FALSE(reply.has("error"));
    // A key made of blanks counts as no key, so the flag turns false although the setting is not
    // empty.
    WrenlowMain::settings->put("openAiKey", "  ");
    EXPECT_FALSE(process.getJson("/wrenlow/api/master/").getBoolean("hasOpenAiKey"));
}

TEST_F(ApiGetTest, ExportCopiesTheStoredSettings) {
    // "custom" is an option of the test's own. It must come back unchanged, because the export is
    // compared with the whole stored snapshot.
    process.launch("alpha", json::Value{{"password", "irc-secret"}, {"custom", json::Value::array().push(1)}});
    const http::Response found = process.get("/wrenlow/api/bot/alpha/export/");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(contentType(found), "application/json;charset=utf-8");
    EXPECT_EQ(found.header("Cache-Control").value_or(""), "no-store");
    EXPECT_EQ(json::Value::parse(found.body), process.main().getBotbyIdentifier("alpha")->getBotOptions()->snapshot());
    // The export carries the IRC password in clear, unlike the models view of a bot, which is why
    // the no-store header above matters.
    EXPECT_EQ(json::Value::parse(found.body).getString("password"), "irc-secret");

    // An unknown bot gets a real 404 here, while the other bot routes answer it with an empty
    // object.
    const http::Response missing = process.get("/wrenlow/api/bot/nosuchbot/export/");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(contentType(missing), "application/json;charset=utf-8");
    EXPECT_EQ(json::Value::parse(missing.body), json::Value({{"error", "Bot not found: nosuchbot"}}));

    // "/bot/export/" names no identifier; "/bot/a/b/export/" names "a/b".
    const http::Response none = process.get("/wrenlow/api/bot/export/");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(json::Value::parse(none.body), json::Value::object());
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/alpha/x/export/"), json::Value({{"error", "Bot not found: alpha/x"}}));
}

TEST_F(ApiGetTest, BotRouteAddressing) {
    auto bot = process.launch("x");
    // The answer wherever the path leads to no bot: no identifier, an unknown one, one in the
    // wrong case, or a path that is not a bot route.
    const json::Value empty = json::Value::object();
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/"), empty);
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/nosuchbot/privmsg/?to=a&message=b"), empty);
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/X/"), empty);  // exact, case-sensitive lookup
    EXPECT_EQ(process.getJson("/wrenlow/api/bots/x/"), empty);
    EXPECT_EQ(process.getJson("/wrenlow/api"), empty);
    // The doubled slash is tolerated: the empty segment is skipped and "x" is still found.
    EXPECT_EQ(process.getJson("/wrenlow/api/bot//x/"), json::Value({{"bot", bot->toJSONObject()}}));
    // "%23c" is "#c". With no message given, the command adds nothing and the summary comes back
    // alone, just as for the unknown command below.
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/x/privmsg/?to=%23c"), json::Value({{"bot", bot->toJSONObject()}}));
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/x/unknown/"), json::Value({{"bot", bot->toJSONObject()}}));
}

TEST_F(ApiGetTest, ModelsCommandShowsTheEditorViewWithoutSecrets) {
    // Mixes two-, three- and four-byte UTF-8 characters, so a wrong conversion on the way in or
    // out would change the text.
    const std::string preamble = "Привет 你好 🎉 — naïve";
    auto bot = process.launch("x", json::Value{{"systemPreamble", preamble}, {"password", "irc-secret"}});
    const http::Response response = process.get("/wrenlow/api/bot/x/models/");
    EXPECT_THAT(response.body, Not(HasSubstr("irc-secret")));
    const json::Value reply = json::Value::parse(response.body);
    EXPECT_EQ(reply.getString("preamble"), preamble);
    // The bot was launched without a model, so this is the default one.
    EXPECT_EQ(reply.getString("model"), "gpt-3.5-turbo");
    EXPECT_TRUE(reply.get("models").isArray());
    // The view says whether a password is set and leaves out its value. The operator password was
    // not given, hence false.
    EXPECT_TRUE(reply.get("options").getBoolean("hasPassword"));
    EXPECT_FALSE(reply.get("options").getBoolean("hasOperatorPassword"));
    // A fixed count, so adding or removing a built-in tool means changing this number as well.
    EXPECT_EQ(reply.get("builtInTools").size(), 16u);

    EXPECT_EQ(process.getJson("/wrenlow/api/bot/x/preamble/").getString("preamble"), preamble);
    EXPECT_EQ(process.getJson("/wrenlow/api/bot/x/tools/").get("toolUrls"), json::Value::array());
}

TEST_F(ApiGetTest, SummaryIsTakenBeforeTheCommand) {
    auto bot = process.launch("x");
    // The bot starts disabled. The reply still says so while the bot itself is already enabled;
    // the disable call then shows the reverse.
    const json::Value reply = process.getJson("/wrenlow/api/bot/x/enable/");
    EXPECT_FALSE(reply.get("bot").getBoolean("enabled"));
    EXPECT_TRUE(bot->isEnabled());
    EXPECT_TRUE(process.getJson("/wrenlow/api/bot/x/disable/").get("bot").getBoolean("enabled"));
    EXPECT_FALSE(bot->isEnabled());
}

TEST_F(ApiGetTest, ChannelViewIsNeverCached) {
    process.launch("x");
    // This route combines no-store with the plain script content type, whereas the master and
    // export routes answer as application/json.
    const http::Response response = process.get("/wrenlow/api/bot/x/channel/?name=lobby");
    EXPECT_EQ(response.header("Cache-Control").value_or(""), "no-store");
    EXPECT_EQ(contentType(response), "text/javascript;charset=utf-8");
    EXPECT_TRUE(json::Value::parse(response.body).has("bot"));
}

TEST_F(ApiGetTest, RemoveAndShutdown) {
    // Remove takes a bot out of the registry; shutdown stops it but leaves it registered. Both
    // replies still hold the summary, as it is taken before the command runs.
    auto keep = process.launch("keep");
    process.launch("gone");
    EXPECT_TRUE(process.getJson("/wrenlow/api/bot/gone/remove/").has("bot"));
    EXPECT_EQ(process.main().getBotbyIdentifier("gone"), nullptr);
    EXPECT_TRUE(process.getJson("/wrenlow/api/bot/keep/shutdown/").has("bot"));
    EXPECT_FALSE(keep->isRunning());
    EXPECT_NE(process.main().getBotbyIdentifier("keep"), nullptr);  // still registered
}

TEST_F(ApiGetTest, PostSharesTheFrame) {
    EXPECT_EQ(json::Value::parse(http::HttpClient::post(process.url("/wrenlow/api/bots/"), "{}").body),
              json::Value({{"error", "Invalid apiPassword!"}}));
    const std::string body = json::Value{{"apiPassword", testPassword}}.dump();
    // Getting a different error than the refusal above proves that the body's password was
    // accepted and the request reached the routes.
    EXPECT_EQ(json::Value::parse(http::HttpClient::post(process.url("/wrenlow/api"), body).body),
              json::Value({{"error", "Unable to complete the bot command."}}));
    // The body's password does not count for a GET, nor the query's for a POST.
    EXPECT_EQ(json::Value::parse(
                  http::HttpClient::post(process.url("/wrenlow/api?apiPassword=s3cret+pass"), "not json").body),
              json::Value({{"error", "Invalid apiPassword!"}}));
}

TEST_F(ApiGetTest, ExpectContinueGetsTheInterimAnswer) {
    const std::string body = json::Value{{"apiPassword", testPassword}}.dump();
    // Written by hand to see the interim answer itself. The body goes out together with the
    // headers, and the server must still send 100 before the final 200.
    const std::string answer = rawExchange(
        process.port(), "POST /wrenlow/api HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(firstStatus(answer), 100);
    EXPECT_THAT(answer, HasSubstr("HTTP/1.1 200 OK"));
    EXPECT_THAT(answer, HasSubstr("{\"error\":\"Unable to complete the bot command.\"}\n"));
}

TEST_F(ApiGetTest, MalformedAndOversizedRequests) {
    const std::string auth = "X-API-Password: " + std::string(testPassword) + "\r\n";
    // "%00" decodes to a zero byte inside the identifier. The password is valid, so the 400 comes
    // from the path alone.
    const std::string nul = rawExchange(process.port(), "GET /wrenlow/api/bot/a%00b/ HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n");
    EXPECT_EQ(firstStatus(nul), 400);
    // "zz" is not a pair of hex digits. No password is sent, so a 400 here means that the request
    // is rejected before the password check.
    EXPECT_EQ(firstStatus(rawExchange(process.port(), "GET /wrenlow/api/%zz HTTP/1.1\r\nHost: x\r\n\r\n")), 400);
    EXPECT_EQ(firstStatus(rawExchange(process.port(), "NONSENSE\r\n\r\n")), 400);

    // Refused on its announced length, before the body is read.
    const std::string oversized =
        rawExchange(process.port(), "POST /wrenlow/api/bots/ HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        std::to_string(HttpSession::bodyLimit + 1) + "\r\n\r\n");
    // One byte over the limit is announced and no body follows, so a server that waited for the
    // body would not get to this answer.
    EXPECT_EQ(firstStatus(oversized), 413);

    // The value alone is longer than the limit, so the result does not depend on the size of the
    // other header lines.
    const std::string longHeader(HttpSession::headerLimit + 1, 'h');
    EXPECT_EQ(firstStatus(rawExchange(process.port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + longHeader + "\r\n\r\n")),
              431);
}

TEST_F(ApiGetTest, KeepAliveAnswersEveryRequestOnOneConnection) {
    const std::string request = "GET /wrenlow/api/bots/ HTTP/1.1\r\nHost: x\r\nX-API-Password: " +
                                std::string(testPassword) + "\r\n\r\n";
    // Asks the server to close after this answer, which ends the exchange; the two requests before
    // it leave the connection open.
    const std::string last = "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::string answer = rawExchange(process.port(), request + request + last);
    std::size_t responses = 0;
    // Counts status lines, moving one character past each match. Two list requests and the last
    // one make three.
    for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
        ++responses;
    EXPECT_EQ(responses, 3u);
    EXPECT_THAT(answer, HasSubstr("HTTP/1.1 404"));  // pages are not served yet
}

}  // namespace
}  // namespace wrenlow::test
