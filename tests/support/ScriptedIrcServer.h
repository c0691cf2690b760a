#pragma once
// An IRC server of a few lines for what a real one cannot be made to do
// (answer LIST with odd entries, or never finish it; never finish a
// registration): it accepts one client at a time on a free loopback port,
// answers CAP LS and PING, registers it (unless told to withhold the welcome),
// echoes its JOINs with a names list, and answers LIST with the lines the test
// scripted.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wrenlow::test {

class ScriptedIrcServer {
public:
    enum class Registration { Welcome, Withheld };

    explicit ScriptedIrcServer(Registration registration = Registration::Welcome);
    ~ScriptedIrcServer();
    ScriptedIrcServer(const ScriptedIrcServer&) = delete;
    ScriptedIrcServer& operator=(const ScriptedIrcServer&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }

    // The replies to each LIST, without the server prefix and without CRLF,
    // e.g. "322 wrenbot #chan 12 :a topic"; "323 wrenbot :End of LIST" ends it.
    void setListReplies(std::vector<std::string> lines);
    // How long the server takes to answer a LIST (the replies scripted when
    // the LIST arrived, after this delay); none by default. Like a real
    // server, it answers the LISTs in the order they came.
    void setListDelay(std::chrono::milliseconds delay);
    // Sends a raw line (without CRLF) to the connected client.
    void sendToClient(const std::string& line);
    // Closes the client's connection, as a server that goes away does; the
    // next connection is accepted as usual.
    void dropClient();
    // Every line the client sent so far.
    std::vector<std::string> received() const;
    // Clients accepted so far.
    int connections() const;

private:
    void accept();
    void read();
    void handle(const std::string& line);
    void send(const std::string& line);

    const Registration registration_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
    boost::asio::streambuf buffer_;
    int port_ = 0;
    std::string nick_ = "*";
    mutable std::mutex mutex_;
    std::vector<std::string> listReplies_;
    std::chrono::milliseconds listDelay_{0};
    std::chrono::steady_clock::time_point lastListAnswer_{};  // io thread only
    std::vector<std::string> received_;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace wrenlow::test
