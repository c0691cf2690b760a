#pragma once

#include "json/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenlow {

// One line of a channel's day, as the history keeps it in memory: typed and
// compact, turned into the JSON entry {"id", "sender", "body", "timestamp"}
// only when a snapshot asks for it.
struct HistoryEntry {
    std::int64_t id = 0;
    std::int64_t timestamp = 0;   // milliseconds since 1970-01-01T00:00:00Z
    std::string sender;
    std::string body;
};

// The JSON text of a history record in a channel log, written and read back.
class HistoryRecord {
public:
    struct Fields {
        std::string sender;
        std::string body;
        std::int64_t timestamp = 0;
    };

    // {"id":1,"sender":"bob","body":"hi","timestamp":5}: compact, on one line.
    static std::string text(const HistoryEntry& entry);
    static json::Value toJSON(const HistoryEntry& entry);

    // The fields of a record's JSON text. Records as this program writes them
    // are read by a direct scan; anything else goes through the JSON reader,
    // whose errors (malformed text, a missing or mistyped member) are thrown.
    static Fields parse(std::string_view text);

private:
    static bool scanFlatObject(std::string_view text, Fields& fields);
};

}  // namespace wrenlow
