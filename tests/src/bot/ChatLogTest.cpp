/*
 * Checks the input that a chat log composes for the model: a system text, a window of messages
 * that ends at the trigger, and a closing request to respond under the bot's nickname. The fixture
 * keeps the settings object that the bot was created with, so a put() between two calls changes
 * what the next call builds from the same messages. Expected system texts take their note part
 * from the function that produces it, so its wording is not fixed here. A local fake HTTP server
 * plays the definition server, whose reply is appended to the system text.
 */
#include "BotTestSupport.h"

#include "bot/ChatMessageFormat.h"
#include "bot/ContextNotes.h"
#include "bot/DefinitionServer.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

class ChatLogTest : public ::testing::Test {
protected:
    test::ScratchFolder logs;
    std::shared_ptr<test::TestBotHost> host = std::make_shared<test::TestBotHost>(logs.path());
    SharedSettingsPtr settings =
        std::make_shared<SharedSettings>(json::Value::parse(R"({"nickname": "max", "systemPreamble": "Be nice."})"));
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", settings, host);
    std::shared_ptr<ChatLog> chatLog = bot->getChatLog("#c");

    // The note-memory text that follows the preamble (no notes match here).
    std::string memory() { return ContextNotes::forMessage(*bot, nullptr); }
    // Returns a new object at every call, so two messages with equal contents are still different
    // triggers.
    ChatMessagePtr message(const std::string& sender, const std::string& body) {
        return std::make_shared<ChatMessage>(sender, "#c", body, ChatMessage::now());
    }
    static std::vector<std::string> contents(const json::Value& items) {
        std::vector<std::string> texts;
        for (const json::Value& item : items.asArray())
            texts.push_back(item.getString("role") + "|" + item.getString("content"));
        return texts;
    }
};

TEST_F(ChatLogTest, KeepsThe255MostRecentMessages) {
    ChatMessagePtr first = message("a", "0");
    chatLog->add(first);
    for (int i = 1; i < 255; ++i) chatLog->add(message("a", std::to_string(i)));
    // The log now holds exactly 255 messages, "0" to "254", and nothing has been dropped yet. The
    // next one pushes out "0", which leaves "1" in front.
    EXPECT_EQ(chatLog->getMessages().front(), first);
    ChatMessagePtr newest = message("a", "255");
    chatLog->add(newest);
    std::vector<ChatMessagePtr> messages = chatLog->getMessages();
    ASSERT_EQ(messages.size(), 255u);
    EXPECT_EQ(messages.front()->body, "1");
    EXPECT_EQ(chatLog->getLastMessage(), newest);
}

TEST_F(ChatLogTest, WindowEndsAtTheTriggerFoundByIdentity) {
    for (int i = 0; i < 10; ++i) chatLog->add(message("bob", "m" + std::to_string(i)));
    ChatMessagePtr trigger = message("bob", "m9");   // same contents as the last one, another message
    chatLog->add(trigger);
    chatLog->add(message("max", "later"));
    // The depth counts the trigger itself: 3 gives m8, the first m9 and the trigger. A search by
    // contents would have stopped at the first m9 and given m7, m8, m9. The message after the
    // trigger is left out.
    settings->put("contextDepth", 3);
    EXPECT_EQ(contents(chatLog->getGPTMessages(trigger)),
              (std::vector<std::string>{"system|Be nice.\n\n" + memory(), "user|bob says \"m8\"", "user|bob says \"m9\"",
                                        "user|bob says \"m9\"", "user|respond as max:"}));

    // With depth 0 even the trigger is missing; only the system text and the closing request
    // remain.
    settings->put("contextDepth", 0);
    EXPECT_EQ(contents(chatLog->getGPTMessages(trigger)),
              (std::vector<std::string>{"system|Be nice.\n\n" + memory(), "user|respond as max:"}));

    // A trigger the log does not hold is a window of its own.
    settings->put("contextDepth", "many");   // not a number: 5
    ChatMessagePtr stranger = message("eve", "hi");
    EXPECT_EQ(contents(chatLog->getGPTMessages(stranger)),
              (std::vector<std::string>{"system|Be nice.\n\n" + memory(), "user|eve says \"hi\"", "user|respond as max:"}));
}

TEST_F(ChatLogTest, RolesFollowTheConfiguredNicknameExactly) {
    // The comparison is case-sensitive. "max" becomes the assistant and its text stands bare,
    // while "Max" is a user whose text is wrapped in "says" and quotes.
    chatLog->add(message("max", "I am the bot"));
    chatLog->add(message("Max", "I am not"));
    ChatMessagePtr trigger = message("", "empty sender");
    chatLog->add(trigger);
    EXPECT_EQ(contents(chatLog->getGPTMessages(trigger)),
              (std::vector<std::string>{"system|Be nice.\n\n" + memory(), "assistant|I am the bot", "user|Max says \"I am not\"",
                                        "user| says \"empty sender\"", "user|respond as max:"}));

    // Without "nickname" only the empty sender is the bot; the system text
    // without preamble is the separator before the note memories.
    settings->replace(json::Value::object());
    // A missing nickname counts as empty, so the roles turn round: "max" is now a user, the
    // message with the empty sender is the assistant's, and the closing request names nobody.
    EXPECT_EQ(contents(chatLog->getGPTMessages(trigger)),
              (std::vector<std::string>{"system|\n\n" + memory(), "user|max says \"I am the bot\"", "user|Max says \"I am not\"",
                                        "assistant|empty sender", "user|respond as :"}));
}

TEST_F(ChatLogTest, ConversationalContextQuotesTheLastMessages) {
    // An empty log gives an empty text, not an error.
    EXPECT_EQ(chatLog->getConversationalContext(), "");
    for (const char* body : {"one", "two", "three", "four"}) chatLog->add(message("bob", body));
    settings->put("contextDepth", 3);
    // There is no trigger here, so the window is the end of the log: of four messages the first
    // falls out. Line breaks stand only between the quotes, none after the last.
    EXPECT_EQ(chatLog->getConversationalContext(), "bob said \"two\"\nbob said \"three\"\nbob said \"four\"");
    settings->put("contextDepth", 0);
    EXPECT_EQ(chatLog->getConversationalContext(), "");
}

TEST(ChatMessageFormat, SimpleLineAndModelItem) {
    ChatMessage message("bob", "#c", "hi \"there\"", ChatMessage::now());
    EXPECT_EQ(ChatMessageFormat::toSimpleLine(message), "bob: hi \"there\"");
    // The quotes inside the body are not escaped in the content itself; the backslashes come from
    // dump() alone. As the assistant's message the body is passed on unchanged.
    EXPECT_EQ(ChatMessageFormat::toGPTMessage(message, "user").dump(),
              R"({"role":"user","content":"bob says \"hi \"there\"\""})");
    EXPECT_EQ(ChatMessageFormat::toGPTMessage(message, "assistant").getString("content"), "hi \"there\"");
}

TEST_F(ChatLogTest, DefinitionServerExchange) {
    FakeHttpServer server([](const FakeRequest& request) {
        // The line break after the colon is plain JSON whitespace, while "\\n" is an escape within
        // the definition and splits it into two lines.
        if (request.path() == "/two") return FakeResponse::json("{\"zyzzyva\":\n\"a weevil\\nof the tropics\", \"n\": 7, \"z\": null}");
        if (request.path() == "/empty") return FakeResponse::json("{}");
        if (request.path() == "/array") return FakeResponse::json("[1]");
        if (request.path() == "/error") return FakeResponse::json("{\"a\":\"b\"}", 500);
        return FakeResponse::json("", 200);
    });
    settings->put("definitionServer", server.url("/two"));
    ChatMessagePtr trigger = message("bob", "The Zyzzyva is here");
    chatLog->add(trigger);
    json::Value items = chatLog->getGPTMessages(trigger);
    // Each keyword is followed by its definition with a tab before every line, then a blank line.
    // The number 7 appears as text, and null leaves a line with only the tab.
    EXPECT_EQ(items.at(0).getString("content"),
              "Be nice.\n\n" + memory() + "\n\nDefinitions Below this line\nzyzzyva:\n\ta weevil\n\tof the tropics\n\nn:\n\t7\n\nz:\n\t\n\n");
    // Composing the input once asks the server once. The check must stop the test, since the next
    // line takes the first request.
    ASSERT_EQ(server.requestCount(), 1u);
    FakeRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type").value_or(""), "application/json");
    json::Value body = json::Value::parse(request.body);
    ASSERT_TRUE(body.has("keywords"));
    EXPECT_TRUE(body.get("keywords").isArray());
    EXPECT_NE(request.body.find("zyzzyva"), std::string::npos);   // lower-cased keywords

    // None of these replies is usable: an object without entries, an array, a status of 500
    // despite a valid object, and an empty body. Each gives an empty text, so a failing server
    // does not keep the bot from answering.
    for (const char* path : {"/empty", "/array", "/error", "/blank"}) {
        settings->put("definitionServer", server.url(path));
        EXPECT_EQ(chatLog->getPreambleFromContextServer("zyzzyva"), "") << path;
    }
    settings->put("definitionServer", "");
    EXPECT_EQ(chatLog->getGPTMessages(trigger).at(0).getString("content"), "Be nice.\n\n" + memory());
    // An address that cannot be used is treated like a server without an answer; no exception
    // reaches the caller.
    settings->put("definitionServer", "not a url");
    EXPECT_EQ(chatLog->getPreambleFromContextServer("zyzzyva"), "");
}

TEST(DefinitionServerLimits, OversizedOrSilentServersGiveNothing) {
    FakeHttpServer big([](const FakeRequest&) {
        // The JSON around the value adds 8 bytes to the limit. The reply is otherwise valid, so
        // only its size can be the reason for refusing it.
        return FakeResponse::json("{\"a\":\"" + std::string(DefinitionServer::maxReplyBytes, 'x') + "\"}");
    });
    EXPECT_EQ(DefinitionServer::definitionsFor(big.url("/"), "zyzzyva"), "");
    EXPECT_EQ(DefinitionServer::totalTimeout, std::chrono::seconds(20));

    FakeHttpServer silent([](const FakeRequest&) {
        FakeResponse response;
        // Holds the response back until releaseStalls() is called.
        response.stall = true;
        return response;
    });
    // definitionsFor() blocks this thread, so another one has to end the stall. It waits for the
    // request first, because a release before the stall began might have no effect.
    std::thread release([&] {
        silent.waitForRequests(1);
        silent.releaseStalls();   // stands in for the time limit, which is too long for a test
    });
    EXPECT_EQ(DefinitionServer::definitionsFor(silent.url("/"), "zyzzyva"), "");
    // The thread uses the server by reference and must end before the server is destroyed.
    release.join();
}

}  // namespace
}  // namespace wrenlow
