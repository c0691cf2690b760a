// The bot's status loop, and the actions of its status window's buttons.
#include "bot/Wrenlow.h"

#include "bot/BotConsoleDialogs.h"
#include "bot/GuiBotDialogPrompts.h"
#include "bot/NoteEditor.h"
#include "irc/Client.h"
#include "shell/NamedThread.h"

#include <condition_variable>

namespace wrenlow {

namespace {

// The pause between two refreshes, so the texts are renewed at most about five times a second.
constexpr auto statusPeriod = std::chrono::milliseconds(200);

}  // namespace

// Wakes the loop early when the bot shuts down or goes away.
struct Wrenlow::StatusWake {
    std::mutex mutex;
    std::condition_variable condition;
    bool stop = false;
};

void Wrenlow::startStatusThread() {
    // The exchange lets one caller through, so a second start while the loop is alive does
    // nothing. The loop clears the flag when it ends because the bot stopped running.
    if (statusThreadRunning_.exchange(true)) return;
    {
        std::lock_guard lock(statusTextsMutex_);
        if (!statusWake_) statusWake_ = std::make_shared<StatusWake>();
    }
    std::weak_ptr<Wrenlow> weak = weak_from_this();
    std::shared_ptr<StatusWake> wake = statusWake_;
    // Detached: the loop reaches the bot only through the weak reference.
    startNamedThread("Wrenlow Status", [weak, wake] { run(weak, wake); }).detach();
}

// Ends the pause at once. To end the loop, running_ has to be false before this call; otherwise
// the loop just refreshes once more and pauses again.
void Wrenlow::wakeStatusThread() {
    std::shared_ptr<StatusWake> wake;
    {
        std::lock_guard lock(statusTextsMutex_);
        wake = statusWake_;
    }
    if (!wake) return;
    {
        std::lock_guard lock(wake->mutex);
        // Set under the mutex, so it cannot fall between the loop's check of the flag and its
        // going to sleep, where the notification would be lost.
        wake->stop = true;
    }
    wake->condition.notify_all();
}

void Wrenlow::run(const std::weak_ptr<Wrenlow>& weak, const std::shared_ptr<StatusWake>& wake) {
    while (true) {
        {
            // The strong reference lasts for this block only and is released before the pause. If
            // it turns out to be the last one, the bot is destroyed here, on the status thread.
            std::shared_ptr<Wrenlow> bot = weak.lock();
            if (!bot) return;
            if (!bot->running_) {
                // Cleared so that a later startStatusThread can start a new loop.
                bot->statusThreadRunning_ = false;
                return;
            }
            bot->refreshStatus();
        }
        std::unique_lock lock(wake->mutex);
        // The predicate sends a spurious wake-up back to sleep, and a stop set before the wait
        // began ends it immediately.
        wake->condition.wait_for(lock, statusPeriod, [&wake] { return wake->stop; });
        // A stop only shortens the pause: the running flag at the top decides.
        wake->stop = false;
    }
}

// Hands out an unchanging object that refreshStatus replaces whole, so a reader sees texts of one
// cycle without holding the lock. Before the first refresh it gets default texts.
std::shared_ptr<const Wrenlow::StatusTexts> Wrenlow::getStatusTexts() const {
    std::lock_guard lock(statusTextsMutex_);
    if (!statusTexts_) return std::make_shared<const StatusTexts>();
    return statusTexts_;
}

void Wrenlow::refreshStatus() {
    // Starts from the previous texts, so a field that cannot be worked out this time keeps its
    // last value.
    StatusTexts texts = *getStatusTexts();
    std::size_t channels;
    {
        std::lock_guard lock(statusTextsMutex_);
        channels = rememberedChannelCount_;
    }
    try {
        // With no client the last known count stays: a bot that was in 3 channels goes on showing
        // 3 while disconnected.
        if (std::shared_ptr<irc::Client> current = getClient()) channels = current->channelNames().size();
        texts.clock = BotWindowText::clock(std::chrono::system_clock::now());
        texts.joinedChannels = BotWindowText::joinedChannels(channels);
        texts.messages = BotWindowText::messages(messagesHandled_, messagesSeen_);
        texts.errors = BotWindowText::errors(errorCount_);
        if (std::optional<json::Value> usage = host_->usageForBot(botId_)) texts.usage = BotWindowText::usage(*usage);
    } catch (...) {
        // The cycle ends here; what it set so far stays.
    }
    // Locked again only to publish; the calls to the client and the host above run without this
    // mutex.
    std::lock_guard lock(statusTextsMutex_);
    rememberedChannelCount_ = channels;
    statusTexts_ = std::make_shared<const StatusTexts>(std::move(texts));
}

// ---------------------------------------------------------------------------
// Buttons

void Wrenlow::serverOptions() {
    host_->openBotEditor(shared_from_this());
}

std::shared_ptr<GuiBotDialogPrompts> Wrenlow::dialogPrompts() {
    std::shared_ptr<tui::GuiHost> gui = host_->consoleGui();
    if (!gui) return nullptr;
    std::weak_ptr<Wrenlow> weak = weak_from_this();
    return std::make_shared<GuiBotDialogPrompts>(
        gui, this,
        [weak](const std::string& channel) {
            if (auto bot = weak.lock()) bot->host_->showChannelView(bot, channel);
        },
        [weak](std::exception_ptr failure) {
            if (auto bot = weak.lock()) bot->log(failure);
        });
}

void Wrenlow::channelsDialog() {
    std::shared_ptr<GuiBotDialogPrompts> prompts = dialogPrompts();
    if (!prompts) return;
    // The action holds the bot and the prompts strongly, so both last until the dialog code has
    // finished with them.
    prompts->startAction("Channel menu", [bot = shared_from_this(), prompts] {
        BotConsoleDialogs::channelsDialog(bot, *prompts);
    });
}

void Wrenlow::notesDialog() {
    std::shared_ptr<GuiBotDialogPrompts> prompts = dialogPrompts();
    if (!prompts) return;
    prompts->startAction("Notes list", [bot = shared_from_this(), prompts] {
        BotConsoleDialogs::notesDialog(bot, *prompts);
    });
}

void Wrenlow::noteEditor(const std::optional<std::string>& name, const std::string& contents) {
    std::shared_ptr<GuiBotDialogPrompts> prompts = dialogPrompts();
    if (!prompts) return;
    // The editor receives a strong reference, so it can reach the bot for as long as it keeps that
    // reference.
    prompts->editNote(std::make_shared<NoteEditor>(shared_from_this(), name, contents));
}

}  // namespace wrenlow
