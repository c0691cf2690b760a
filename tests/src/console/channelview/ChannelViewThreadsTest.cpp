// The refresh thread writes the components while the GUI thread draws and
// scrolls them (run under ThreadSanitizer too).
#include "console/Bar.h"
#include "console/ChatPane.h"
#include "console/NickList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace wrenlow {
namespace {

// Sets one thread writing to a chat pane, a member list and a status bar while another draws and
// scrolls them. The components are shared without any lock in the test, so their own locking is
// what is exercised. Values are checked only after the writer is joined.
TEST(ChannelViewThreads, RefreshAndDrawingShareTheComponents) {
    ChatPane pane(std::string("bot"));
    NickList nicks;
    Bar status("Loading...");
    std::atomic<bool> done{false};

    std::thread refresh([&] {
        std::vector<ChatPane::Entry> entries;
        for (int i = 0; i < 300; ++i) {
            // The list grows by one entry a round, so the pane gets a longer transcript each time.
            entries.push_back({"10:00", i % 2 ? "bot" : "alice", "line " + std::to_string(i) + " with some words"});
            pane.setEntries(entries);
            nicks.setNicks({{"@", "alice"}, {"", "n" + std::to_string(i)}});
            status.setText("[10:00] [" + std::to_string(i) + " nicks]");
            (void)pane.getScrollOffset();
        }
        done = true;
    });
    int drawn = 0;
    while (!done) {
        // The width runs from 40 to 59 and starts over, so wrapping keeps being redone while
        // entries change.
        pane.draw(40 + drawn % 20, 10);
        // One End, then two ArrowUp, repeating: the offset keeps changing on this side while the
        // writer reads and adjusts it.
        pane.handleKey(drawn % 3 ? ChatPane::Key::ArrowUp : ChatPane::Key::End);
        NickList::draw(*nicks.nicks(), 12, 10);
        Bar::line(status.text(), 40);
        ++drawn;
    }
    // The last round has i = 299, which gives the 300 entries, the status text and the nickname
    // expected below.
    refresh.join();
    EXPECT_EQ(pane.entries().size(), 300u);
    EXPECT_EQ(status.text(), "[10:00] [299 nicks]");
    EXPECT_EQ(nicks.nicks()->back().nickname, "n299");
}

}  // namespace
}  // namespace wrenlow
