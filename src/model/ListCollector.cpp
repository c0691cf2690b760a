/*
 * Records the entries of one server listing, the fate of its LIST line and the end of the list or
 * connection, all under one mutex. The callbacks that settle something wake both kinds of waiter
 * through one condition variable, and each waiter tests its own predicate. A listing waits for the
 * line to be sent, then for the end, then takes the entries that match.
 */
#include "model/ListCollector.h"

#include "bot/BotText.h"

#include <charconv>
#include <cstdint>

namespace wrenlow {

namespace {

constexpr int RPL_LIST = 322;
constexpr int RPL_LISTEND = 323;

// The user count of an entry: a decimal integer, or 0 for anything else.
std::int64_t userCount(std::string_view text) {
    text = BotText::trim(text);
    // std::from_chars takes no plus sign, so "+12" is read as 12, while "+-5" keeps its plus and
    // yields 0.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    std::int32_t count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // A number must fill the whole text: "12x" stops at the x and gives 0, as does 3000000000,
    // which overflows 32 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return count;
}

}  // namespace

// params[0] is our own nickname; channel, user count and the optional topic follow.
void GPTTools::ListCollector::onNumeric(const irc::Numeric& numeric) {
    if (numeric.code == RPL_LISTEND) {
        {
            std::lock_guard lock(mutex_);
            end_ = true;
        }
        ended_.notify_all();
        return;
    }
    if (numeric.code != RPL_LIST || numeric.params.size() < 3) return;
    std::lock_guard lock(mutex_);
    // Entries beyond the cap are dropped, but the end reply is handled above and still ends the
    // wait.
    if (entries_.size() >= maxEntries) return;
    std::string topic = numeric.params.size() > 3 ? numeric.params[3] : std::string();
    entries_.push_back(channelEntry(numeric.params[1], userCount(numeric.params[2]), std::move(topic)));
}

void GPTTools::ListCollector::onListSent(bool written) {
    {
        std::lock_guard lock(mutex_);
        sent_ = written ? Sent::Written : Sent::Dropped;
    }
    ended_.notify_all();
}

void GPTTools::ListCollector::onConnectionEnded() {
    {
        std::lock_guard lock(mutex_);
        connectionEnded_ = true;
    }
    ended_.notify_all();
}

GPTTools::ListCollector::Sent GPTTools::ListCollector::waitUntilSent(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [this] { return sent_ != Sent::Pending; });
    return sent_;
}

bool GPTTools::ListCollector::waitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, limit, [this] { return end_ || connectionEnded_; });
    // Returns the flag, not the result of the wait: a lost connection also ends the wait but
    // leaves this false.
    return end_;
}

bool GPTTools::ListCollector::connectionEnded() const {
    std::lock_guard lock(mutex_);
    return connectionEnded_;
}

std::vector<json::Value> GPTTools::ListCollector::matching(std::string_view match) const {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> kept;
    // Copies are handed out because entries may still be appended after a wait has timed out.
    for (const json::Value& entry : entries_)
        if (matches(entry, match)) kept.push_back(entry);
    return kept;
}

}  // namespace wrenlow
