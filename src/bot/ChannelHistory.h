#pragma once

#include "bot/HistoryRecord.h"
#include "json/Value.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wrenlow {

class Wrenlow;

// The lines said today in each channel of one bot, for the channel views. It
// has no store of its own: every line is also written as a
// "(CHANNEL HISTORY) " record into the channel's log file, and the first use
// of a channel on a day rebuilds that day from the log.
//
// Thread-safety: one lock guards everything and is held for a whole record or
// snapshot, the file read of a rebuild and the record line included. Callers
// may hold the bot's lock (taken before this one); the log lock comes last.
class ChannelHistory {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::size_t maxEntriesPerDay = 10000;
    static constexpr std::int64_t maxLogBytesRead = 16 * 1024 * 1024;
    static constexpr std::string_view recordTag = "(CHANNEL HISTORY) ";

    explicit ChannelHistory(Clock clock = std::chrono::system_clock::now);

    // Adds a line said now to the channel's day and writes its record line.
    void record(Wrenlow& bot, const std::string& channel, const std::string& sender, const std::string& body);
    // {"messages", "historyDate", "historyTruncated", "historyError" when a rebuild failed}, a deep copy.
    json::Value snapshot(Wrenlow& bot, const std::string& channel);

private:
    struct LocalDate {
        int year = 0, month = 0, day = 0;
        auto operator<=>(const LocalDate&) const = default;
    };
    struct LocalDateTime {
        LocalDate date;
        int hour = 0, minute = 0, second = 0;
        auto operator<=>(const LocalDateTime&) const = default;
    };
    struct Day {
        LocalDate date;
        // Oldest first; a deque so dropping the oldest past the cap costs nothing.
        std::deque<HistoryEntry> messages;
        std::optional<std::string> error;
        bool truncated = false;
        bool persist = false;
    };

    static LocalDateTime toLocal(std::chrono::system_clock::time_point when);
    static std::int64_t toEpochMillis(const LocalDateTime& when);
    static std::optional<LocalDateTime> parseStamp(std::string_view line, std::string_view& rest);

    Day& day(Wrenlow& bot, const std::string& channel);
    void rebuild(Wrenlow& bot, const std::string& channel, Day& day);
    std::string readLogTail(const std::string& path, Day& day);
    HistoryEntry& append(Day& day, std::string sender, std::string body, std::int64_t timestamp);
    void restore(Day& day, std::string_view text);

    Clock clock_;
    LocalDateTime startedAt_;
    std::mutex mutex_;
    std::map<std::string, Day> days_;   // lower-cased channel name
    std::int64_t nextId_ = 0;
    std::string lastChannel_;   // the name day() was last asked for, and its key
    std::string lastKey_;
};

}  // namespace wrenlow
