/*
 * Checks how the client tidies answer text, picks the text out of a reply's items and works out
 * which address to call. The first three tests call static functions of the client directly with
 * tables of inputs. The last sends a real request to show that a converted address is the one
 * used. Address lookup also reads the process-wide master settings, so those tests replace them
 * before each lookup that depends on them.
 */
#include "ModelClientFixture.h"

#include "model/ProviderAddresses.h"

#include <gmock/gmock.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

TEST_F(ModelClientTest, CleanResponseTextTable) {
    const std::string home = "OpenAI (bot available at " + std::string(ChatGPT::homePageUrl) + ")";
    struct Case {
        std::string raw, clean;
    };
    const Case cases[] = {
        {"greeting: \"Welcome to the channel!\"", "Welcome to the channel!"},
        {"GREETING: hi there", "hi there"},
        {"Greeting:no blank", "Greeting:no blank"},
        {"\"\"", ""},
        {"\"", "\""},
        {"As an AI language model, I like tea.", "I like tea."},
        {"I am as an AI language model, fine.", "I am  fine."},
        {"I am an AI language model.", "I am ."},
        {"an AI language an AI language modelmodel", "an AI language model"},
        {"  line one\nline two\r\nend \n", "line one line two end"},
        {"Ask OpenAI.", "Ask " + home + "."},
        {"\x01\x02 padded \t", "padded"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ChatGPT::cleanResponseText(c.raw), c.clean);
    }
    // The length is given because a string built from the bare literal would end at the null
    // character and hold only "a".
    std::string raw("a\0b", 3);
    EXPECT_EQ(ChatGPT::cleanResponseText(raw), "ab");
    EXPECT_THAT(openaiLog(), HasSubstr("Removed GREETING:\n"));
    EXPECT_THAT(openaiLog(), HasSubstr("Removed Silly Quotes!\n"));
}

TEST_F(ModelClientTest, ExtractOutputTextTakesOnlyTheTextPartsOfMessages) {
    json::Value output = json::Value::parse(R"([
        {"type":"reasoning","summary":[]},
        {"type":"message","content":[{"type":"output_text","text":"One"},{"type":"refusal","refusal":"no"},
                                     {"type":"output_text","text":"two"}]},
        "stray",
        {"type":"function_call","name":"ping","arguments":"{}","call_id":"c"},
        {"type":"message","content":"not an array"},
        {"type":"message","content":[{"type":"output_text"},{"type":"output_text","text":"three"}]}
    ])");
    // The two blanks before "three" come from the part without a "text" member: it counts as empty
    // text but is still joined, whereas the refusal and the other items add nothing.
    EXPECT_EQ(ChatGPT::extractOutputText(output), "One two  three");
    EXPECT_EQ(ChatGPT::extractOutputText(json::Value::array()), "");
}

TEST_F(ModelClientTest, ResponsesAddressResolution) {
    const std::string fallback(ProviderAddresses::defaultResponsesApiUrl);
    struct Case {
        const char* name;
        json::Value master;
        json::Value bot;
        std::string expected;
    };
    const std::string masterUrl = "http://master.example/v1/responses";
    // A bot's own responsesApiUrl hides the master's as soon as it is present, even when blank or
    // null. The next choice is a completions address, then the default. Conversion replaces each
    // "/chat/completions", so one inside the query string changes too, and an address without that
    // path is passed over.
    const Case cases[] = {
        {"nothing set", json::Value::object(), json::Value::object(), fallback},
        {"master", json::Value{{"responsesApiUrl", masterUrl}}, json::Value::object(), masterUrl},
        {"bot wins", json::Value{{"responsesApiUrl", masterUrl}}, json::Value{{"responsesApiUrl", "http://bot/r"}},
         "http://bot/r"},
        {"blank bot hides master", json::Value{{"responsesApiUrl", masterUrl}},
         json::Value{{"responsesApiUrl", "  "}}, fallback},
        {"blank bot falls to completions", json::Value{{"responsesApiUrl", masterUrl}},
         json::Value{{"responsesApiUrl", ""}, {"completionsApiUrl", "http://c/v1/chat/completions"}},
         "http://c/v1/responses"},
        {"master completions converted", json::Value{{"completionsApiUrl", "https://x/chat/completions?a=/chat/completions"}},
         json::Value::object(), "https://x/responses?a=/responses"},
        {"completions without the path ignored", json::Value{{"completionsApiUrl", "http://c/v1/complete"}},
         json::Value::object(), fallback},
        {"null bot value falls back", json::Value{{"responsesApiUrl", masterUrl}},
         json::Value{{"responsesApiUrl", nullptr}}, fallback},
        {"stored as given", json::Value::object(), json::Value{{"responsesApiUrl", " http://pad/r "}}, " http://pad/r "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WrenlowMain::settings = std::make_shared<SharedSettings>(c.master);
        EXPECT_EQ(ChatGPT::resolveResponsesApiUrl(c.bot), c.expected);
    }
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"modelsApiUrl", "http://m"}});
    // The general lookup returns an empty bot value as it stands, unlike the responses lookup
    // above, which moves on from a blank one.
    EXPECT_EQ(ChatGPT::resolveApiUrl(json::Value{{"modelsApiUrl", ""}}, "modelsApiUrl", "fb"), "");
    EXPECT_EQ(ChatGPT::resolveApiUrl(json::Value::object(), "modelsApiUrl", "fb"), "http://m");
    EXPECT_EQ(ChatGPT::resolveApiUrl(json::Value::object(), "responsesApiUrl", "fb"), "fb");
    EXPECT_EQ(ChatGPT::resolveApiUrl(json::Value::object(), "responsesApiUrl", std::nullopt), std::nullopt);
}

TEST_F(ModelClientTest, ALegacyCompletionsAddressReceivesTheRequests) {
    provider.enqueue(FakeReply::text("converted"));
    // The fake serves /v1/responses; the bot names only its Chat Completions address.
    SharedSettingsPtr settings = botSettings();
    // Has to go, since the fixture's responses address would otherwise win over the completions
    // address.
    settings->remove("responsesApiUrl");
    settings->put("completionsApiUrl", provider.chatCompletionsUrl());
    EXPECT_EQ(ask(settings)->body, "converted");
    EXPECT_EQ(provider.responsesRequests().at(0).path(), "/v1/responses");
}

}  // namespace
}  // namespace wrenlow::test
