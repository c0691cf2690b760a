#include "json/Value.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

namespace wrenlow::json {

namespace {

// Deeper documents are refused: nothing this system stores nests this far,
// and every recursive walk over a value stays well inside the stack.
constexpr std::size_t maxDepth = 512;

// nlohmann's SAX interface does not say where it is; this iterator publishes
// how far the lexer has read, so our own errors (duplicate key, depth) can
// name the place too.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* position, const char** cursor) : position_(position), cursor_(cursor) {}

    reference operator*() const { return *position_; }
    TrackingIterator& operator++() {
        *cursor_ = ++position_;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return position_ == other.position_; }

private:
    const char* position_;
    const char** cursor_;
};

// A number token that nlohmann cannot hand over, because its double would be
// infinite (1e400, or an integer of 400 digits): where it stands in the text.
struct WideNumber {
    std::size_t begin;
    std::size_t end;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number that starts at begin, or begin when the text
// there is no complete number (the parser then reports it).
std::size_t numberEnd(std::string_view text, std::size_t begin) {
    std::size_t at = begin;
    auto digits = [&] {
        std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        return at > start;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (!digits())
        return begin;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return begin;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return begin;
    }
    return at;
}

// The code unit of the escape "\\uXXXX" at text[at], if one stands there.
std::optional<unsigned> unicodeEscape(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    const auto [end, error] = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    if (error != std::errc() || end != text.data() + at + 6) return std::nullopt;
    return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What the second pass mends, each of the same length as its text so that
// every later position, and with it every error message, stays where it was:
// numbers whose value a double cannot hold (nlohmann refuses them before it
// hands over their text), and surrogate escapes that are not half of a pair
// ("\\ud800"), which nlohmann refuses: they name no character, just like an
// invalid UTF-8 byte, and become U+FFFD the same way.
struct Repairs {
    std::vector<WideNumber> wideNumbers;
    std::vector<std::size_t> loneSurrogates;
};

// Passes over the string that starts at the quote text[at]; returns the
// position after its closing quote.
std::size_t skipString(std::string_view text, std::size_t at, std::vector<std::size_t>& loneSurrogates) {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') continue;
        const std::optional<unsigned> unit = unicodeEscape(text, at);
        if (!unit) {
            ++at;
        } else if (isHighSurrogate(*unit)) {
            const std::optional<unsigned> next = unicodeEscape(text, at + 6);
            if (!next || !isLowSurrogate(*next)) {
                loneSurrogates.push_back(at);
                at += 5;
            } else {
                at += 11;
            }
        } else {
            if (isLowSurrogate(*unit)) loneSurrogates.push_back(at);
            at += 5;
        }
    }
    return at + 1;
}

Repairs findRepairs(std::string_view text) {
    Repairs found;
    for (std::size_t at = 0; at < text.size();) {
        char c = text[at];
        if (c == '"') {
            at = skipString(text, at, found.loneSurrogates);
        } else if (c == '-' || isDigit(c)) {
            std::size_t end = numberEnd(text, at);
            if (end == at) {
                ++at;
                continue;
            }
            double ignored = 0;
            // Such a number has at least five characters ("1e309"), room for "0e000".
            if (std::from_chars(text.data() + at, text.data() + end, ignored).ec == std::errc::result_out_of_range &&
                end - at >= 3)
                found.wideNumbers.push_back({at, end});
            at = end;
        } else {
            ++at;
        }
    }
    return found;
}

// The text with each wide number replaced by a zero ("1e400" becomes
// "0e000"; the value keeps the number's own text) and each lone surrogate
// escape by "\\ufffd", the replacement character.
std::string repaired(std::string_view text, const Repairs& repairs) {
    std::string replaced(text);
    for (const WideNumber& number : repairs.wideNumbers) {
        replaced[number.begin] = '0';
        replaced[number.begin + 1] = 'e';
        std::fill(replaced.begin() + static_cast<std::ptrdiff_t>(number.begin + 2),
                  replaced.begin() + static_cast<std::ptrdiff_t>(number.end), '0');
    }
    for (std::size_t at : repairs.loneSurrogates) replaced.replace(at, 6, "\\ufffd");
    return replaced;
}

// Builds the value from nlohmann's SAX events without recursion.
class Builder {
public:
    using json = nlohmann::json;

    // When wideNumbers is given, the text is the one repaired made, and the
    // original holds the numbers' own texts.
    Builder(std::string_view text, const char* const* cursor, std::string_view original = {},
            const std::vector<WideNumber>* wideNumbers = nullptr)
        : text_(text), cursor_(cursor), original_(original), wideNumbers_(wideNumbers) {}

    bool null() { return add(Value()); }
    bool boolean(bool value) { return add(Value(value)); }
    bool number_integer(json::number_integer_t value) { return add(Value(Decimal(value))); }
    bool number_unsigned(json::number_unsigned_t value) { return add(Value(Decimal(Decimal::Integer(value), 0))); }
    // Every non-integer, and every integer beyond 64 bits, arrives here with
    // its own text, which is read exactly; the double is never used.
    bool number_float(json::number_float_t, const json::string_t& text) {
        try {
            return add(Value(Decimal::parse(ownText(text))));
        } catch (const NumberTooLong&) {
            return fail(tooLong());
        } catch (const std::invalid_argument&) {
            return fail("number out of range");
        }
    }
    bool string(json::string_t& value) { return add(Value(std::move(value))); }
    bool binary(json::binary_t&) { return fail("binary data"); }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(json::string_t& key) {
        if (stack_.back()->asObject().contains(key)) return fail("duplicate key");
        key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    // nlohmann's own message ends with "; last read: '<the input>'", which
    // must not reach a log, so that part is cut out.
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& error) {
        offset_ = position;
        // 406: a number beyond double's range, which nlohmann refuses before
        // handing over its text. One too long to read is refused at once,
        // without a second pass over the whole text.
        if (error.id == 406) {
            if (isTooLong(lastToken)) {
                what_ = tooLong();
                return false;
            }
            what_ = "number out of range";
            repairable_ = true;
            return false;
        }
        std::string_view message = error.what();
        if (error.id == 101 && message.find("surrogate U+") != std::string_view::npos) repairable_ = true;
        std::size_t detail = message.find(": ");
        std::string what = detail == std::string_view::npos ? "syntax error" : std::string(message.substr(detail + 2));
        std::string echo = "; last read: '" + lastToken + "'";
        if (std::size_t at = what.find(echo); at != std::string::npos) {
            what.erase(at, echo.size());
        } else if (what.find("last read") != std::string::npos) {
            what = "syntax error";
        }
        what_ = std::move(what);
        return false;
    }

    Value takeRoot() { return std::move(root_); }
    // Whether parsing stopped at a number that nlohmann could not hand over
    // or at a lone surrogate escape.
    bool stoppedAtRepairable() const { return repairable_; }

    std::string message() const {
        std::size_t offset = std::min(offset_, text_.size());
        std::string_view before = text_.substr(0, offset);
        std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        std::size_t lineStart = before.rfind('\n');
        std::size_t column = lineStart == std::string_view::npos ? offset : offset - lineStart - 1;
        return "Invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(std::max<std::size_t>(column, 1)) +
               ": " + what_;
    }

private:
    static std::string tooLong() { return "number of more than " + std::to_string(Decimal::maxDigits) + " digits"; }

    static bool isTooLong(const std::string& number) {
        try {
            Decimal::parse(number);
        } catch (const NumberTooLong&) {
            return true;
        } catch (const std::invalid_argument&) {
        }
        return false;
    }

    // The lexer has read one character past the number (none at the end of
    // the text) when it hands the number over.
    std::string_view ownText(const std::string& text) {
        if (!wideNumbers_ || nextWide_ == wideNumbers_->size()) return text;
        const WideNumber& next = (*wideNumbers_)[nextWide_];
        const auto read = static_cast<std::size_t>(*cursor_ - text_.data());
        if (read != next.end + 1 && !(read == next.end && read == text_.size())) return text;
        ++nextWide_;
        return original_.substr(next.begin, next.end - next.begin);
    }

    bool fail(std::string what) {
        offset_ = static_cast<std::size_t>(*cursor_ - text_.data());
        what_ = std::move(what);
        return false;
    }

    // Places a finished scalar or a new container; returns where it lives.
    Value* place(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value& parent = *stack_.back();
        if (parent.isArray()) {
            Array& items = parent.asArray();
            items.push_back(std::move(value));
            return &items.back();
        }
        return parent.asObject().insert(std::move(key_), std::move(value)).first;
    }

    bool add(Value value) {
        place(std::move(value));
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= maxDepth) return fail("nesting deeper than " + std::to_string(maxDepth) + " levels");
        // The parent does not grow while this container is open, so the
        // pointer stays valid until the matching close.
        stack_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    std::string_view text_;
    const char* const* cursor_;
    Value root_;
    std::vector<Value*> stack_;
    std::string key_;
    std::size_t offset_ = 0;
    std::string what_;
    std::string_view original_;
    const std::vector<WideNumber>* wideNumbers_;
    std::size_t nextWide_ = 0;
    bool repairable_ = false;
};

// One pass of nlohmann's parser over the text; the builder holds the result or the error.
bool parseWith(Builder& builder, std::string_view text, const char** cursor) {
    TrackingIterator first(text.data(), cursor);
    TrackingIterator last(text.data() + text.size(), cursor);
    return nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
}

}  // namespace

// Numbers beyond double's range and lone surrogate escapes are rare, so they
// cost a second pass only when the text holds one: it is parsed again with
// each of them repaired.
Value Value::parse(std::string_view text) {
    const char* cursor = text.data();
    Builder builder(text, &cursor);
    if (parseWith(builder, text, &cursor)) return builder.takeRoot();
    if (!builder.stoppedAtRepairable()) throw JsonError(builder.message());

    const Repairs repairs = findRepairs(text);
    const std::string replaced = repaired(text, repairs);
    cursor = replaced.data();
    Builder again(replaced, &cursor, text, &repairs.wideNumbers);
    if (!parseWith(again, replaced, &cursor)) throw JsonError(again.message());
    return again.takeRoot();
}

}  // namespace wrenlow::json
