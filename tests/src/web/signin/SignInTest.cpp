// What a caller without the password can make the server do: its password is
// checked before its body is read, its WebSocket frames stay small, and its
// failed attempts slow the next ones from its address without holding a
// request thread. Guesses come from 127.0.0.1; the owner signs in from ::1.
#include "../RawHttp.h"
#include "../WebTestSupport.h"

#include "web/HttpAcceptor.h"
#include "web/WebSocketSession.h"

#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <memory>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;

const json::Value refusal{{"error", "Invalid apiPassword!"}};

class SignInTest : public ::testing::Test {
protected:
    SignInTest() : process(WebProcess::get()) {}
    ~SignInTest() override { process.throttleClock().leap(); }

    // The bots list, asked over IPv6 from an address that never failed.
    json::Value botsFromIpv6() {
        http::Request request;
        request.url = "http://[::1]:" + std::to_string(process.port()) + "/wrenlow/api/bots/";
        request.headers = {{"X-API-Password", testPassword}};
        request.totalTimeout = std::chrono::seconds(30);
        return json::Value::parse(http::HttpClient::send(request).body);
    }

    // Sends the whole request, whatever the server does meanwhile, and returns
    // all it answers.
    std::string sendWhole(const std::string& bytes) {
        namespace asio = boost::asio;
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::address_v4::loopback(), process.port()});
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(bytes), ec);
        std::string answer;
        asio::read(socket, asio::dynamic_buffer(answer), ec);
        return answer;
    }

    // Sends one text frame on a connection of its own while reading what comes
    // back (one thread drives both), and returns the code of the close that
    // ends it: 0 when the server drops the link before its close frame is
    // read, none when the connection is still open after a while.
    std::optional<int> closeAfterSending(const std::string& text) {
        namespace asio = boost::asio;
        asio::io_context io;
        boost::beast::websocket::stream<asio::ip::tcp::socket> ws(io);
        ws.next_layer().connect({asio::ip::address_v4::loopback(), process.port()});
        ws.handshake("127.0.0.1:" + std::to_string(process.port()), "/wrenlow/events");
        ws.async_write(asio::buffer(text), [](boost::system::error_code, std::size_t) {});
        boost::beast::flat_buffer buffer;
        bool ended = false;
        std::function<void(boost::system::error_code, std::size_t)> readOn = [&](boost::system::error_code ec, std::size_t) {
            buffer.clear();
            if (ec) ended = true;
            else ws.async_read(buffer, readOn);
        };
        ws.async_read(buffer, readOn);
        io.run_for(std::chrono::seconds(20));
        if (!ended) return std::nullopt;
        return ws.reason().code;
    }

    WebProcess& process;
};

TEST_F(SignInTest, HeaderOrQueryPasswordIsRefusedBeforeTheBody) {
    // Each request announces a megabyte and sends none of it.
    const std::string announced = "Content-Length: 1000000\r\n\r\n[1";
    const std::string heads[] = {
        "POST /wrenlow/api/bots/add/ HTTP/1.1\r\nHost: x\r\nX-API-Password: wrong\r\n",
        "POST /wrenlow/api/master/ HTTP/1.1\r\nHost: x\r\nX-API-Password: wrong\r\nExpect: 100-continue\r\n",
        "GET /wrenlow/api/bots/?apiPassword=wrong HTTP/1.1\r\nHost: x\r\n",
    };
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        RawConnection connection(process.port());
        connection.send(head + announced);
        const RawConnection::Response response = connection.read();
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_EQ(json::Value::parse(response.body()), refusal);
        EXPECT_FALSE(response.keep_alive());  // the body was never read
    }
}

TEST_F(SignInTest, FramesBeforeSignInAreSmall) {
    WsClient small(process.port());
    small.auth(std::string(3000, 'p'));  // a long password still fits
    EXPECT_EQ(small.next()->getString("action"), "authFail");

    EXPECT_EQ(closeAfterSending(std::string(WebSocketSession::signInMessageLimit + 1, ' ')), 1009);

    // Once signed in, a connection may send far more.
    WsClient owner(process.port());
    owner.signIn(0);
    owner.send(json::Value{{"command", "ping"}, {"padding", std::string(100000, 'x')}});
    EXPECT_TRUE(owner.nextAction("pong"));
}

// Megabyte numbers, which cost the JSON reader most, sent without the
// password on both ways in: none is parsed, and the owner is answered.
TEST_F(SignInTest, CallersWithoutThePasswordDoNotStallTheServer) {
    const std::string number(1000000, '7');
    std::vector<std::future<std::string>> posts;
    std::vector<std::future<std::optional<int>>> frames;
    for (int i = 0; i < 6; ++i) {
        posts.push_back(std::async(std::launch::async, [&] {
            return sendWhole("POST /wrenlow/api/bots/ HTTP/1.1\r\nHost: x\r\nX-API-Password: wrong\r\n"
                             "Connection: close\r\nContent-Length: " + std::to_string(number.size()) + "\r\n\r\n" +
                             number);
        }));
        frames.push_back(std::async(std::launch::async, [&] { return closeAfterSending(number); }));
    }
    EXPECT_TRUE(botsFromIpv6().has("bots"));
    for (auto& post : posts) EXPECT_THAT(post.get(), ::testing::EndsWith(refusal.dump() + "\n"));
    // Closed unread: with 1009, unless the close frame is lost as the server
    // drops the link under the rest of the frame.
    for (auto& frame : frames) EXPECT_THAT(frame.get(), ::testing::Optional(::testing::AnyOf(1009, 0)));
}

TEST_F(SignInTest, FailedSignInsSlowTheirAddressOnly) {
    process.throttleClock().holdStill();
    WsClient guesser(process.port());
    guesser.auth("wrong");
    ASSERT_EQ(guesser.next()->getString("action"), "authFail");  // a first failure is answered at once
    guesser.auth("wrong");
    EXPECT_FALSE(guesser.next(500ms));

    // More guessers from that address than there are request threads wait
    // too, holding none: the owner, from another address, is not held up.
    std::vector<std::unique_ptr<WsClient>> others;
    for (int i = 0; i < HttpAcceptor::workerThreads + 2; ++i) {
        others.push_back(std::make_unique<WsClient>(process.port()));
        others.back()->auth("wrong");
    }
    WsClient owner(process.port(), {.origin = std::nullopt, .address = "::1"});
    owner.auth();
    EXPECT_EQ(owner.next()->getString("action"), "authOk");
    owner.send(json::Value{{"command", "ping"}});
    EXPECT_TRUE(owner.nextAction("pong"));
    EXPECT_TRUE(botsFromIpv6().has("bots"));
    EXPECT_EQ(guesser.pending(), 0u);
    for (auto& other : others) EXPECT_EQ(other->pending(), 0u);

    // Once their time has come, each held attempt is answered.
    process.throttleClock().advance(10min);
    EXPECT_EQ(guesser.next()->getString("action"), "authFail");
    for (auto& other : others) EXPECT_EQ(other->next()->getString("action"), "authFail");

    // The fifth failure in a row closes the connection.
    for (int failure = 3; failure <= SignInThrottle::failuresBeforeClose; ++failure) {
        process.throttleClock().advance(10min);
        guesser.auth("wrong");
        EXPECT_EQ(guesser.next()->getString("action"), "authFail");
    }
    EXPECT_TRUE(guesser.waitClosed());
    EXPECT_EQ(guesser.closeCode(), 1008);

    // A success clears the address: its next failure is answered at once again.
    process.throttleClock().advance(10min);
    WsClient back(process.port());
    back.auth();
    EXPECT_EQ(back.next()->getString("action"), "authOk");
    WsClient again(process.port());
    again.auth("wrong");
    EXPECT_EQ(again.next()->getString("action"), "authFail");
}

TEST_F(SignInTest, FailedApiPasswordsSlowTheirAddressOnly) {
    process.throttleClock().holdStill();
    const std::string head = " HTTP/1.1\r\nHost: x\r\n";
    const std::string body = R"({"apiPassword": "wrong"})";
    const std::string attempts[] = {
        "GET /wrenlow/api/bots/" + head + "X-API-Password: wrong\r\n\r\n",
        "POST /wrenlow/api/bots/" + head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        "GET /wrenlow/api/bots/?apiPassword=wrong" + head + "\r\n",
        "POST /wrenlow/api/master/" + head + "X-API-Password: wrong\r\nContent-Length: 0\r\n\r\n",
        "GET /wrenlow/api/models/" + head + "X-API-Password: wrong\r\n\r\n",
    };
    static_assert(std::size(attempts) == SignInThrottle::failuresBeforeClose);
    RawConnection guesser(process.port());
    for (std::size_t failure = 0; failure < std::size(attempts); ++failure) {
        SCOPED_TRACE(attempts[failure]);
        guesser.send(attempts[failure]);
        if (failure == 1) {
            EXPECT_FALSE(guesser.answersWithin(500ms));
            EXPECT_TRUE(botsFromIpv6().has("bots"));
        }
        if (failure > 0) process.throttleClock().advance(10min);
        const RawConnection::Response response = guesser.read();
        EXPECT_EQ(json::Value::parse(response.body()), refusal);
        EXPECT_EQ(response.keep_alive(), failure + 1 < std::size(attempts));
    }
}

}  // namespace
}  // namespace wrenlow::test
