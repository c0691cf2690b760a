/*
 * Turns a Value into JSON text by appending to a single output string. dump and pretty call write
 * at depth 0, and write recurses through writeContainer for arrays and objects, passing the same
 * indent down and raising the depth by one per level. String values and object keys both go
 * through appendQuoted, which repairs broken UTF-8 before appendEscaped copies plain runs and
 * escapes the rest. The PrintTo overloads send the same compact text to a stream.
 */
#include "json/Print.h"

#include "json/Utf8.h"
#include "json/Value.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace wrenlow::json {

namespace {

// Negative so that it differs from every real indent; an indent of 0 would still break lines.
constexpr int compact = -1;

// Whether one of eight bytes may be a control character, '"' or '\\'; a
// false alarm only sends those bytes through the byte-wise check.
bool needsEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Subtracting 1 from a zero byte borrows and sets its high bit, while ~v drops bytes whose
    // high bit was set before. The borrow can also flag the byte above, which is the false alarm
    // allowed for.
    auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // XOR with a repeated character turns a matching byte into zero. The first term finds bytes
    // below 0x20: 0x0A - 0x20 gives 0xEA, high bit set, while 'A' (0x41) gives 0x21 and passes.
    return (((word - ones * 0x20) & ~word & highs) | hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\'))) != 0;
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Start of the text not yet copied; plain characters stay pending until an escape or the end
    // flushes them in one append.
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain text, nearly all of it, eight bytes at a time.
        i = skipPlainRun(text, i);
        if (i >= text.size()) break;
        auto c = static_cast<unsigned char>(text[i]);
        // Reached by a false alarm or in the last bytes, where no full word is left; the byte
        // stays part of the pending run.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text, plainStart, text.size() - plainStart);
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    // The indent must not be negative, since the cast would wrap it to a huge count;
    // writeContainer therefore tests for compact before each call.
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void write(std::string& out, const Value& value, int indent, int depth);

// Arrays and objects differ only in their brackets and in what one element is.
template <typename Items, typename WriteItem>
void writeContainer(std::string& out, const Items& items, char open, char close, int indent, int depth,
                    WriteItem writeItem) {
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        if (indent != compact) newline(out, indent, depth + 1);
        writeItem(item);
    }
    // An empty container skips this break and prints as [] or {} even in pretty form.
    if (indent != compact && !items.empty()) newline(out, indent, depth);
    out += close;
}

void write(std::string& out, const Value& value, int indent, int depth) {
    switch (value.type()) {
        case Value::Type::Null: out += "null"; return;
        case Value::Type::Boolean: out += value.asBool() ? "true" : "false"; return;
        case Value::Type::Number: out += value.asDecimal().toString(); return;
        case Value::Type::String: appendQuoted(out, value.asString()); return;
        case Value::Type::Array:
            writeContainer(out, value.asArray(), '[', ']', indent, depth,
                           [&](const Value& item) { write(out, item, indent, depth + 1); });
            return;
        case Value::Type::Object:
            writeContainer(out, value.asObject(), '{', '}', indent, depth, [&](const Member& member) {
                appendQuoted(out, member.key);
                out += indent != compact ? ": " : ":";
                write(out, member.value, indent, depth + 1);
            });
            return;
    }
}

}  // namespace

std::size_t skipPlainRun(std::string_view text, std::size_t from) {
    std::uint64_t word;
    while (from + sizeof word <= text.size()) {
        // memcpy reads the word from any address, aligned or not.
        std::memcpy(&word, text.data() + from, sizeof word);
        if (needsEscape(word)) break;
        from += sizeof word;
    }
    return from;
}

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // Strings are checked when they enter a Value, but object keys are not.
    if (isValidUtf8(text)) {
        appendEscaped(out, text);
    } else {
        // The repaired copy is a temporary that lives until this call returns, long enough for the
        // view taken of it.
        appendEscaped(out, sanitizeUtf8(text));
    }
    out += '"';
}

std::string Value::dump() const {
    std::string out;
    write(out, *this, compact, 0);
    return out;
}

std::string Value::pretty() const {
    std::string out;
    write(out, *this, 2, 0);
    return out;
}

void PrintTo(const Value& value, std::ostream* out) { *out << value.dump(); }

void PrintTo(const Object& object, std::ostream* out) { *out << Value(object).dump(); }

void PrintTo(const Decimal& number, std::ostream* out) { *out << number.toString(); }

}  // namespace wrenlow::json
