#include "../../shell/registry/RegistryFixture.h"

#include "irc/Client.h"
#include "shell/Errors.h"
#include "support/IrcServer.h"
#include "support/MustReturn.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <thread>

namespace wrenlow::test {
namespace {

// What the bot editors send for a bot, with the given keys replaced.
json::Value changeSet(const json::Value& overrides = json::Value::object()) {
    json::Value set = parseJson(R"({"model": " gpt-4o ", "preamble": "Be kind.", "acceptInvites": true, "greet": false,
        "privateMessages": true, "gptTools": ["write_note", "read_note", "write_note"], "ignore": ["spammer"],
        "aliases": [" the bot "], "botOps": []})");
    for (const auto& member : overrides.asObject()) set.put(member.key, member.value);
    return set;
}

class EditorUpdateTest : public RegistryFixture {
protected:
    std::shared_ptr<Wrenlow> bot;
    // The bot's closing events run on threads of their own and read the shared
    // objects; they must be over before the fixture's wait and the test's end.
    void TearDown() override {
        if (bot) {
            bot->shutdown();
            EXPECT_TRUE(waitFor([&] { return bot->getStatus() != Wrenlow::Status::Connected; }));
        }
        RegistryFixture::TearDown();
    }
    int eventCount(const std::string& event) {
        recorder->settle(*main);
        std::vector<std::string> events = recorder->events();
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

TEST_F(EditorUpdateTest, TheCleanedSetIsSavedAppliedAndAnnounced) {
    boot();
    bot = main->launchBot("b1", quietBot("max"));
    bot->updateEditorOptions(changeSet());

    json::Value onDisk = fileOf("b1.json");
    EXPECT_EQ(onDisk.getString("model"), " gpt-4o ");   // stored as given, spaces and all
    EXPECT_EQ(onDisk.getString("systemPreamble"), "Be kind.");
    EXPECT_FALSE(onDisk.has("preamble"));
    EXPECT_EQ(onDisk.get("gptTools"), parseJson(R"(["write_note", "read_note"])"));
    EXPECT_EQ(onDisk.get("aliases"), parseJson(R"(["the bot"])"));
    EXPECT_EQ(onDisk.get("ignore"), parseJson(R"(["spammer"])"));
    EXPECT_TRUE(onDisk.getBoolean("acceptInvites"));
    EXPECT_EQ(bot->getBotOptions()->snapshot(), onDisk);
    EXPECT_EQ(bot->getModel(), " gpt-4o ");
    EXPECT_TRUE(recorder->waitFor("preamble b1"));
    EXPECT_TRUE(recorder->waitFor("stats b1"));
}

TEST_F(EditorUpdateTest, ARefusedOrUnsavedChangeSetChangesNothing) {
    boot();
    bot = main->launchBot("b1", quietBot("max"));
    const json::Value live = bot->getBotOptions()->snapshot();
    const FolderState saved(cfg());

    const std::pair<json::Value, std::string> refused[] = {
        {changeSet(parseJson(R"({"gptTools": ["Write_note"]})")), "Unknown built-in tool: Write_note"},
        {changeSet(parseJson(R"({"greet": "true"})")), "greet must be true or false."},
        {changeSet(parseJson(R"({"model": "  "})")), "Select a model."},
        {changeSet(parseJson(R"({"reconnect": "yes"})")), "reconnect must be true or false."},
    };
    for (const auto& [set, message] : refused) {
        EXPECT_EQ(failureOf([&] { bot->updateEditorOptions(set); }), message);
        EXPECT_EQ(bot->getBotOptions()->snapshot(), live);
        EXPECT_EQ(FolderState(cfg()), saved);
    }

    fs::remove(cfg() / "b1.json");
    fs::create_directories(cfg() / "b1.json");   // the bot's file cannot be replaced
    EXPECT_NE(failureOf([&] { bot->updateEditorOptions(changeSet()); }).find("b1.json"), std::string::npos);
    EXPECT_EQ(bot->getBotOptions()->snapshot(), live);
    EXPECT_EQ(eventCount("preamble b1"), 0);
}

// The test keeps only weak references to the bot's clients: a replaced client
// must be destroyed inside the update, as it is in the running program.
TEST_F(EditorUpdateTest, EnabledSwitchesTheBotAndReconnectRebuildsOnlyAnEnabledBot) {
    IrcServer server;
    boot();
    json::Value settings{{"nickname", "max"}, {"server", server.host()}, {"port", server.port()}};
    bot = main->launchBot("b1", settings);
    ASSERT_TRUE(waitFor([&] { return bot->getStatus() == Wrenlow::Status::Connected; }));
    std::weak_ptr<irc::Client> first = bot->getClient();

    int statsBefore = eventCount("stats b1");
    bot->updateEditorOptions(changeSet(parseJson(R"({"enabled": false, "reconnect": true})")));
    EXPECT_FALSE(fileOf("b1.json").getBoolean("enabled"));
    EXPECT_TRUE(waitFor([&] { return !bot->getClient()->isConnected(); }));
    // The status follows on the client's event thread, the events on their own threads.
    EXPECT_TRUE(waitFor([&] { return bot->getStatus() == Wrenlow::Status::Disconnected; }));
    EXPECT_TRUE(waitFor([&] { return eventCount("stats b1") - statsBefore >= 2; }));   // setEnabled's and the update's own

    // Disabled: "reconnect" builds no client.
    bot->updateEditorOptions(changeSet(parseJson(R"({"reconnect": true})")));
    EXPECT_EQ(bot->getClient(), first.lock());

    mustReturn("enabling update", [&] { bot->updateEditorOptions(changeSet(parseJson(R"({"enabled": true})"))); });
    EXPECT_TRUE(waitFor([&] { return first.expired(); }));
    ASSERT_TRUE(waitFor([&] { return bot->getStatus() == Wrenlow::Status::Connected; }));
    std::weak_ptr<irc::Client> second = bot->getClient();

    // Enabled and unchanged: "reconnect" true rebuilds the client, false leaves it.
    bot->updateEditorOptions(changeSet(parseJson(R"({"reconnect": false})")));
    EXPECT_EQ(bot->getClient(), second.lock());
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("reconnect " + std::to_string(round));
        ASSERT_TRUE(waitFor([&] { return bot->getClient()->isRegistered(); }));
        std::weak_ptr<irc::Client> replaced = bot->getClient();
        mustReturn("reconnecting update", [&] { bot->updateEditorOptions(changeSet(parseJson(R"({"reconnect": true})"))); });
        EXPECT_TRUE(waitFor([&] { return replaced.expired(); }));
        EXPECT_TRUE(waitFor([&] { return bot->getClient()->isRegistered(); }));
        EXPECT_TRUE(waitFor([&] { return bot->getStatus() == Wrenlow::Status::Connected; }));
    }
}

}  // namespace
}  // namespace wrenlow::test
