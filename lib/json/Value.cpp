/*
 * Builds, reads and changes a JSON value held in a single variant, data_, whose active alternative
 * decides what an accessor may return. Constructors bring numbers to Decimal and text to valid
 * UTF-8, so later reads need no further conversion. Member lookups go through find, which yields
 * nullptr instead of failing; the get readers turn that into a JsonError, while the opt readers
 * turn it into the fallback. Writers change a null into an empty container first and then rely on
 * asObject or asArray to refuse any other type.
 */
#include "json/Value.h"

#include "json/Print.h"
#include "json/Utf8.h"

#include <limits>
#include <optional>

namespace wrenlow::json {

namespace {

// Escaping the key keeps the message readable when the key holds quotes or control characters: a"b
// gives JSONObject["a\"b"].
std::string quotedKey(std::string_view key) {
    std::string text = "JSONObject[";
    appendQuoted(text, key);
    text += ']';
    return text;
}

[[noreturn]] void throwNotFound(std::string_view key) { throw JsonError(quotedKey(key) + " not found."); }

[[noreturn]] void throwWrongType(std::string_view key, std::string_view expected) {
    throw JsonError(quotedKey(key) + " is not " + std::string(expected) + ".");
}

[[noreturn]] void throwNotA(std::string_view expected) {
    throw JsonError("JSON value is not " + std::string(expected) + ".");
}

// The range is tested while the value is still 64 bits wide, since after the cast the lost bits
// could no longer be seen: 2147483648 throws here instead of becoming a negative int.
int narrowToInt(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw ArithmeticError("Overflow");
    }
    return static_cast<int>(value);
}

// Cuts every byte from U+0000 to U+0020 (the space and the C0 controls) at
// both ends; other whitespace stays.
std::string_view trimmed(std::string_view text) {
    // The casts to unsigned char below matter where char is signed: UTF-8 bytes from 0x80 up would
    // otherwise be negative, compare below the space and be cut away.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    // For text of nothing but such bytes, begin has reached end, so the second loop does not run
    // and the result is empty.
    return text.substr(begin, end - begin);
}

// A number, or numeric text, as a decimal; nothing for anything else.
std::optional<Decimal> lenientDecimal(const Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->isNumber()) return value->asDecimal();
    if (value->isString()) {
        // Only std::invalid_argument means "not numeric" here; any other exception from the parse
        // goes on to the caller.
        try {
            return Decimal::parse(trimmed(value->asString()));
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The second argument must already be lower case, as only the first is folded. Folding covers
// ASCII letters alone and does not depend on the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

}  // namespace

Value::Value(bool value) : data_(value) {}
Value::Value(int value) : data_(Decimal(std::int64_t{value})) {}
Value::Value(long value) : data_(Decimal(std::int64_t{value})) {}
Value::Value(long long value) : data_(Decimal(std::int64_t{value})) {}
Value::Value(unsigned value) : data_(Decimal(std::int64_t{value})) {}
// Unsigned 64-bit values go through Decimal::Integer because the upper half of their range, such
// as 18446744073709551615, does not fit in std::int64_t.
Value::Value(unsigned long value) : data_(Decimal(Decimal::Integer(value), 0)) {}
Value::Value(unsigned long long value) : data_(Decimal(Decimal::Integer(value), 0)) {}
Value::Value(Decimal value) : data_(std::move(value)) {}

// A null pointer leaves data_ at its first alternative, so the value is JSON null and not an empty
// string.
Value::Value(const char* text) {
    if (text != nullptr) data_ = sanitizeUtf8(text);
}

// Checking first lets valid text be moved in; sanitizeUtf8 returns a new string even when nothing
// has to be replaced.
Value::Value(std::string text) {
    if (isValidUtf8(text)) {
        data_ = std::move(text);
    } else {
        data_ = sanitizeUtf8(text);
    }
}

Value::Value(std::string_view text) : data_(sanitizeUtf8(text)) {}
Value::Value(Array items) : data_(std::move(items)) {}
Value::Value(Object members) : data_(std::move(members)) {}

// Elements of an initializer list are const, so keys and values are copied. A key given twice
// keeps its first position and takes the last value. Four members reserve room for 4 + 2 + 2 = 8.
Value::Value(std::initializer_list<std::pair<std::string, Value>> members) : data_(Object()) {
    Object& object = std::get<Object>(data_);
    // A literal object usually gets a few more members put after it.
    object.reserve(members.size() + members.size() / 2 + 2);
    for (const auto& [key, value] : members) object.set(key, value);
}

// The cast works only while the enumerators of Type stand in the same order as the alternatives of
// data_; change both together.
Value::Type Value::type() const { return static_cast<Type>(data_.index()); }

bool Value::asBool() const {
    if (!isBool()) throwNotA("a boolean");
    return std::get<bool>(data_);
}

const Decimal& Value::asDecimal() const {
    if (!isNumber()) throwNotA("a number");
    return std::get<Decimal>(data_);
}

std::int64_t Value::asInt64() const { return asDecimal().toInt64Exact(); }

const std::string& Value::asString() const {
    if (!isString()) throwNotA("a string");
    return std::get<std::string>(data_);
}

const Array& Value::asArray() const {
    if (!isArray()) throwNotA("a JSONArray");
    return std::get<Array>(data_);
}

// std::as_const selects the const overload, which does the type check; without it this would call
// itself. Casting const away is allowed because this object is not const here.
Array& Value::asArray() { return const_cast<Array&>(std::as_const(*this).asArray()); }

const Object& Value::asObject() const {
    if (!isObject()) throwNotA("a JSONObject");
    return std::get<Object>(data_);
}

Object& Value::asObject() { return const_cast<Object&>(std::as_const(*this).asObject()); }

bool Value::has(std::string_view key) const { return find(key) != nullptr; }

// A value that is not an object simply has no members, so has and the opt readers can be used on
// any type.
const Value* Value::find(std::string_view key) const {
    return isObject() ? std::get<Object>(data_).find(key) : nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

// On a value that is not an object this reports the key as not found, not a wrong type.
const Value& Value::get(std::string_view key) const {
    const Value* member = find(key);
    if (member == nullptr) throwNotFound(key);
    return *member;
}

Value& Value::get(std::string_view key) { return const_cast<Value&>(std::as_const(*this).get(key)); }

// The type is tested here, ahead of asString, so that the error names the key; asString alone
// knows only the expected type.
const std::string& Value::getString(std::string_view key) const {
    const Value& member = get(key);
    if (!member.isString()) throwWrongType(key, "a string");
    return member.asString();
}

bool Value::getBoolean(std::string_view key) const {
    const Value& member = get(key);
    if (!member.isBool()) throwWrongType(key, "a boolean");
    return member.asBool();
}

std::int64_t Value::getLong(std::string_view key) const { return getDecimal(key).toInt64Exact(); }

// Two limits apply in turn: 3000000000 passes getLong and is then refused by narrowToInt.
int Value::getInt(std::string_view key) const { return narrowToInt(getLong(key)); }

Decimal Value::getDecimal(std::string_view key) const {
    const Value& member = get(key);
    if (!member.isNumber()) throwWrongType(key, "a number");
    return member.asDecimal();
}

const Array& Value::getArray(std::string_view key) const {
    const Value& member = get(key);
    if (!member.isArray()) throwWrongType(key, "a JSONArray");
    return member.asArray();
}

const Object& Value::getObject(std::string_view key) const {
    const Value& member = get(key);
    if (!member.isObject()) throwWrongType(key, "a JSONObject");
    return member.asObject();
}

// Null, array and object members fall through to the fallback, which is copied, so it may be a
// view of a temporary.
std::string Value::optString(std::string_view key, std::string_view fallback) const {
    const Value* member = find(key);
    if (member != nullptr) {
        switch (member->type()) {
            case Type::String: return member->asString();
            case Type::Number: return member->asDecimal().toString();
            case Type::Boolean: return member->asBool() ? "true" : "false";
            default: break;
        }
    }
    return std::string(fallback);
}

// Text is compared untrimmed and numbers are not converted: " true" and 1 both give the fallback.
bool Value::optBoolean(std::string_view key, bool fallback) const {
    const Value* member = find(key);
    if (member == nullptr) return fallback;
    if (member->isBool()) return member->asBool();
    if (member->isString()) {
        if (equalsIgnoringCase(member->asString(), "true")) return true;
        if (equalsIgnoringCase(member->asString(), "false")) return false;
    }
    return fallback;
}

std::int64_t Value::optLong(std::string_view key, std::int64_t fallback) const {
    std::optional<Decimal> number = lenientDecimal(find(key));
    if (!number) return fallback;
    try {
        return number->toInt64Truncated();
    } catch (const ArithmeticError&) {
        return fallback;
    }
}

// narrowToInt must stay inside the try block, as its ArithmeticError also means "does not fit":
// text "2.9" gives 2, while 3000000000 gives the fallback.
int Value::optInt(std::string_view key, int fallback) const {
    std::optional<Decimal> number = lenientDecimal(find(key));
    if (!number) return fallback;
    try {
        return narrowToInt(number->toInt64Truncated());
    } catch (const ArithmeticError&) {
        return fallback;
    }
}

Decimal Value::optDecimal(std::string_view key, const Decimal& fallback) const {
    std::optional<Decimal> number = lenientDecimal(find(key));
    return number ? *number : fallback;
}

const Array* Value::optArray(std::string_view key) const {
    const Value* member = find(key);
    return member != nullptr && member->isArray() ? &member->asArray() : nullptr;
}

const Object* Value::optObject(std::string_view key) const {
    const Value* member = find(key);
    return member != nullptr && member->isObject() ? &member->asObject() : nullptr;
}

// Any type other than null or object makes asObject throw before anything has been changed.
Value& Value::put(std::string key, Value value) {
    if (isNull()) data_ = Object();
    asObject().set(std::move(key), std::move(value));
    return *this;
}

bool Value::remove(std::string_view key) { return isObject() && std::get<Object>(data_).erase(key); }

// Even a plain read through this operator adds a missing key, and turns a null value into an
// object. Members live in a vector, so a reference returned earlier may dangle once another key is
// added.
Value& Value::operator[](std::string_view key) {
    if (isNull()) data_ = Object();
    Object& object = asObject();
    if (Value* member = object.find(key)) return *member;
    return object.set(std::string(key), Value());
}

std::size_t Value::size() const {
    if (isArray()) return std::get<Array>(data_).size();
    if (isObject()) return std::get<Object>(data_).size();
    return 0;
}

// The type test comes first so that std::get is reached only for an array. Both failures share one
// message: index 3 of a three-item array, or of a string, gives JSONArray[3] not found.
const Value& Value::at(std::size_t index) const {
    if (!isArray() || index >= std::get<Array>(data_).size()) {
        throw JsonError("JSONArray[" + std::to_string(index) + "] not found.");
    }
    return std::get<Array>(data_)[index];
}

Value& Value::at(std::size_t index) { return const_cast<Value&>(std::as_const(*this).at(index)); }

Value& Value::push(Value item) {
    if (isNull()) data_ = Array();
    asArray().push_back(std::move(item));
    return *this;
}

// The variant compares alternative by alternative, and Decimal's own
// equality is by value, so 5 and 5.0 are equal here too.
bool Value::operator==(const Value& other) const { return data_ == other.data_; }

}  // namespace wrenlow::json
