/*
 * Shows one channel of a bot in a console window and keeps it current until the window closes. The
 * opening call builds the view, gives the window its two button actions, starts the periodic
 * refresh and then blocks, so it has to come from a thread other than the GUI's. Each refresh asks
 * the bot for a JSON snapshot and spreads it over the topic bar, chat pane, nick list and status
 * bar. The buttons run on threads of their own, since their dialogs wait for an answer. Text
 * helpers turn raw strings, nicknames and timestamps into what the panes display.
 */
#include "console/TerminalChannelView.h"

#include "bot/Wrenlow.h"
#include "console/ChannelViewRefresher.h"
#include "console/ChannelViewWindow.h"
#include "shell/ConsoleHost.h"
#include "shell/Errors.h"
#include "shell/NamedThread.h"
#include "tui/GuiHost.h"
#include "tui/MessageDialog.h"
#include "tui/Text.h"
#include "tui/TextInputDialog.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace wrenlow {

namespace {

const std::string setOperatorTitle = "Set Operator";
const std::string leaveChannelTitle = "Leave Channel";
constexpr std::size_t nicknameColumns = 30;

// The order decides which nickname gets which colour, and nickColor reduces its hash modulo 10, so
// the number of entries and that divisor must change together.
constexpr ConsoleColor nickPalette[] = {
    ConsoleColor::CyanBright, ConsoleColor::GreenBright, ConsoleColor::MagentaBright, ConsoleColor::YellowBright,
    ConsoleColor::RedBright,  ConsoleColor::BlueBright,  ConsoleColor::Cyan,          ConsoleColor::Green,
    ConsoleColor::Magenta,    ConsoleColor::Yellow,
};

// An empty nickname becomes "none", which lets the status line drop its bracket and setOperator
// fall back to the bot's id.
std::optional<std::string> nicknameOf(const Wrenlow& bot) {
    auto nickname = bot.getBotNickname();
    if (nickname.empty()) return std::nullopt;
    return nickname;
}

// The result refers into the array, so the snapshot must outlive it. The error names the position:
// a plain string at index 2 gives "JSONArray[2] is not a JSONObject."
const json::Value& objectAt(const json::Array& array, std::size_t index) {
    const json::Value& element = array.at(index);
    if (!element.isObject()) throw JsonError("JSONArray[" + std::to_string(index) + "] is not a JSONObject.");
    return element;
}

// The console's dialogs, waited for on the button's own thread. They belong
// to the bot, as the view does, and close with it.
class ConsoleDialogs final : public TerminalChannelView::Dialogs {
public:
    // Keeps only a reference to the GUI; the action's thread holds the shared pointer that keeps
    // it alive meanwhile.
    ConsoleDialogs(tui::GuiHost& gui, const void* owner) : gui_(gui), owner_(owner) {}

    void message(const std::string& title, const std::string& text) override {
        tui::MessageDialog::showAndWait(gui_, title, text, tui::DialogButtons::Ok, owner_);
    }
    // An answer other than Yes counts as a refusal.
    bool confirm(const std::string& title, const std::string& text) override {
        return tui::MessageDialog::showAndWait(gui_, title, text, tui::DialogButtons::YesNo, owner_) ==
               tui::DialogButton::Yes;
    }
    std::optional<std::string> askText(const std::string& title, std::size_t columns) override {
        tui::TextInputOptions options;
        options.title = title;
        options.columns = columns;
        options.owner = owner_;
        return tui::TextInputDialog::showAndWait(gui_, options);
    }

private:
    tui::GuiHost& gui_;
    const void* owner_;
};

// Starts a button's action on a thread of its own: while the GUI thread
// delivers the key it cannot also wait for the action's dialog. What escapes
// the action goes to the bot's "exceptions.log".
void startAction(const std::shared_ptr<tui::GuiHost>& gui, const std::shared_ptr<TerminalChannelView>& view,
                 const std::string& name, void (*action)(TerminalChannelView&, TerminalChannelView::Dialogs&)) {
    const auto bot = view->bot();
    auto thread = startNamedThread(
        name,
        [gui, view, action] {
            ConsoleDialogs dialogs(*gui, view->bot().get());
            action(*view, dialogs);
        },
        [bot](std::exception_ptr failure) { bot->log(failure); });
    // The thread holds what it needs; the view may close while a dialog waits.
    thread.detach();
}

}  // namespace

// The nickname must be read before the move empties the parameter. Members initialise in
// declaration order, so bot_ has to stay declared after chatPane_ and botNickname_.
TerminalChannelView::TerminalChannelView(std::shared_ptr<Wrenlow> bot, std::string channel)
    : chatPane_(nicknameOf(*bot)),
      statusBar_("Loading..."),
      channel_(std::move(channel)),
      botNickname_(nicknameOf(*bot)),
      bot_(std::move(bot)) {}

// ----------------------------------------------------------------- opening

void TerminalChannelView::show(const std::shared_ptr<tui::GuiHost>& gui, const std::shared_ptr<Wrenlow>& bot,
                               const std::string& channel) {
    if (!gui || !bot) throw std::invalid_argument("The channel view needs a console and a bot");
    // Waiting here would block the very thread that has to open, draw and close the window.
    if (gui->isGuiThread()) throw std::logic_error("The channel view cannot wait on the GUI thread");
    auto view = std::make_shared<TerminalChannelView>(bot, channel);

    ChannelViewWindow::Actions actions;
    actions.setOperator = [gui, view] {
        startAction(gui, view, "Channel view operator",
                    [](TerminalChannelView& v, Dialogs& d) { v.setOperator(d); });
    };
    actions.leaveChannel = [gui, view] {
        startAction(gui, view, "Channel view leave",
                    [](TerminalChannelView& v, Dialogs& d) { v.leaveChannel(d); });
    };
    ChannelViewRefresher refresher([view] { view->refresh(); },
                                   std::chrono::duration_cast<std::chrono::milliseconds>(refreshInterval),
                                   [bot](std::exception_ptr failure) { bot->log(failure); });
    auto closed = gui->show([view, actions](finalcut::FWidget& parent) {
        return new ChannelViewWindow(&parent, view, actions);
    });
    refresher.start();
    closed.get();
    // The refresher stops here, whatever ended the wait.
}

void TerminalChannelView::show(const std::shared_ptr<Wrenlow>& bot, const std::string& channel) {
    if (auto gui = ConsoleHost::processGui()) show(gui, bot, channel);
}

// ----------------------------------------------------------------- refresh

void TerminalChannelView::refresh() {
    try {
        update(bot_->getChannelView(channel_));
    } catch (const std::exception& failure) {
        // One report per unbroken run of failures; the status line shows each.
        if (statusBar_.text().rfind("Unable", 0) != 0) bot_->log(failure);
        // The check above recognises a continuing failure by this text's first word, so the two
        // must stay in step. The first failure is logged and sets "Unable to refresh: ..."; the
        // second finds that prefix and is only shown; a normal status line, starting with "[",
        // makes the next failure count as new.
        statusBar_.setText("Unable to refresh: " + exceptionMessage(failure));
    }
}

// Each pane is set as soon as its part has been read. A roster element that is not an object
// therefore throws after topic and chat are already new, while the nick list keeps its previous
// rows.
void TerminalChannelView::update(const json::Value& snapshot) {
    auto topic = clean(snapshot.getString("topic"));
    // clean keeps line feeds for message bodies, but the topic is shown as running text, so they
    // become blanks.
    std::replace(topic.begin(), topic.end(), '\n', ' ');
    topicBar_.setText(std::move(topic));

    const auto& messages = snapshot.getArray("messages");
    std::vector<ChatPane::Entry> entries;
    entries.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const json::Value& message = objectAt(messages, i);
        entries.push_back(ChatPane::Entry{formatTime(message.getLong("timestamp")), clean(message.getString("sender")),
                                          clean(message.getString("body"))});
    }
    // Must precede the status line, which reads the scroll offset that new entries may shift.
    chatPane_.setEntries(std::move(entries));

    const auto& roster = snapshot.getArray("roster");
    NickList::Nicks nicks;
    nicks.reserve(roster.size());
    for (std::size_t i = 0; i < roster.size(); ++i) {
        const json::Value& member = objectAt(roster, i);
        // Passed on uncleaned, because NickList sanitizes both strings when it measures or draws
        // them.
        nicks.push_back(NickList::Nick{member.getString("prefix"), member.getString("nickname")});
    }
    // Counted before the move below gives the rows away.
    const auto nickCount = nicks.size();
    nickList_.setNicks(std::move(nicks));

    // A history error takes the whole status line, although the roster above was still updated.
    if (snapshot.has("historyError")) {
        statusBar_.setText(snapshot.optString("historyError"));
    } else {
        statusBar_.setText(statusLine(snapshot, nickCount));
    }
}

// "[14:05] [mybot] [#lobby] [12 nicks] [-- more --]"
std::string TerminalChannelView::statusLine(const json::Value& snapshot, std::size_t nickCount) const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::string line = "[" + formatTime(now.count()) + "]";
    if (botNickname_) line += " [" + *botNickname_ + "]";
    line += " [" + snapshot.optString("name", channel_) + "]";
    line += " [" + std::to_string(nickCount) + " nicks]";
    if (!snapshot.getBoolean("rosterComplete")) line += " [roster loading]";
    if (snapshot.optBoolean("historyTruncated", false)) line += " [earlier history omitted]";
    if (chatPane_.getScrollOffset() > 0) line += " [-- more --]";
    return line;
}

// ----------------------------------------------------------------- buttons

void TerminalChannelView::setOperator(Dialogs& dialogs) {
    if (!bot_->botIsOp(channel_)) {
        dialogs.message(setOperatorTitle, botNickname_.value_or(bot_->getBotId()) + " is not an operator in " +
                                              channel_ + ", so it can't give operator status.");
        return;
    }
    const auto nickname = dialogs.askText("Enter Nickname", nicknameColumns);
    // A cancelled dialog and an empty name both end the action silently.
    if (!nickname || nickname->empty()) return;
    // As typed: a name with blanks is simply no member of the channel.
    if (!bot_->giveOp(channel_, *nickname)) dialogs.message(setOperatorTitle, *nickname + " is not in " + channel_);
}

bool TerminalChannelView::leaveChannel(Dialogs& dialogs) {
    if (!dialogs.confirm(leaveChannelTitle, "Leave " + channel_ + "?")) return false;
    // Leaving comes before closing: if it throws, the window stays open and startAction's handler
    // logs the failure.
    bot_->leaveChannel(channel_);
    requestClose();
    return true;
}

// ----------------------------------------------------------------- text

std::string TerminalChannelView::clean(std::string_view text) { return tui::sanitize(text, tui::LineFeeds::Keep); }

// Ignores case, so "AB" and "ab" share a colour: 31 * 97 + 98 = 3105, index 5, BlueBright.
ConsoleColor TerminalChannelView::nickColor(std::string_view nickname) {
    auto lower = icu::UnicodeString::fromUTF8(icu::StringPiece(nickname.data(), static_cast<int32_t>(nickname.size())));
    lower.toLower();
    // The 32-bit string hash over UTF-16 code units, wrapping around.
    std::uint32_t hash = 0;
    for (int32_t i = 0; i < lower.length(); ++i) hash = 31 * hash + lower.charAt(i);
    const auto signedHash = static_cast<std::int32_t>(hash);
    // The signed hash may be negative and % keeps the sign, so a plain remainder could index
    // before the palette. For -7 the steps give -7, 3, 3.
    const int index = ((signedHash % 10) + 10) % 10;
    return nickPalette[index];
}

std::string TerminalChannelView::formatTime(std::int64_t millisSinceEpoch) {
    auto seconds = millisSinceEpoch / 1000;
    // Division truncates towards zero, so times before the epoch need rounding down: -1500 ms
    // gives -1, corrected to -2, while -2000 ms stays -2.
    if (millisSinceEpoch % 1000 < 0) --seconds;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Fails when the year does not fit the calendar structure; the placeholder keeps the column
    // five characters wide.
    if (::localtime_r(&time, &local) == nullptr) return "--:--";
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

}  // namespace wrenlow
