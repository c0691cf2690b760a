// The live channel view in tmux: a bot on a real IRC server (the probe) with
// its view open, and a second user on the channel.
#include "irc/Client.h"
#include "support/ChildProcess.h"
#include "support/IrcServer.h"
#include "support/TmuxSession.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace wrenlow::test {
namespace {

using namespace std::chrono_literals;

// "owner" opens #lobby with a topic before the probe's bot arrives, so the
// bot is no channel operator there.
class ChannelViewConsole : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the terminal session goes first and the server
    // last, after the clients that talk to it.
    IrcServer server;
    ScratchFolder folder;
    std::shared_ptr<irc::Client> owner;
    std::unique_ptr<TmuxSession> tmux;

    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        irc::ClientOptions options;
        options.nickname = "owner";
        options.host = server.host();
        options.port = server.port();
        owner = irc::Client::create(std::move(options));
        owner->connect();
        ASSERT_TRUE(waitFor([&] { return owner->isRegistered(); }));
        owner->join("#lobby");
        ASSERT_TRUE(waitFor([&] {
            auto lobby = owner->channel("#lobby");
            return lobby && lobby->complete;
        }));
        // The \x02 bytes are IRC's bold toggles; the first test expects the topic on screen
        // without them. The blank after each one also ends the hex escape.
        owner->setTopic("#lobby", "Welcome\x02 to\x02 the lobby");
        // 80 by 12: nine rows of transcript.
        tmux = std::make_unique<TmuxSession>(std::string(CHANNEL_VIEW_PROBE) + " " + folder.path().string() + " " +
                                                 server.host() + " " + std::to_string(server.port()) +
                                                 " '#lobby'; echo probe-exit=$?; sleep 60",
                                             80, 12);
        ASSERT_TRUE(tmux->waitFor("[viewbot] [#lobby] [2 nicks]")) << tmux->screen();
    }
    void TearDown() override {
        // The pointer is still empty if SetUp stopped before creating the client.
        if (owner) owner->shutdown();
    }
    // Polls the whole file, which keeps earlier lines, so repeated events are told apart by their
    // number. Matching the line break too keeps "view closed 1" from matching a longer number such
    // as 10.
    bool called(const std::string& line) {
        return waitFor([&] {
            const auto file = folder / "calls.txt";
            return std::filesystem::exists(file) && readFile(file).find(line + "\n") != std::string::npos;
        });
    }
    // Judged from the owner's member list, so a change shows only once the server has passed it
    // on. It is also false when the owner itself has no such channel.
    bool botInLobby() {
        auto lobby = owner->channel("#lobby");
        if (!lobby) return false;
        for (const auto& member : lobby->members)
            if (member.nick == "viewbot") return true;
        return false;
    }
};

TEST_F(ChannelViewConsole, ShowsTheChannelLiveAndScrollsBack) {
    EXPECT_TRUE(tmux->waitFor(" Welcome to the lobby")) << tmux->screen();
    EXPECT_TRUE(tmux->waitFor("@owner"));
    EXPECT_TRUE(tmux->waitFor("Set Operator"));
    EXPECT_TRUE(tmux->waitFor("Leave Channel"));

    // These are 149 characters; with "<owner> first " before them a message has 163, more than two
    // rows of 80. Four messages thus need at least twelve rows, and the transcript has nine.
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
                              "incididunt ut labore et dolore magna aliqua ut enim ad minim veniam quis";
    owner->sendMessage("#lobby", "first " + words);
    owner->sendMessage("#lobby", "second " + words);
    owner->sendMessage("#lobby", "third " + words);
    owner->sendMessage("#lobby", "fourth " + words + " last");
    // The last message must be on screen before the check below, which looks once and would pass
    // too early on a transcript still filling up.
    ASSERT_TRUE(tmux->waitFor("<owner> fourth")) << tmux->screen();
    EXPECT_TRUE(tmux->waitFor("veniam quis last"));
    // The oldest line no longer fits; scrolling back brings it in.
    EXPECT_EQ(tmux->screen().find("<owner> first"), std::string::npos) << tmux->screen();
    tmux->sendKeys({"Home"});
    EXPECT_TRUE(tmux->waitFor("<owner> first")) << tmux->screen();
    EXPECT_TRUE(tmux->waitFor("[-- more --]")) << tmux->screen();
    tmux->sendKeys({"End"});
    EXPECT_TRUE(tmux->waitForGone("[-- more --]")) << tmux->screen();
    EXPECT_TRUE(tmux->waitFor("veniam quis last"));
    // Modifiers make no difference.
    tmux->sendKeys({"S-Up"});
    EXPECT_TRUE(tmux->waitFor("[-- more --]")) << tmux->screen();
}

TEST_F(ChannelViewConsole, ButtonsAndEscape) {
    // The bot holds no operator status here, so it says so and asks nothing.
    tmux->sendKeys({"Tab", "Enter"});
    ASSERT_TRUE(tmux->waitFor("viewbot is not an operator in #lobby")) << tmux->screen();
    tmux->sendKeys({"Enter"});
    EXPECT_TRUE(tmux->waitForGone("is not an operator")) << tmux->screen();

    // Escape ends this view and the probe opens the next one. Waiting for its numbered line first
    // matters, as the nick count alone could be read from the old screen.
    tmux->sendKeys({"Escape"});
    ASSERT_TRUE(called("view closed 1"));
    ASSERT_TRUE(called("view opened 2"));
    ASSERT_TRUE(tmux->waitFor("[2 nicks]"));

    // No keeps the view and the channel.
    tmux->sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux->waitFor("Leave #lobby?")) << tmux->screen();
    // Right moves off the button that leaves; Enter alone, as in the last round below, confirms
    // leaving.
    tmux->sendKeys({"Right", "Enter"});
    EXPECT_TRUE(tmux->waitForGone("Leave #lobby?")) << tmux->screen();
    EXPECT_TRUE(botInLobby());

    tmux->sendKeys({"Escape"});
    ASSERT_TRUE(called("view closed 2"));
    ASSERT_TRUE(called("view opened 3"));
    ASSERT_TRUE(tmux->waitFor("[2 nicks]"));
    tmux->sendKeys({"Tab", "Tab", "Enter"});
    ASSERT_TRUE(tmux->waitFor("Leave #lobby?")) << tmux->screen();
    tmux->sendKeys({"Enter"});
    EXPECT_TRUE(called("view closed 3"));
    EXPECT_TRUE(called("left"));
    // Polled, unlike the check after No, because the departure has to reach the owner through the
    // server.
    EXPECT_TRUE(waitFor([&] { return !botInLobby(); }));
    EXPECT_TRUE(tmux->waitFor("probe-exit=0")) << tmux->screen();
}

}  // namespace
}  // namespace wrenlow::test
