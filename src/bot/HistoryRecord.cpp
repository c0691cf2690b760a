/*
 * Writes history entries as one-line JSON and reads their fields back. parse first tries
 * scanFlatObject, which goes through the text once with a FlatScanner; if that returns false at
 * any point, json::Value::parse starts again from the beginning and supplies either the fields or
 * the error. The scan may therefore refuse valid JSON, at the cost of time only, but it must not
 * accept text that the full reader would reject or read differently.
 */
#include "bot/HistoryRecord.h"

#include "json/Print.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace wrenlow {

namespace {

// A reader over the text of one flat JSON object. Every step returns false
// where the text leaves the simple shape this program writes (nesting,
// fractions, literals, lone surrogates, anything malformed), and the caller
// then hands the text to the full JSON reader, which decides.
class FlatScanner {
public:
    explicit FlatScanner(std::string_view text) : text_(text) {}

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Consumes the character only on a match. After a mismatch just whitespace has been skipped,
    // so the caller can go on to try another character.
    bool take(char c) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool peek(char c) {
        skipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }
    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }

    // Alternates between a plain run, appended in one go, and a single escape, until the closing
    // quote. Text that ends first gives false, and out may then hold part of the string.
    bool string(std::string& out) {
        if (!take('"')) return false;
        out.clear();
        while (at_ < text_.size()) {
            // The plain run up to a quote, a backslash or a control character.
            const char* begin = text_.data() + at_;
            const char* end = text_.data() + text_.size();
            // The loop after this finds the exact stop from wherever skipPlainRun left off. It
            // compares bytes as unsigned: where char is signed, a UTF-8 byte such as 0xC3 is
            // negative and would pass for a control character.
            const char* stop = text_.data() + json::skipPlainRun(text_, at_);
            while (stop < end && static_cast<unsigned char>(*stop) >= 0x20 && *stop != '"' && *stop != '\\') ++stop;
            out.append(begin, static_cast<std::size_t>(stop - begin));
            at_ += static_cast<std::size_t>(stop - begin);
            if (stop == end || static_cast<unsigned char>(*stop) < 0x20) return false;
            if (*stop == '"') {
                ++at_;
                return true;
            }
            if (!escape(out)) return false;
        }
        return false;
    }

    // A member name without escapes, seen in place (names with escapes are
    // left to the full reader).
    bool plainName(std::string_view& out) {
        // The name is a view into the scanned text, so it is valid only as long as that text is.
        if (!take('"')) return false;
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const char* stop = begin;
        while (stop < end && static_cast<unsigned char>(*stop) >= 0x20 && *stop != '"' && *stop != '\\') ++stop;
        if (stop == end || *stop != '"') return false;
        out = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        // One more than the name's length, to step over the closing quote.
        at_ += out.size() + 1;
        return true;
    }

    // -?(0|[1-9][0-9]*) that fits 64 bits, not followed by a fraction or exponent.
    bool integer(std::int64_t& out) {
        skipSpace();
        bool negative = at_ < text_.size() && text_[at_] == '-';
        if (negative) ++at_;
        std::size_t digits = at_;
        std::uint64_t value = 0;
        constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
            // Tests before multiplying, so the value can't overflow. With 922337203685477580 read
            // so far, a 7 still fits and gives the largest 64-bit integer, while an 8 is refused.
            // The smallest negative integer is one beyond this limit too and goes to the full
            // reader.
            if (value > (limit - digit) / 10) return false;
            value = value * 10 + digit;
            ++at_;
        }
        // Refuses a lone "-" and leading zeros such as "07"; a single "0" passes.
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return false;
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
        out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        return true;
    }

private:
    bool hex4(unsigned& out) {
        // The position never passes the end of the text, so this subtraction can't wrap around.
        if (text_.size() - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Splits the code into groups of six bits behind a lead byte that tells the length: 0xE9
    // becomes the two bytes 0xC3 0xA9. Surrogates don't get here, since escape refuses or combines
    // them first.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // At the backslash.
    bool escape(std::string& out) {
        if (++at_ >= text_.size()) return false;
        char c = text_[at_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        unsigned code = 0;
        if (!hex4(code)) return false;
        // A low surrogate with no high one before it.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            // A high surrogate counts only together with a second escape right behind it.
            if (text_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::string HistoryRecord::text(const HistoryEntry& entry) {
    std::string out;
    // The 64 allows for the member names, punctuation and ordinary numbers; escaped characters can
    // still make the text grow.
    out.reserve(entry.sender.size() + entry.body.size() + 64);
    out += "{\"id\":";
    out += std::to_string(entry.id);
    out += ",\"sender\":";
    json::appendQuoted(out, entry.sender);
    out += ",\"body\":";
    json::appendQuoted(out, entry.body);
    out += ",\"timestamp\":";
    out += std::to_string(entry.timestamp);
    out += '}';
    return out;
}

json::Value HistoryRecord::toJSON(const HistoryEntry& entry) {
    return json::Value{{"id", entry.id}, {"sender", entry.sender}, {"body", entry.body}, {"timestamp", entry.timestamp}};
}

HistoryRecord::Fields HistoryRecord::parse(std::string_view text) {
    Fields fields;
    if (scanFlatObject(text, fields)) return fields;
    json::Value record = json::Value::parse(text);
    // Built from the record alone, so anything the failed scan had already put into fields is
    // dropped.
    return {record.getString("sender"), record.getString("body"), record.getLong("timestamp")};
}

// A rebuild reads up to 10,000s of records; the full JSON reader builds a
// whole value for each, several times the cost of this scan.
bool HistoryRecord::scanFlatObject(std::string_view text, Fields& fields) {
    FlatScanner scan(text);
    if (!scan.take('{')) return false;
    std::array<bool, 4> seen{};   // sender, body, timestamp, id
    // Names outside the four known ones, remembered so that a repeat of one of them is refused as
    // well.
    std::vector<std::string_view> others;
    std::string_view key;
    std::string ignoredText;
    std::int64_t ignoredNumber = 0;
    if (!scan.peek('}')) {
        // Each comma must be followed by another member, so a trailing comma fails at plainName.
        // An empty object skips the loop and fails the final test on seen.
        do {
            if (!scan.plainName(key) || !scan.take(':')) return false;
            int known = key == "sender" ? 0 : key == "body" ? 1 : key == "timestamp" ? 2 : key == "id" ? 3 : -1;
            if (known >= 0) {
                if (seen[known]) return false;   // duplicates: the reader's error
                seen[known] = true;
            } else {
                for (std::string_view other : others)
                    if (other == key) return false;
                others.push_back(key);
            }
            bool ok = false;
            if (known == 0) ok = scan.string(fields.sender);
            else if (known == 1) ok = scan.string(fields.body);
            else if (known == 2) ok = scan.integer(fields.timestamp);
            else ok = scan.peek('"') ? scan.string(ignoredText) : scan.integer(ignoredNumber);
            if (!ok) return false;
        } while (scan.take(','));
    }
    // Nothing but whitespace may follow the brace. The id isn't required, since Fields has no
    // place for it.
    return scan.take('}') && scan.atEnd() && seen[0] && seen[1] && seen[2];
}

}  // namespace wrenlow
