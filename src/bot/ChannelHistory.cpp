/*
 * Keeps today's messages of each channel in memory, rebuilding them from the channel's log when a
 * channel is first used or the date has changed. record and snapshot both go through day, which
 * finds or rebuilds the channel's Day. record then appends the message and logs it in a tagged
 * form that restore reads back after a restart. Those two methods take the mutex that guards the
 * days, the id counter and the cached channel key; the helpers rely on it being held.
 */
#include "bot/ChannelHistory.h"

#include "bot/BotText.h"
#include "bot/Wrenlow.h"
#include "shell/Errors.h"
#include "shell/LocalTime.h"
#include "shell/PrivateFolders.h"
#include "json/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace wrenlow {

namespace fs = std::filesystem;

namespace {

// Raised for a refused path, a log that is not a regular file or an impossible stamp; failed
// system calls raise IoError instead. day catches both and turns them into the day's error text.
class RestoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks neither digits nor bounds, so the caller must have matched the shape first. For
// "[14:05:09 ...", position 4 and length 2 give 5.
int number(std::string_view text, std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// Whether the byte occurs in the text followed by one of the continuations.
bool holdsSequence(std::string_view text, char lead, std::string_view second, std::string_view third = {}) {
    const char* end = text.data() + text.size();
    for (const char* at = text.data();
         (at = static_cast<const char*>(std::memchr(at, lead, static_cast<std::size_t>(end - at)))) != nullptr; ++at) {
        // A lead byte at the very end has no successor; the length test keeps at[1] inside the
        // text.
        if (end - at < 2 || second.find(at[1]) == std::string_view::npos) continue;
        if (third.empty()) return true;
        if (end - at >= 3 && third.find(at[2]) != std::string_view::npos) return true;
    }
    return false;
}

// Characters other than line feed that end a line for the log reader: CR,
// NEL (C2 85), LINE and PARAGRAPH SEPARATOR (E2 80 A8/A9). memchr keeps the
// scan of a long log cheap.
bool holdsLineTerminator(std::string_view text) {
    return std::memchr(text.data(), '\r', text.size()) != nullptr || holdsSequence(text, '\xC2', "\x85") ||
           holdsSequence(text, '\xE2', "\x80", "\xA8\xA9");
}

bool isLeapYear(int year) {
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to lie in 1 to 12.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool holdsWhitespace(std::string_view text) {
    for (char c : text)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
    return false;
}

std::string formatDate(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace

// startedAt_ is computed by calling clock_, so clock_ must be declared before it in the class.
// restore later uses it as the limit up to which untagged log lines count.
ChannelHistory::ChannelHistory(Clock clock) : clock_(std::move(clock)), startedAt_(toLocal(clock_())) {}

ChannelHistory::LocalDateTime ChannelHistory::toLocal(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(when));
    const std::tm local = localTimeOf(seconds);
    // tm counts years from 1900 and months from 0; toEpochMillis undoes both shifts.
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t ChannelHistory::toEpochMillis(const LocalDateTime& when) {
    std::tm local{};
    local.tm_year = when.date.year - 1900;
    local.tm_mon = when.date.month - 1;
    local.tm_mday = when.date.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    // Lets mktime find out whether summer time applied on that date; a fixed 0 would put summer
    // stamps an hour off.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

// "[HH:mm:ss yyyy-MM-dd] rest": the stamp, or nothing when the line is not
// stamped; a stamp of impossible values fails the rebuild.
std::optional<ChannelHistory::LocalDateTime> ChannelHistory::parseStamp(std::string_view line, std::string_view& rest) {
    static constexpr std::string_view shape = "[00:00:00 0000-00-00] ";
    if (line.size() < shape.size()) return std::nullopt;
    // A '0' in the shape stands for any digit and every other character for itself, so "[14:05:09
    // 2024-03-07] hi" matches and leaves "hi".
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0' ? !isDigit(line[i]) : line[i] != shape[i]) return std::nullopt;
    }
    rest = line.substr(shape.size());
    // With a stray line terminator inside, the line counts as unstamped, and restore may then take
    // it as a continuation.
    if (holdsLineTerminator(rest)) return std::nullopt;
    LocalDateTime stamp{{number(line, 10, 4), number(line, 15, 2), number(line, 18, 2)},
                        number(line, 1, 2), number(line, 4, 2), number(line, 7, 2)};
    // The month is tested before daysInMonth uses it as an index. 2024-02-29 passes, 2023-02-29
    // throws and so ends the whole restore; entries appended before that line stay in the day.
    if (stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59 || stamp.date.month < 1 || stamp.date.month > 12 ||
        stamp.date.day < 1 || stamp.date.day > daysInMonth(stamp.date.year, stamp.date.month))
        throw RestoreError("Invalid time stamp " + std::string(line.substr(0, shape.size() - 1)));
    return stamp;
}

void ChannelHistory::record(Wrenlow& bot, const std::string& channel, const std::string& sender,
                            const std::string& body) {
    std::lock_guard lock(mutex_);
    // The day must be fetched before the message is logged: a rebuild after the write would read
    // the new record back, and append would then add it a second time.
    Day& current = day(bot, channel);
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_().time_since_epoch()).count();
    const HistoryEntry& entry = append(current, sender, body, now);
    // persist stays false when the rebuild refused the path, and the message is then kept in
    // memory only.
    if (current.persist) bot.logToTarget(channel, std::string(recordTag) + HistoryRecord::text(entry));
}

json::Value ChannelHistory::snapshot(Wrenlow& bot, const std::string& channel) {
    std::lock_guard lock(mutex_);
    // Reading may rebuild too, so the first snapshot of a channel can carry the cost of reading
    // its log.
    Day& current = day(bot, channel);
    json::Value messages = json::Value::array();
    json::Array& entries = messages.asArray();
    entries.reserve(current.messages.size());
    for (const HistoryEntry& entry : current.messages) entries.push_back(HistoryRecord::toJSON(entry));
    json::Value snapshot{{"messages", std::move(messages)},
                         {"historyDate", formatDate(current.date.year, current.date.month, current.date.day)},
                         {"historyTruncated", current.truncated}};
    // The member exists only after a failed rebuild; the messages beside it may then be
    // incomplete.
    if (current.error) snapshot.put("historyError", *current.error);
    return snapshot;
}

HistoryEntry& ChannelHistory::append(Day& day, std::string sender, std::string body, std::int64_t timestamp) {
    // One counter serves all channels, and restored entries draw from it as well, so ids rise in
    // the order of appending and change when a log is read again.
    ++nextId_;
    day.messages.push_back(HistoryEntry{nextId_, timestamp, std::move(sender), std::move(body)});
    // The oldest entry makes room for the new one, and the flag tells readers of the snapshot that
    // the day is no longer complete.
    if (day.messages.size() > maxEntriesPerDay) {
        day.messages.pop_front();
        day.truncated = true;
    }
    return day.messages.back();
}

ChannelHistory::Day& ChannelHistory::day(Wrenlow& bot, const std::string& channel) {
    // Lower-casing goes through ICU; a flood repeats one channel name.
    if (channel != lastChannel_) {
        lastChannel_ = channel;
        lastKey_ = BotText::lowerCase(channel);
    }
    const std::string& key = lastKey_;
    LocalDate today = toLocal(clock_()).date;
    auto found = days_.find(key);
    // A day of another date is not extended but replaced below, so each channel holds one day at
    // most.
    if (found != days_.end() && found->second.date == today) return found->second;
    // Stored before the rebuild, so a failed one is not tried again for each message, only once
    // the date changes.
    Day& fresh = days_[key] = Day{};
    fresh.date = today;
    try {
        rebuild(bot, channel, fresh);
    } catch (const std::exception& failure) {
        fresh.error = "Unable to restore channel history: " + exceptionMessage(failure);
        bot.log(std::current_exception());
    } catch (...) {
        fresh.error = "Unable to restore channel history: null";
        bot.log(std::current_exception());
    }
    return fresh;
}

void ChannelHistory::rebuild(Wrenlow& bot, const std::string& channel, Day& day) {
    fs::path logFolder = bot.getLogFolder();
    std::error_code ignored;
    createPrivateFolders(logFolder, ignored);
    // Throws when the folder does not exist, which is why the error of creating it can be ignored
    // above. It also resolves links in the folder's own path, so the parent comparison below works
    // on real paths.
    fs::path folder = fs::canonical(logFolder);
    fs::path file = (folder / (channel + ".log")).lexically_normal();
    // A separator in the name is refused outright, even where it would lead back in.
    if (channel.find_first_of(std::string_view("/\0", 2)) != std::string::npos || file.parent_path() != folder ||
        fs::is_symlink(file))
        throw RestoreError("Unsafe channel log path");
    // symlink_status looks at the entry itself, not at what a link points to. A missing file is
    // fine: the day starts empty and the first record is logged normally.
    fs::file_status status = fs::symlink_status(file);
    bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) throw RestoreError("Channel log is not a regular file");
    // Set after the path checks but before the reading, so a log that cannot be read or parsed
    // still receives new messages.
    day.persist = true;
    if (exists) restore(day, readLogTail(file.string(), day));
}

// The last 16 MiB of the log at most, cut to whole lines, invalid UTF-8 replaced.
std::string ChannelHistory::readLogTail(const std::string& path, Day& day) {
    // The entry may have changed since rebuild looked at it: O_NOFOLLOW refuses a link, and
    // O_NONBLOCK keeps the open from hanging on a pipe, which the fstat check below then rejects.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw IoError(path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw IoError(path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw RestoreError("Channel log is not a regular file");
    std::int64_t size = info.st_size;
    // A log of 20 MiB is read from 4 MiB on, and the day counts as truncated even if the skipped
    // part held only older dates.
    std::int64_t start = size > maxLogBytesRead ? size - maxLogBytesRead : 0;
    if (start > 0) day.truncated = true;
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread may deliver fewer bytes than asked, so the loop goes on from where the last call
        // ended.
        ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw IoError(path + ": " + std::strerror(errno));
        }
        if (got == 0) break;   // the file shrank meanwhile
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    // The start usually falls inside a line, perhaps inside a character, so everything through the
    // first line feed goes. With no line feed at all, nothing usable is left.
    if (start > 0) {
        std::size_t lineEnd = bytes.find('\n');
        bytes.erase(0, lineEnd == std::string::npos ? bytes.size() : lineEnd + 1);
    }
    if (json::isValidUtf8(bytes)) return bytes;   // no copy of megabytes in the common case
    return json::sanitizeUtf8(bytes);
}

void ChannelHistory::restore(Day& day, std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        std::string_view line = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        // Only a carriage return right before a line feed is part of the line end. Empty lines in
        // the middle are kept, as they may belong to a message of several lines.
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    HistoryEntry* last = nullptr;   // the entry continuation lines extend
    // From the day's first tagged record on, plain lines and continuation lines are ignored.
    bool seenRecord = false;
    for (std::string_view line : lines) {
        std::string_view rest;
        std::optional<LocalDateTime> stamp = parseStamp(line, rest);
        if (!stamp) {
            // "ann: hi" followed by an unstamped "there" becomes the body "hi\nthere".
            if (!seenRecord && last) {
                last->body += '\n';
                last->body += line;
            }
            continue;
        }
        // Every stamped line ends the entry before it, even one that is skipped below; otherwise
        // the continuation lines of a skipped line would be added to an earlier message.
        last = nullptr;
        if (stamp->date != day.date) continue;
        if (rest.starts_with(recordTag)) {
            HistoryRecord::Fields record = HistoryRecord::parse(rest.substr(recordTag.size()));
            last = &append(day, std::move(record.sender), std::move(record.body), record.timestamp);
            seenRecord = true;
            continue;
        }
        // Plain lines count only when stamped before this object was created.
        if (seenRecord || !(*stamp < startedAt_)) continue;
        if (rest.starts_with("(OQ") || rest.starts_with("(BOT)")) continue;
        if (rest.starts_with("(")) {
            // A leading group in parentheses is cut off through its first ") ", so "(x) ann: hi"
            // is read as "ann: hi".
            std::size_t close = rest.find(") ");
            if (close == std::string_view::npos) continue;
            rest = rest.substr(close + 2);
        }
        std::size_t colon = rest.find(": ");
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view sender = rest.substr(0, colon);
        // A sender holds no blanks, so a line such as "Server notice: down" is not taken for a
        // message.
        if (holdsWhitespace(sender)) continue;
        // The stamp has whole seconds only, so the restored time ends in 000 milliseconds.
        last = &append(day, std::string(sender), std::string(rest.substr(colon + 2)), toEpochMillis(*stamp));
    }
}

}  // namespace wrenlow
