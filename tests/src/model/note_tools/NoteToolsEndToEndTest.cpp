// The model keeps a memory through the real request loop: its write_note call
// lands in the bot's notes, and the next request from that person carries the
// note as an automatic memory.
#include "irc/Client.h"
#include "model/ChatGPT.h"
#include "shell/WrenlowMain.h"
#include "src/bot/BotTestSupport.h"
#include "support/FakeProvider.h"
#include "support/IrcServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

// Three replies serve two questions. The first question takes two requests, because its first
// reply asks for tools, and the second question takes one.
TEST(NoteToolsEndToEnd, ANoteWrittenByTheModelBecomesAMemoryOfTheNextRequest) {
    ScratchFolder logs;
    auto host = std::make_shared<TestBotHost>(logs.path());
    host->model = std::make_shared<ChatGPT>();
    WrenlowMain::settings = std::make_shared<SharedSettings>(json::Value{{"openAiKey", "sk-e2e"}});
    FakeProvider provider;
    // Both calls come in a single reply, so both run before the next request, which carries their
    // two outputs together.
    provider.enqueue(FakeReply::calls({{"call_1", "write_note", R"({"name":"nickname.alice.txt","content":"likes tea"})"},
                                       {"call_2", "read_log_file", R"({"path":"#lobby.log","lines":5})"}}));
    provider.enqueue(FakeReply::text("Noted."));
    provider.enqueue(FakeReply::text("Tea."));
    IrcServer server;

    // The listener adds to the list while the test thread polls it, so both take this mutex. The
    // listener holds references to these locals and is removed before they go.
    std::mutex mutex;
    std::vector<std::string> seen;
    irc::ClientOptions options;
    options.nickname = "alice";
    options.host = server.host();
    options.port = server.port();
    options.reconnect = false;
    std::shared_ptr<irc::Client> alice = irc::Client::create(options);
    irc::ListenerId listener = alice->addListener([&](irc::Client&, const irc::Event& event) {
        std::lock_guard lock(mutex);
        if (auto* m = std::get_if<irc::ChannelMessage>(&event)) seen.push_back(m->sender.nick + ": " + m->text);
        if (auto* j = std::get_if<irc::Join>(&event)) seen.push_back("JOIN " + j->user.nick);
    });
    // The search covers everything seen so far, so a line that came before the wait began still
    // counts. The lock is taken anew for each poll, which lets the listener add lines in between.
    auto saw = [&](const std::string& line) {
        return waitFor([&] {
            std::lock_guard lock(mutex);
            return std::find(seen.begin(), seen.end(), line) != seen.end();
        });
    };
    alice->connect();
    ASSERT_TRUE(waitFor([&] { return alice->isRegistered(); }));  // the client takes lines only once connected
    alice->join("#lobby");
    // Alice has to be in the channel first, or she would miss the bot's JOIN awaited below.
    ASSERT_TRUE(saw("JOIN alice"));

    json::Value settings{{"nickname", "wrenbot"},
                         {"server", server.host()},
                         {"port", server.port()},
                         {"channels", json::Value{{"#lobby", json::Value{{"join", true}}}}},
                         {"responsesApiUrl", provider.responsesUrl()},
                         {"model", "gpt-4o"}};
    std::shared_ptr<Wrenlow> bot = Wrenlow::create("b1", std::make_shared<SharedSettings>(settings), host);
    bot->start();
    ASSERT_TRUE(saw("JOIN wrenbot"));

    alice->sendMessage("#lobby", "wrenbot: remember that I like tea");
    ASSERT_TRUE(saw("wrenbot: Noted."));
    // No polling is needed: "Noted." answers the request that already carried the tool outputs, so
    // the note was written before alice saw it.
    EXPECT_EQ(readFile(logs.path() / "b1" / "notes" / "nickname.alice.txt"), "likes tea");
    std::vector<json::Value> bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    const json::Value& input = bodies[1].get("input");
    ASSERT_GE(input.size(), 2u);
    // Outputs follow the order of the calls, so write_note is next to last and read_log_file last.
    // "likes tea" is 5 + 1 + 3 = 9 bytes.
    EXPECT_EQ(input.at(input.size() - 2).getString("output"), "note 'nickname.alice.txt' created (9 bytes)");
    // The message that set off the request is already in the channel log when the tool reads it.
    EXPECT_THAT(input.at(input.size() - 1).getString("output"), HasSubstr("alice: wrenbot: remember that I like tea"));

    alice->sendMessage("#lobby", "wrenbot: what do I like?");
    ASSERT_TRUE(saw("wrenbot: Tea."));
    bodies = provider.requestBodies();
    ASSERT_EQ(bodies.size(), 3u);
    // The memory is JSON text held inside a JSON string, so dump() escapes its quotes, and the raw
    // literal has to contain those backslashes.
    EXPECT_THAT(bodies[2].get("input").dump(),
                HasSubstr(R"([{\"name\":\"nickname.alice.txt\",\"content\":\"likes tea\",\"truncated\":false}])"));
    EXPECT_THAT(readFile(logs.path() / "b1" / "tools.log"),
                HasSubstr("(WRITE NOTE) nickname.alice.txt (9 bytes) requested in #lobby"));

    // The listener goes first, so that no event of the shutdown reaches it.
    alice->removeListener(listener);
    alice->shutdown();
    // The settings are cleared last, once the bot's queued work and the host's notifications are
    // done.
    bot->shutdown();
    bot->drainExecutors();
    host->joinNotifications();
    WrenlowMain::settings = nullptr;
}

}  // namespace
}  // namespace wrenlow::test
