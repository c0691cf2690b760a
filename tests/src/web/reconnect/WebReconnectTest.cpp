// Reconnecting a connected bot from the web: the API's reconnect route, the
// WebSocket "reconnect" command and the editor's "Reconnect after saving",
// each many times in a row against a real IRC server. The test holds no
// reference to the bot's IRC client, so every replaced client is destroyed
// inside the call, as in the running program; and each way makes more calls
// than the server has request threads, so calls that hang would use them up.
#include "../WebTestSupport.h"

#include "irc/Client.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/MustReturn.h"

namespace wrenlow::test {
namespace {

class WebReconnectTest : public ::testing::Test {
protected:
    WebReconnectTest() : process(WebProcess::get()) {}
    ~WebReconnectTest() override { process.removeAllBots(); }

    void SetUp() override {
        json::Value channels{{"#talk", json::Value{{"join", true}}}};
        bot = process.launch("max", json::Value{{"server", server.host()}, {"port", server.port()}, {"enabled", true},
                                                {"model", "gpt-4o"}, {"channels", channels}});
        ASSERT_TRUE(bob.saw("REGISTERED"));
        bob.client->join("#talk");
        ASSERT_TRUE(backInTheChannel());
    }

    bool backInTheChannel() {
        return waitFor([&] {
            std::shared_ptr<irc::Client> current = bot->getClient();
            std::optional<irc::Channel> talk = current ? current->channel("#talk") : std::nullopt;
            return talk && talk->member("bob");
        });
    }

    // Each time: the call returns, the replaced client goes, and the bot is
    // back in its channel and answers a mention.
    void reconnectRepeatedly(const std::string& way, const std::function<void()>& reconnect) {
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE(way + ", round " + std::to_string(round));
            std::weak_ptr<irc::Client> replaced = bot->getClient();
            mustReturn(way, reconnect);
            EXPECT_TRUE(waitFor([&] { return replaced.expired(); }));
            ASSERT_TRUE(backInTheChannel());
            const std::string answer = "answer " + std::to_string(round);
            process.provider().enqueue(FakeReply::text(answer));
            bob.client->sendMessage("#talk", "max: are you back?");
            // A new connection may race the old one's QUIT and take a fallback nickname.
            ASSERT_TRUE(bob.saw("PRIVMSG #talk <" + bot->getClient()->nickname() + "> " + answer));
        }
        // Listed as it stands: in its channel, with the usage of its answers.
        mustReturn("the bots list", [&] {
            const json::Value bots = process.getJson("/wrenlow/api/bots/").get("bots");
            ASSERT_TRUE(bots.has("max"));
            EXPECT_EQ(bots.get("max"), bot->toJSONObject());
            EXPECT_EQ(bots.get("max").get("channels"), json::Value::array().push("#talk"));
        });
    }

    // Longer than mustReturn's deadline: a hung call must be reported as such.
    http::Response request(const std::string& method, const std::string& path, const std::string& body = "") {
        http::Request request;
        request.method = method;
        request.url = process.url(path);
        request.headers = {{"X-API-Password", testPassword}};
        request.body = body;
        request.totalTimeout = std::chrono::seconds(120);
        return http::HttpClient::send(request);
    }

    WebProcess& process;
    IrcServer server;
    IrcPerson bob{server, "bob"};
    std::shared_ptr<Wrenlow> bot;
};

TEST_F(WebReconnectTest, ThroughTheApiRoute) {
    reconnectRepeatedly("the reconnect route", [&] {
        EXPECT_EQ(request("GET", "/wrenlow/api/bot/max/reconnect/").status, 200);
    });
}

TEST_F(WebReconnectTest, ThroughTheWebSocketCommand) {
    WsClient client(process.port());
    client.signIn(1);
    reconnectRepeatedly("the WebSocket reconnect command", [&] {
        client.send(json::Value{{"command", "reconnect"}, {"id", "max"}});
        // One connection's commands run in order: the pong comes once the reconnect has returned.
        client.send(json::Value{{"command", "ping"}});
        EXPECT_TRUE(client.nextAction("pong", std::chrono::seconds(120)));
    });
}

TEST_F(WebReconnectTest, ThroughTheEditorsReconnectAfterSaving) {
    reconnectRepeatedly("saving with reconnect", [&] {
        json::Value change = bot->getEditorOptions();
        change.put("model", "gpt-4o");
        change.put("preamble", "");
        change.put("reconnect", true);
        const json::Value reply = json::Value::parse(request("POST", "/wrenlow/api/bot/max/settings/", change.dump()).body);
        EXPECT_FALSE(reply.has("error")) << reply.dump();
    });
}

}  // namespace
}  // namespace wrenlow::test
