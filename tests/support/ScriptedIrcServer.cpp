#include "support/ScriptedIrcServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <istream>
#include <sstream>

namespace wrenlow::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
const std::string server = ":irc.scripted.test ";
}

ScriptedIrcServer::ScriptedIrcServer(Registration registration)
    : registration_(registration), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    // The first accept is queued before the thread starts, because run() returns at once when it
    // has no work.
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

ScriptedIrcServer::~ScriptedIrcServer() {
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        if (socket_) socket_->close(ignored);
    });
    // stop() makes run() return even with an accept or read pending, and the join keeps handlers
    // from using members that are being destroyed.
    io_.stop();
    thread_.join();
}

// The texts go out after the server prefix at the next LIST. Nothing is added after them, so the
// caller supplies the closing reply as well.
void ScriptedIrcServer::setListReplies(std::vector<std::string> lines) {
    std::lock_guard lock(mutex_);
    listReplies_ = std::move(lines);
}

void ScriptedIrcServer::setListDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    listDelay_ = delay;
}

void ScriptedIrcServer::sendToClient(const std::string& line) {
    asio::post(io_, [this, line] {
        if (socket_) send(line);
    });
}

void ScriptedIrcServer::dropClient() {
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        if (socket_) socket_->close(ignored);
    });
}

std::vector<std::string> ScriptedIrcServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int ScriptedIrcServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedIrcServer::accept() {
    auto socket = std::make_shared<tcp::socket>(io_);
    acceptor_.async_accept(*socket, [this, socket](const boost::system::error_code& error) {
        if (error) return;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        socket_ = socket;
        // Half a line left by the previous client would run into the new one's first: "NI" and
        // "NICK bot" would read as "NINICK bot".
        buffer_.consume(buffer_.size());
        read();
    });
}

void ScriptedIrcServer::read() {
    asio::async_read_until(*socket_, buffer_, "\n", [this](const boost::system::error_code& error, std::size_t) {
        if (error) {
            accept();  // the client went; wait for its next connection
            return;
        }
        // A read may bring in more than one line. getline takes the first and leaves the rest in
        // buffer_, where the next read() finds it.
        std::istream in(&buffer_);
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        {
            std::lock_guard lock(mutex_);
            received_.push_back(line);
        }
        handle(line);
        read();
    });
}

void ScriptedIrcServer::send(const std::string& line) {
    boost::system::error_code ignored;
    // The joined string is a temporary, which is enough because write() finishes before it
    // returns; an asynchronous write would need a string that lives longer.
    asio::write(*socket_, asio::buffer(line + "\r\n"), ignored);
}

void ScriptedIrcServer::handle(const std::string& line) {
    std::istringstream words(line);
    std::string command, first;
    words >> command >> first;
    if (command == "CAP" && first == "LS") {
        send(server + "CAP * LS :");
    } else if (command == "NICK") {
        nick_ = first;
    } else if (command == "USER" && registration_ == Registration::Welcome) {
        send(server + "001 " + nick_ + " :Welcome");
        send(server + "005 " + nick_ + " PREFIX=(ov)@+ CHANMODES=b,k,l,imnpst CHANTYPES=#& :are supported");
        send(server + "376 " + nick_ + " :End of MOTD");
    } else if (command == "PING") {
        send(server + "PONG irc.scripted.test " + first);
    } else if (command == "JOIN") {
        send(":" + nick_ + "!bot@localhost JOIN " + first);
        send(server + "353 " + nick_ + " = " + first + " :@" + nick_);
        send(server + "366 " + nick_ + " " + first + " :End of NAMES");
    } else if (command == "MODE" && line == "MODE " + first) {
        // A channel whose name says so is secret, so the bot's listings must hide it.
        send(server + "324 " + nick_ + " " + first + (first.find("secret") != std::string::npos ? " +nst" : " +nt"));
    } else if (command == "LIST") {
        std::vector<std::string> replies;
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(mutex_);
            replies = listReplies_;
            delay = listDelay_;
        }
        auto now = std::chrono::steady_clock::now();
        if (delay.count() == 0 && lastListAnswer_ < now) {
            for (const std::string& reply : replies) send(server + reply);
            return;
        }
        lastListAnswer_ = std::max(now + delay, lastListAnswer_ + std::chrono::milliseconds(1));
        auto timer = std::make_shared<asio::steady_timer>(io_, lastListAnswer_);
        timer->async_wait([this, timer, replies, socket = socket_](const boost::system::error_code& error) {
            if (error || socket != socket_) return;
            for (const std::string& reply : replies) send(server + reply);
        });
    }
}

}  // namespace wrenlow::test
