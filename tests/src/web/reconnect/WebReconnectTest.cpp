// Reconnecting a connected bot from the web: the API's reconnect route, the
// WebSocket "reconnect" command and the editor's "Reconnect after saving",
// each many times in a row against a real IRC server. The test holds no
// reference to the bot's IRC client, so every replaced client is let go of
// by the call, as in the running program; and each way makes more calls than
// the server has request threads, so calls that hang would use them up.
// Against a server that never answers, the old connection's close must not
// hold up the call either.
#include "../WebTestSupport.h"

#include "irc/Client.h"
#include "support/IrcPerson.h"
#include "support/IrcServer.h"
#include "support/MustReturn.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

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

// An IRC server that accepts connections and never says a word, nor closes
// them. It notices a client's socket is really gone (not merely shut for
// sending, as after QUIT) when a byte sent to it is refused.
class SilentIrcServer {
public:
    SilentIrcServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentIrcServer() {
        stopping_ = true;
        thread_.join();
        for (const Peer& peer : peers_) ::close(peer.fd);
        ::close(listener_);
    }

    int port() const { return port_; }
    int accepted() const { return accepted_; }
    int gone() const { return gone_; }

private:
    struct Peer {
        int fd;
        bool shut = false;  // it sent its FIN
        bool gone = false;
    };

    void run() {
        while (!stopping_) {
            for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++accepted_)
                peers_.push_back({fd});
            for (Peer& peer : peers_) {
                char discard[4096];
                ssize_t got;
                while ((got = ::recv(peer.fd, discard, sizeof discard, 0)) > 0) {}
                if (got == 0) peer.shut = true;
                if (peer.shut && !peer.gone && ::send(peer.fd, "\n", 1, MSG_NOSIGNAL) < 0) {
                    peer.gone = true;
                    ++gone_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<Peer> peers_;  // the server thread's
    std::atomic<int> accepted_ = 0;
    std::atomic<int> gone_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// Reconnecting or removing bots whose server is silent: the commands answer at
// once (one connection's commands run one after another, so each would add
// its wait), and each old connection closes in the background once its QUIT
// has had its grace.
TEST(SilentServerTest, OldConnectionsCloseBehindTheCommands) {
    WebProcess& process = WebProcess::get();
    SilentIrcServer server;
    const std::vector<std::string> ids = {"q1", "q2", "q3", "q4"};
    for (const char* command : {"reconnect", "remove"}) {
        SCOPED_TRACE(command);
        const int accepted = server.accepted();
        const int gone = server.gone();
        for (const std::string& id : ids)
            process.launch(id, json::Value{{"server", "127.0.0.1"}, {"port", server.port()}, {"enabled", true}});
        ASSERT_TRUE(test::waitFor([&] { return server.accepted() == accepted + static_cast<int>(ids.size()); }));

        WsClient client(process.port());
        client.signIn(ids.size());
        for (const std::string& id : ids) client.send(json::Value{{"command", command}, {"id", id}});
        client.send(json::Value{{"command", "ping"}});
        ASSERT_TRUE(client.nextAction("pong", std::chrono::seconds(60)));
        EXPECT_EQ(server.gone(), gone);  // answered while the old connections still wait for the server
        EXPECT_TRUE(test::waitFor([&] { return server.gone() == gone + static_cast<int>(ids.size()); }));
        process.removeAllBots();
        ASSERT_TRUE(test::waitFor([&] { return server.gone() == server.accepted(); }));
    }
}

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
