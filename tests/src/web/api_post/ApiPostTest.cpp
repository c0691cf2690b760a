// The HTTP API's POST routes, through a real HTTP client against the running
// control server; the pricing document comes from a local server and the
// channel actions run against a real IRC server.
#include "../RawHttp.h"
#include "../WebTestSupport.h"

#include "irc/Client.h"
#include "model/OpenAIPriceUpdater.h"
#include "model/UsageTracker.h"
#include "shell/BotEditorOptions.h"
#include "shell/ConfigDirectory.h"
#include "shell/JsonFiles.h"
#include "support/FakeHttpServer.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "web/HttpSession.h"

#include <gmock/gmock.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The default for both post helpers. A test that wants no password header has to pass {}
// explicitly.
const http::Headers withPassword{{"X-API-Password", testPassword}};

// Restores the bots and the pricing addresses after each test. Master settings such as openAiKey
// are not reset here, so a test that needs them unchanged has to put them back itself, as
// SaveApiUrlsReplacesAndRemovesOverrides does.
class ApiPostTest : public ::testing::Test {
protected:
    ApiPostTest() : process(WebProcess::get()) {}
    ~ApiPostTest() override {
        process.removeAllBots();
        // The pricing test points the updater at a server that lives inside the test body. That
        // server is gone by now, so its address must not stay behind for a later preview.
        OpenAIPriceUpdater::setAddresses(OpenAIPriceUpdater::defaultAddresses());
    }

    // The body is sent exactly as given, so tests can post broken JSON or other encodings. Headers
    // are taken by value because callers often extend a copy of the default list.
    http::Response post(const std::string& path, const std::string& body, http::Headers headers = withPassword) {
        http::Request request;
        request.method = "POST";
        request.url = process.url("/wrenlow/api" + path);
        request.headers = std::move(headers);
        request.body = body;
        // Bounds the whole exchange, so a server that hangs fails the test after a minute instead
        // of blocking the run.
        request.totalTimeout = std::chrono::seconds(60);
        return http::HttpClient::send(request);
    }
    // Drops the status and the headers; use post() where those are checked.
    json::Value postJson(const std::string& path, const json::Value& body, http::Headers headers = withPassword) {
        return json::Value::parse(post(path, body.dump(), std::move(headers)).body);
    }
    static std::string contentType(const http::Response& response) { return response.header("Content-Type").value_or(""); }

    // Reads the whole log at each call, so a check covers everything the file holds at that
    // moment, not just the last request.
    std::string exceptionsLog() { return readFile(ProcessLogs::logsFolder() / "exceptions.log"); }
    // Read from disk at each call, so these helpers show what was really saved, as opposed to what
    // the settings hold in memory.
    json::Value masterFile() { return JsonFiles::read(WrenlowMain::configDirectory->masterFile()); }
    json::Value botFile(const std::string& botId) { return JsonFiles::read(WrenlowMain::configDirectory->botFile(botId)); }

    WebProcess& process;
};

// ---------------------------------------------------------------------------
// The frame

TEST_F(ApiPostTest, PasswordFromHeaderOrBody) {
    const json::Value refused{{"error", "Invalid apiPassword!"}};
    // "x" is not a valid action on purpose: the error about the action can appear only once the
    // password has been accepted.
    const std::string bodyPassword = json::Value{{"apiPassword", testPassword}, {"action", "x"}}.dump();
    EXPECT_EQ(json::Value::parse(post("/master/", bodyPassword, {}).body).getString("error"),
              "Invalid master configuration action.");
    // The body holds the right password, but a header that is present decides, and this one is
    // wrong.
    EXPECT_EQ(json::Value::parse(post("/master/", bodyPassword, {{"X-API-Password", "wrong"}}).body), refused);
    // A number is not taken as a password, nor turned into text for the comparison.
    EXPECT_EQ(json::Value::parse(post("/master/", R"({"apiPassword": 5})", {}).body), refused);

    // The refusal has the plain script type although accepted requests to this route answer as
    // application/json: it is given before the route takes over.
    const http::Response denied = post("/master/", "{}", {});
    EXPECT_EQ(denied.status, 200);
    EXPECT_EQ(contentType(denied), "text/javascript;charset=utf-8");
    EXPECT_EQ(json::Value::parse(denied.body), refused);
}

TEST_F(ApiPostTest, BodiesThatAreNotObjectsCountAsEmpty) {
    // No JSON, JSON of another kind, nothing at all, and an object cut off before its closing
    // brace. The last one must not be half used: its "save" is ignored like the rest. The password
    // travels in the header, so losing the body does not lose access.
    for (const std::string body : {"not json", "[1, 2]", "", "{\"action\": \"save\""}) {
        SCOPED_TRACE(body);
        const http::Response response = post("/master/", body);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(contentType(response), "application/json;charset=utf-8");
        EXPECT_EQ(response.header("Cache-Control").value_or(""), "no-store");
        EXPECT_EQ(json::Value::parse(response.body), json::Value({{"error", "Invalid master configuration action."}}));
    }
    // Line breaks between the lines of a body are dropped, as the pages send them.
    EXPECT_EQ(json::Value::parse(post("/bots/add/", "{\r\n\"id\":\n\"x\"\n}").body), json::Value::object());

    // Too large to read at all: refused on its announced length, before the routes see it.
    const std::string answer = rawExchange(process.port(), "POST /wrenlow/api/master/ HTTP/1.1\r\nHost: x\r\n"
                                                           "X-API-Password: " + std::string(testPassword) +
                                                           "\r\nContent-Length: " +
                                                           std::to_string(HttpSession::bodyLimit + 1) + "\r\n\r\n");
    EXPECT_EQ(firstStatus(answer), 413);
    // The 413 carries no JSON error, which shows that no route produced it.
    EXPECT_THAT(answer, Not(HasSubstr("error")));
}

TEST_F(ApiPostTest, BodyFollowsItsDeclaredCharacterSet) {
    // "\xE9" is "é" in ISO-8859-1 but is not valid UTF-8 when it stands alone, so reading the body
    // with the wrong character set would be noticed.
    const std::string latin1 = "{\"action\":\"save\",\"openAiKey\":\"sk-caf\xE9\"}";
    http::Headers headers = withPassword;
    // Appended last, so that headers.back() below is this entry and the password stays in place.
    headers.emplace_back("Content-Type", "application/json; charset=ISO-8859-1");
    EXPECT_EQ(json::Value::parse(post("/master/", latin1, headers).body), json::Value({{"hasOpenAiKey", true}}));
    // The single byte E9 has become the UTF-8 pair C3 A9, so the key was converted before it was
    // stored.
    EXPECT_EQ(masterFile().getString("openAiKey"), "sk-caf\xC3\xA9");

    // With an unknown character set the body counts as empty. It does hold a valid "save", so the
    // complaint about the action shows that nothing of it was used.
    headers.back().second = "application/json; charset=no-such-set";
    EXPECT_EQ(json::Value::parse(post("/master/", latin1, headers).body).getString("error"),
              "Invalid master configuration action.");
}

TEST_F(ApiPostTest, UnknownRoutesAnswerEmpty) {
    EXPECT_EQ(postJson("/bots/", json::Value::object()), json::Value::object());
    // The trailing slash is part of the route: "/master" is unknown while "/master/" is served.
    EXPECT_EQ(postJson("/master", json::Value::object()), json::Value::object());
    EXPECT_EQ(postJson("/bot/", json::Value::object()), json::Value::object());
    // The bot is looked up before the command, so a valid command for an unknown bot gets the
    // empty answer too.
    EXPECT_EQ(postJson("/bot/nosuchbot/model/", json::Value{{"model", "m"}}), json::Value::object());
    const http::Response plain = post("/bots/", "{}");
    EXPECT_EQ(contentType(plain), "text/javascript;charset=utf-8");
    // header() returns an optional; false means that the header is absent, not that it is empty.
    EXPECT_FALSE(plain.header("Cache-Control"));
}

// ---------------------------------------------------------------------------
// Master actions

TEST_F(ApiPostTest, SaveKeyStoresItTrimmedAndNeverEchoesIt) {
    // The blanks around the key must be gone both in the file and in the live settings, and the
    // reply may confirm the key without repeating it.
    const http::Response saved = post("/master/", json::Value{{"action", "save"}, {"openAiKey", "  sk-new-secret  "}}.dump());
    EXPECT_THAT(saved.body, Not(HasSubstr("sk-new-secret")));
    EXPECT_EQ(json::Value::parse(saved.body), json::Value({{"hasOpenAiKey", true}}));
    EXPECT_EQ(masterFile().getString("openAiKey"), "sk-new-secret");
    EXPECT_EQ(WrenlowMain::settings->get("openAiKey"), json::Value("sk-new-secret"));

    // Each body goes with a part of the expected message. For a missing or wrongly typed key just
    // its name is pinned, not the full sentence.
    const std::pair<json::Value, std::string> refusals[] = {
        {json::Value{{"action", "save"}, {"openAiKey", "   "}}, "Enter a non-empty OpenAI key without line breaks."},
        {json::Value{{"action", "save"}, {"openAiKey", "sk-a\nsk-b"}}, "Enter a non-empty OpenAI key without line breaks."},
        {json::Value{{"action", "save"}}, "openAiKey"},
        {json::Value{{"action", "save"}, {"openAiKey", 42}}, "openAiKey"},
        {json::Value{{"action", "launch"}}, "Invalid master configuration action."},
    };
    for (const auto& [body, expected] : refusals) {
        SCOPED_TRACE(body.dump());
        const json::Value reply = postJson("/master/", body);
        // One member means that the reply is the error alone, with no "hasOpenAiKey" beside it.
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_THAT(reply.getString("error"), HasSubstr(expected));
        // Refused master actions are logged with the same sentence that the caller sees.
        EXPECT_THAT(exceptionsLog(), HasSubstr(reply.getString("error")));
    }
    // The earlier key survives all refusals.
    EXPECT_EQ(masterFile().getString("openAiKey"), "sk-new-secret");
    // The key with a line break began with "sk-a". The log must name the problem without quoting
    // the rejected key.
    EXPECT_THAT(exceptionsLog(), Not(HasSubstr("sk-a")));
}

TEST_F(ApiPostTest, SaveApiUrlsReplacesAndRemovesOverrides) {
    // Kept for the restore at the end, because these settings are shared with the tests that
    // follow.
    const json::Value original = WrenlowMain::settings->snapshot();
    // One value of each kind: blanks to trim, an empty string that removes the override, and a
    // plain HTTP address.
    const json::Value urls{{"modelsApiUrl", " https://models.example/v1/models "},
                           {"responsesApiUrl", ""},
                           {"completionsApiUrl", "http://completions.example/"}};
    EXPECT_EQ(postJson("/master/", json::Value{{"action", "saveApiUrls"}, {"apiUrls", urls}}),
              json::Value({{"apiUrls", json::Value{{"modelsApiUrl", "https://models.example/v1/models"},
                                                   {"responsesApiUrl", ""},
                                                   {"completionsApiUrl", "http://completions.example/"}}}}));
    // The reply lists the removed address as an empty string, but the file no longer has the key
    // at all.
    EXPECT_FALSE(masterFile().has("responsesApiUrl"));
    EXPECT_EQ(masterFile().getString("modelsApiUrl"), "https://models.example/v1/models");

    // Taken after the successful save, so that the three refusals below can be shown to leave the
    // file as it was.
    const json::Value before = masterFile();
    const json::Value badScheme{{"modelsApiUrl", "ftp://models.example/"}};
    EXPECT_EQ(postJson("/master/", json::Value{{"action", "saveApiUrls"}, {"apiUrls", badScheme}}).getString("error"),
              "modelsApiUrl must be an HTTP or HTTPS URL.");
    EXPECT_THAT(postJson("/master/", json::Value{{"action", "saveApiUrls"}}).getString("error"), HasSubstr("apiUrls"));
    EXPECT_THAT(postJson("/master/", json::Value{{"action", "saveApiUrls"}, {"apiUrls", "x"}}).getString("error"),
                HasSubstr("apiUrls"));
    EXPECT_EQ(masterFile(), before);

    // Goes through the same update as the route, so the file is put right as well as the memory.
    // This stands at the end of the body, so the checks above are EXPECTs: a failed ASSERT would
    // skip it.
    WrenlowMain::instance().updateApiUrls(json::Value{{"modelsApiUrl", original.getString("modelsApiUrl")},
                                                      {"responsesApiUrl", original.getString("responsesApiUrl")},
                                                      {"completionsApiUrl", ""}});
}

// A provider pricing document with one change from the seeded table and one new model.
std::string pricingDocument() {
    // Against the seeded table gpt-4o is unchanged, gpt-4.1 differs and gpt-new is new. o9 has "-"
    // as its cached price and so cannot be taken over. The counts in the test below follow from
    // these four rows.
    return "### Standard pricing data\n\n| Model | Input | Output | Cached input |\n| --- | --- | --- | --- |\n"
           "| gpt-4o | $2.50 | $10.00 | $1.25 |\n| gpt-4.1 | $1.00 | $8.00 | $0.50 |\n"
           "| gpt-new | $1.00 | $4.00 | $0.10 |\n| o9 | $1.00 | $4.00 | - |\n\n### Batch pricing data\n";
}

TEST_F(ApiPostTest, PricingPreviewThenApply) {
    // Captured by reference, so the server can be switched to failing later without being
    // replaced.
    unsigned status = 200;
    FakeHttpServer docs([&](const FakeRequest&) { return FakeResponse::text(pricingDocument(), status); });
    OpenAIPriceUpdater::setAddresses({docs.url("/pricing.md"), docs.url("/models/")});
    const std::filesystem::path pricingPath = WrenlowMain::usageTracker->pricingPath();
    // The table before the preview, to prove that looking at prices does not write them.
    const json::Value seeded = JsonFiles::read(pricingPath);

    const http::Response previewed = post("/master/", R"({"action": "previewPricing"})");
    EXPECT_EQ(contentType(previewed), "application/json;charset=utf-8");
    EXPECT_EQ(previewed.header("Cache-Control").value_or(""), "no-store");
    const json::Value preview = json::Value::parse(previewed.body).get("preview");
    EXPECT_EQ(preview.getString("source"), docs.url("/pricing.md"));
    // Three of the four rows are usable; o9 is reported under "skipped" with its reason.
    EXPECT_EQ(preview.getLong("modelCount"), 3);
    EXPECT_EQ(preview.get("skipped"), json::Value::array().push("o9: no cached-input price published"));
    // The unchanged gpt-4o is left out. The size is asserted because the next lines read entries 0
    // and 1.
    ASSERT_EQ(preview.get("changes").size(), 2u);
    EXPECT_EQ(preview.get("changes").at(0).getString("model"), "gpt-4.1");
    // The second change is gpt-new, which had no earlier price to show.
    EXPECT_TRUE(preview.get("changes").at(1).get("before").isNull());
    EXPECT_EQ(JsonFiles::read(pricingPath), seeded);

    // The token ties this call to the preview just fetched, so what is applied is what was shown.
    const json::Value applyBody{{"action", "applyPricing"}, {"token", preview.getString("token")}};
    const json::Value applied = postJson("/master/", applyBody);
    const json::Value& pricing = applied.get("pricing");
    EXPECT_EQ(pricing.getString("source"), docs.url("/pricing.md"));
    // The table is merged, not replaced: the document brought 3 models, yet 6 are present
    // afterwards, so models it does not mention keep their prices.
    EXPECT_EQ(pricing.getLong("modelCount"), 6);
    // The changed gpt-4.1 and the added gpt-new.
    EXPECT_EQ(pricing.getLong("updated"), 2);
    // The price keeps its two decimals as published; a conversion to a floating-point number and
    // back could lose them.
    EXPECT_EQ(JsonFiles::read(pricingPath).get("models").get("gpt-4.1").getDecimal("inputPerMillion").toString(), "1.00");

    // The same token a second time: applying used it up, so a repeated click cannot apply the
    // prices twice.
    EXPECT_EQ(postJson("/master/", applyBody),
              json::Value({{"error", "Pricing preview expired or was replaced; fetch a new preview."}}));
    EXPECT_THAT(postJson("/master/", json::Value{{"action", "applyPricing"}}).getString("error"), HasSubstr("token"));

    // A failed fetch changes nothing and says why.
    const json::Value after = JsonFiles::read(pricingPath);
    // The handler reads this at each request, so from here on the documentation server answers
    // 404.
    status = 404;
    EXPECT_EQ(postJson("/master/", json::Value{{"action", "previewPricing"}}),
              json::Value({{"error", "OpenAI documentation returned HTTP 404"}}));
    EXPECT_EQ(JsonFiles::read(pricingPath), after);
    EXPECT_THAT(exceptionsLog(), HasSubstr("OpenAI documentation returned HTTP 404"));
}

// ---------------------------------------------------------------------------
// Import and launch

TEST_F(ApiPostTest, ImportTakesAnExportedConfigurationDisabled) {
    // The configuration says enabled, but an import stores it disabled, so a copied bot does not
    // connect by itself.
    const json::Value options{{"server", "irc.example"}, {"nickname", "imp"}, {"enabled", true}, {"password", "irc-pass"}};
    const http::Response response = post("/bots/import/", json::Value{{"id", "imp"}, {"botOptions", options}}.dump());
    EXPECT_EQ(contentType(response), "application/json;charset=utf-8");
    EXPECT_EQ(response.header("Cache-Control").value_or(""), "no-store");
    EXPECT_THAT(response.body, Not(HasSubstr("irc-pass")));
    const json::Value reply = json::Value::parse(response.body);
    EXPECT_EQ(reply.getString("id"), "imp");
    EXPECT_EQ(reply.get("bot").getString("id"), "imp");
    EXPECT_FALSE(reply.get("bot").getBoolean("enabled"));
    ASSERT_NE(process.main().getBotbyIdentifier("imp"), nullptr);
    // The switch to disabled must be in the file too, or the bot could come back enabled when it
    // is next loaded from there.
    EXPECT_FALSE(botFile("imp").getBoolean("enabled"));

    // The first row depends on the import above having taken the name "imp". The rows for "other"
    // use a free name, so the error comes from the options and not from a duplicate.
    const std::pair<json::Value, std::string> refusals[] = {
        {json::Value{{"id", "imp"}, {"botOptions", options}}, "Bot already exists: imp"},
        {json::Value{{"id", "other"}, {"botOptions", json::Value{{"openAiKey", "k"}}}},
         "Import a single bot configuration, not master settings (openAiKey)."},
        {json::Value{{"id", "other"}, {"botOptions", json::Value::object()}}, "The bot configuration is empty."},
        {json::Value{{"id", "wrenlow"}, {"botOptions", options}}, "Invalid or reserved bot identifier: wrenlow"},
        {json::Value{{"id", "other"}}, "botOptions"},
        {json::Value{{"botOptions", options}}, "id"},
    };
    for (const auto& [body, expected] : refusals) {
        SCOPED_TRACE(body.dump());
        const json::Value refused = postJson("/bots/import/", body);
        // A refusal holds the error and nothing else, and the same sentence goes to the log.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_THAT(refused.getString("error"), HasSubstr(expected));
        EXPECT_THAT(exceptionsLog(), HasSubstr(refused.getString("error")));
    }
    // None of the refused imports may leave a registered bot behind.
    EXPECT_EQ(process.main().getBotbyIdentifier("other"), nullptr);
}

TEST_F(ApiPostTest, LaunchAsSentOrThroughTheEditorCheck) {
    // A launch lacking the options or the identifier is answered with an empty object, where the
    // import route names the missing key.
    EXPECT_EQ(postJson("/bots/add/", json::Value{{"id", "x"}}), json::Value::object());
    EXPECT_EQ(postJson("/bots/add/", json::Value{{"botOptions", json::Value::object()}}), json::Value::object());
    EXPECT_EQ(process.main().getBotbyIdentifier("x"), nullptr);

    // As sent: nothing is checked or dropped.
    const json::Value raw{{"enabled", false}, {"custom", "kept"}};
    // Without the "editor" flag the options are stored as they come, including a key that the
    // editor does not know.
    const json::Value launched = postJson("/bots/add/", json::Value{{"id", "raw"}, {"botOptions", raw}});
    EXPECT_EQ(launched.get("bot").getString("id"), "raw");
    EXPECT_EQ(process.main().getBotbyIdentifier("raw")->getBotOptions()->get("custom"), json::Value("kept"));
    // The name is taken now. This route reports that with the general sentence, not with the "Bot
    // already exists" of the import.
    EXPECT_EQ(postJson("/bots/add/", json::Value{{"id", "raw"}, {"botOptions", raw}}),
              json::Value({{"error", "Unable to complete the bot command."}}));

    // Through the editor's check: the launch page's whole form.
    json::Value form = BotEditorOptions::defaults("ed", true);
    // Keeps the bot from connecting once the launch succeeds.
    form.put("enabled", false);
    form.put("server", "irc.example");
    form.put("model", "gpt-4o");
    // A key the editor does not know: it is no reason to refuse the form, but it must not be
    // stored.
    form.put("custom", "dropped");
    form.put("systemPreamble", "Be brief.");
    // A form that lacks a key the check requires gets the check's own sentence.
    const std::pair<const char*, const char*> missing[] = {
        {"systemPreamble", "System preamble must be text."},
        {"model", "Select a model."},
        {"acceptInvites", "acceptInvites must be true or false."},
        {"ignore", "ignore must contain non-empty names without spaces or commas."},
    };
    for (const auto& [key, error] : missing) {
        SCOPED_TRACE(key);
        json::Value lacking = form;
        // Asserts that the key was there; if the defaults lost it, the case would no longer test a
        // removal.
        ASSERT_TRUE(lacking.remove(key));
        EXPECT_EQ(postJson("/bots/add/", json::Value{{"id", "ed"}, {"editor", true}, {"botOptions", lacking}}),
                  json::Value({{"error", error}}));
        EXPECT_THAT(exceptionsLog(), HasSubstr(error));
    }
    // The check comes before the launch, so four refused forms have left no bot and the name "ed"
    // is still free.
    EXPECT_EQ(process.main().getBotbyIdentifier("ed"), nullptr);

    // A blank model is treated like a missing one.
    form.put("model", " ");
    EXPECT_EQ(postJson("/bots/add/", json::Value{{"id", "ed"}, {"editor", true}, {"botOptions", form}}),
              json::Value({{"error", "Select a model."}}));
    EXPECT_THAT(exceptionsLog(), HasSubstr("Select a model."));

    // Back to a valid form, whose launch under the same name must now work.
    form.put("model", "gpt-4o");
    const json::Value edited = postJson("/bots/add/", json::Value{{"id", "ed"}, {"editor", true}, {"botOptions", form}});
    // Prints the reply on failure, which then holds the reason for the refusal.
    ASSERT_TRUE(edited.has("bot")) << edited.dump();
    EXPECT_EQ(edited.get("bot").getString("model"), "gpt-4o");
    const json::Value stored = process.main().getBotbyIdentifier("ed")->getBotOptions()->snapshot();
    EXPECT_EQ(stored.getString("systemPreamble"), "Be brief.");
    // Contrast this with the bot "raw" above, which kept its "custom" key because it skipped the
    // check.
    EXPECT_FALSE(stored.has("custom"));
    EXPECT_FALSE(stored.has("preamble"));
    EXPECT_EQ(botFile("ed").getString("systemPreamble"), "Be brief.");
}

// ---------------------------------------------------------------------------
// Bot commands

TEST_F(ApiPostTest, SettingsGoThroughTheEditorUpdate) {
    auto bot = process.launch("x", json::Value{{"server", "irc.example"}});
    // Starts from the complete editor form, since the update refuses a form that lacks a required
    // key; the lines below then change single values.
    json::Value change = bot->getEditorOptions();
    change.put("model", "gpt-4o");
    change.put("preamble", "New prompt");
    change.put("replyCooldownSeconds", 42);
    change.put("apiPassword", testPassword);   // the body's password is no bot setting
    // Sent without the header, so the password in the body is the one that grants access.
    const json::Value reply = postJson("/bot/x/settings/", change, {});
    ASSERT_FALSE(reply.has("error")) << reply.dump();
    EXPECT_EQ(reply.get("bot").getString("model"), "gpt-3.5-turbo");   // taken before the change
    // The summary under "bot" still shows the old model, while the fields beside it show the state
    // after the change.
    EXPECT_EQ(reply.getString("model"), "gpt-4o");
    EXPECT_EQ(reply.getString("preamble"), "New prompt");
    EXPECT_EQ(reply.get("options").getLong("replyCooldownSeconds"), 42);
    EXPECT_EQ(botFile("x").getLong("replyCooldownSeconds"), 42);
    EXPECT_FALSE(botFile("x").has("apiPassword"));

    // A refused update still answers with the summary and the error, but without "options", and
    // the bot keeps the model from the update before.
    change.put("model", "");
    const json::Value refused = postJson("/bot/x/settings/", change);
    EXPECT_EQ(refused.getString("error"), "Select a model.");
    EXPECT_TRUE(refused.has("bot"));
    EXPECT_FALSE(refused.has("options"));
    EXPECT_EQ(bot->getModel(), "gpt-4o");

    // Makes the form valid again, so that each round below fails on the key it removes and not on
    // the empty model.
    change.put("model", "gpt-4o");
    for (const auto& [key, error] : {std::pair{"preamble", "System preamble must be text."},
                                     std::pair{"model", "Select a model."},
                                     std::pair{"greet", "greet must be true or false."}}) {
        SCOPED_TRACE(key);
        json::Value lacking = change;
        lacking.remove(key);
        const json::Value answer = postJson("/bot/x/settings/", lacking);
        EXPECT_EQ(answer.getString("error"), error);
        EXPECT_TRUE(answer.has("bot"));
    }
}

TEST_F(ApiPostTest, PreambleAndModel) {
    auto bot = process.launch("x", json::Value{{"model", "gpt-4o"}, {"systemPreamble", "old"}});
    // The preamble is fine and the model is blank. Both are checked before either is stored, so
    // the preamble must stay "old" as well.
    json::Value reply = postJson("/bot/x/preamble/", json::Value{{"preamble", "p"}, {"model", "  "}});
    EXPECT_EQ(reply.getString("error"), "Select a model.");
    EXPECT_EQ(bot->getPreamble(), "old");
    EXPECT_EQ(bot->getModel(), "gpt-4o");

    // The model is optional here; without it the current one is kept and reported.
    reply = postJson("/bot/x/preamble/", json::Value{{"preamble", "Привет 🎉"}});
    EXPECT_EQ(reply.getString("preamble"), "Привет 🎉");
    EXPECT_EQ(reply.getString("model"), "gpt-4o");
    EXPECT_EQ(botFile("x").getString("systemPreamble"), "Привет 🎉");

    // A null preamble clears the text, which differs from leaving the key out, as two lines
    // further down.
    reply = postJson("/bot/x/preamble/", json::Value{{"preamble", nullptr}, {"model", "gpt-4.1"}});
    EXPECT_EQ(reply.getString("preamble"), "");
    EXPECT_EQ(reply.getString("model"), "gpt-4.1");
    // One member means the summary alone: without "preamble" the command does nothing, not even
    // with the valid model it was sent.
    EXPECT_EQ(postJson("/bot/x/preamble/", json::Value{{"model", "gpt-5"}}).size(), 1u);   // no "preamble": nothing
    EXPECT_EQ(bot->getModel(), "gpt-4.1");

    reply = postJson("/bot/x/model/", json::Value{{"model", "gpt-5-mini"}});
    EXPECT_EQ(reply.getString("model"), "gpt-5-mini");
    EXPECT_EQ(botFile("x").getString("model"), "gpt-5-mini");
    // The model command behaves alike: without its key it changes nothing and reports no error.
    EXPECT_EQ(postJson("/bot/x/model/", json::Value::object()).size(), 1u);

    // Required keys of the wrong type are refused, not stored as their JSON text.
    struct Refusal {
        std::string path;
        json::Value body;
        std::string error;
    };
    // The second and third rows pair one bad value with a good one, so they also show that the
    // good value is not stored on its own.
    const Refusal refusals[] = {
        {"/bot/x/preamble/", json::Value{{"preamble", 5}}, "System preamble must be text."},
        {"/bot/x/preamble/", json::Value{{"preamble", json::Value::array()}, {"model", "gpt-5"}},
         "System preamble must be text."},
        {"/bot/x/preamble/", json::Value{{"preamble", "p"}, {"model", 5}}, "Select a model."},
        {"/bot/x/model/", json::Value{{"model", 5}}, "Select a model."},
        {"/bot/x/model/", json::Value{{"model", json::Value::object()}}, "Select a model."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.path + " " + r.body.dump());
        reply = postJson(r.path, r.body);
        EXPECT_TRUE(reply.has("bot"));
        EXPECT_EQ(reply.getString("error"), r.error);
        EXPECT_FALSE(reply.has("preamble"));
        EXPECT_FALSE(reply.has("model"));
    }
    // Still the values of the last accepted calls, the cleared preamble and gpt-5-mini, after all
    // five refusals.
    EXPECT_EQ(bot->getPreamble(), "");
    EXPECT_EQ(bot->getModel(), "gpt-5-mini");
}

TEST_F(ApiPostTest, ToolsKeepOnlyValidEntries) {
    auto bot = process.launch("x");
    // A value of the wrong type gets the same answer as a missing one.
    EXPECT_EQ(postJson("/bot/x/tools/", json::Value{{"toolUrls", "not an array"}}).getString("error"), "Missing toolUrls.");
    EXPECT_EQ(postJson("/bot/x/tools/", json::Value::object()).getString("error"), "Missing toolUrls.");

    const json::Value good{{"url", "https://api.example/weather"}, {"purpose", "Weather by city"}};
    // It has a purpose, so the file address is the sole reason for dropping it.
    const json::Value bad{{"url", "file:///etc/passwd"}, {"purpose", "Nothing good"}};
    const json::Value reply = postJson("/bot/x/tools/", json::Value{{"toolUrls", json::Value::array().push(good).push(bad)}});
    // One bad entry does not sink the request: the good one is saved and the reply carries a
    // warning instead of an error.
    ASSERT_EQ(reply.get("toolUrls").size(), 1u);
    EXPECT_EQ(reply.get("toolUrls").at(0).getString("url"), "https://api.example/weather");
    EXPECT_EQ(reply.getString("warning"), "Entries without a purpose or an http(s) URL were not saved.");
    EXPECT_EQ(botFile("x").get("toolUrls"), reply.get("toolUrls"));
    // Sending the saved list back must pass without a warning, so a client can post what it
    // received.
    EXPECT_FALSE(postJson("/bot/x/tools/", json::Value{{"toolUrls", reply.get("toolUrls")}}).has("warning"));
}

TEST_F(ApiPostTest, NotesSaveDeleteAndRefusals) {
    auto bot = process.launch("x");
    // The blanks around the name are trimmed, so the note is listed and read back as "plan.txt".
    json::Value reply = postJson("/bot/x/notes/", json::Value{{"action", "save"}, {"name", " plan.txt "}, {"content", "Ünïcode"}});
    EXPECT_FALSE(reply.has("error"));
    ASSERT_EQ(reply.get("notes").size(), 1u);
    EXPECT_EQ(reply.get("notes").at(0).getString("name"), "plan.txt");
    EXPECT_EQ(bot->readNote("plan.txt"), "Ünïcode");

    // One row each for the action, the name, a missing note and the size; 65537 bytes is the first
    // length over the limit.
    const std::pair<json::Value, std::string> refusals[] = {
        {json::Value{{"action", "rename"}}, "Invalid notes action."},
        {json::Value{{"action", "save"}, {"name", "../escape"}, {"content", "x"}}, "'../escape' is not a valid note name"},
        {json::Value{{"action", "delete"}, {"name", "nope"}}, "note 'nope' does not exist"},
        {json::Value{{"action", "save"}, {"name", "big"}, {"content", std::string(65537, 'x')}}, "notes are limited to 65536 bytes"},
    };
    for (const auto& [body, expected] : refusals) {
        SCOPED_TRACE(expected);
        reply = postJson("/bot/x/notes/", body);
        EXPECT_EQ(reply.getString("error"), expected);
        // The list comes along with the error, and it still has just the first note, so no refusal
        // stored or removed anything.
        EXPECT_EQ(reply.get("notes").size(), 1u);
    }
    EXPECT_THAT(exceptionsLog(), Not(HasSubstr("nope")));   // refusals are not logged

    reply = postJson("/bot/x/notes/", json::Value{{"action", "delete"}, {"name", "plan.txt"}});
    EXPECT_EQ(reply.get("notes"), json::Value::array());
    // Saves and deletes made through the API are written to the bot's own tools.log.
    const std::string toolsLog = readFile(bot->getLogFolder() / "tools.log");
    EXPECT_THAT(toolsLog, HasSubstr("] (DASHBOARD SAVE NOTE) plan.txt"));
    EXPECT_THAT(toolsLog, HasSubstr("] (DASHBOARD DELETE NOTE) plan.txt"));
}

TEST_F(ApiPostTest, ChannelRefusalsComeInOrder) {
    process.launch("x");
    // The rows show the order of the checks: action, channel name, connection, nickname. "kick" on
    // "lobby" is wrong twice and is blamed on the action. "bad nick" is not mentioned because the
    // missing connection is found first. "  #lobby  " passes the name check, so its blanks are
    // trimmed.
    const std::pair<json::Value, std::string> cases[] = {
        {json::Value{{"action", "kick"}, {"channel", "lobby"}}, "Invalid channel action."},
        {json::Value{{"action", "join"}, {"channel", "lobby"}}, "Enter a channel name such as #lobby."},
        {json::Value{{"action", "join"}, {"channel", "#a b"}}, "Enter a channel name such as #lobby."},
        {json::Value{{"action", "join"}, {"channel", "  #lobby  "}}, "The bot is not connected."},
        {json::Value{{"action", "op"}, {"channel", "#lobby"}, {"nickname", "bad nick"}}, "The bot is not connected."},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body.dump());
        const json::Value reply = postJson("/bot/x/channels/", body);
        EXPECT_TRUE(reply.has("bot"));
        EXPECT_EQ(reply.getString("error"), expected);
    }
}

TEST_F(ApiPostTest, ChannelActionsOnALiveConnection) {
    IrcServer server;
    // Launched enabled, so that it connects to the local server at once; the wait below is needed
    // because connecting takes place in the background.
    auto bot = process.launch("max", json::Value{{"server", server.host()}, {"port", server.port()}, {"enabled", true}});
    ASSERT_TRUE(waitFor([&] { return bot->getStatus() == Wrenlow::Status::Connected; }));

    IrcPerson person(server, "guest");
    ASSERT_TRUE(person.saw("REGISTERED"));
    const std::shared_ptr<irc::Client>& guest = person.client;
    guest->join("#held");   // the guest opens #held and so holds +o there, not the bot
    // The bot may join #held only after this. If it came first, it would open the channel and hold
    // operator status there itself.
    ASSERT_TRUE(person.saw("JOIN #held guest"));

    auto channels = [&](const json::Value& body) { return postJson("/bot/max/channels/", body); };
    EXPECT_FALSE(channels(json::Value{{"action", "join"}, {"channel", "#mine"}}).has("error"));
    EXPECT_FALSE(channels(json::Value{{"action", "join"}, {"channel", "#held"}}).has("error"));
    // The bot opens #mine and so becomes its operator, but the server's answer takes a moment,
    // hence the wait.
    ASSERT_TRUE(waitFor([&] { return bot->botIsOp("#mine"); }));
    // A joined channel is also written to the bot's options.
    EXPECT_TRUE(bot->getBotOptions()->get("channels").has("#mine"));

    // With a connection the nickname check is reached at last, which ChannelRefusalsComeInOrder
    // cannot show.
    EXPECT_EQ(channels(json::Value{{"action", "op"}, {"channel", "#mine"}, {"nickname", "bad nick"}}).getString("error"),
              "Enter a valid nickname.");
    // The guest is connected but has not joined #mine yet.
    EXPECT_EQ(channels(json::Value{{"action", "op"}, {"channel", "#mine"}, {"nickname", "guest"}}).getString("error"),
              "guest is not in #mine.");
    // The bot needs the full member list of #held first. Until it knows that the guest is there,
    // the refusal could be about membership and not about its own missing operator status.
    ASSERT_TRUE(waitFor([&] { auto c = bot->getClient()->channel("#held"); return c && c->complete; }));
    EXPECT_EQ(channels(json::Value{{"action", "op"}, {"channel", "#held"}, {"nickname", "guest"}}).getString("error"),
              "max is not an operator in #held.");

    guest->join("#mine");
    // Waits for the bot's view of the channel, not the guest's, because the command looks the
    // nickname up in the bot's view.
    ASSERT_TRUE(waitFor([&] { auto c = bot->getClient()->channel("#mine"); return c && c->member("guest"); }));
    EXPECT_FALSE(channels(json::Value{{"action", "op"}, {"channel", "#mine"}, {"nickname", " guest "}}).has("error"));
    // Checked through the guest's own client, which proves that the mode change went through the
    // server. The channel or the member may not be known yet, so both are tested for null before
    // use.
    EXPECT_TRUE(waitFor([&] {
        auto c = guest->channel("#mine");
        const irc::Member* self = c ? c->member("guest") : nullptr;
        return self && self->hasMode('o');
    }));
    EXPECT_THAT(readFile(bot->getLogFolder() / "tools.log"), HasSubstr("] (DASHBOARD SET OPERATOR) guest in #mine"));

    EXPECT_FALSE(channels(json::Value{{"action", "part"}, {"channel", "#mine"}}).has("error"));
    // Leaving is confirmed by the server too, so the channel vanishes from the client with a
    // delay.
    EXPECT_TRUE(waitFor([&] { return !bot->getClient()->channel("#mine"); }));
    // Parting also undoes what the join stored in the options.
    EXPECT_FALSE(bot->getBotOptions()->get("channels").has("#mine"));
}

}  // namespace
}  // namespace wrenlow::test
