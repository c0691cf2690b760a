#pragma once

#include "json/Decimal.h"

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace wrenlow::json {

// The JSON library's own failure: a missing key, a value of the wrong type, text
// that does not parse. Messages name the key and the expected type but never
// quote parsed input (settings files hold secrets).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Value;

// One member of an object.
struct Member;

// An object keeps its members in insertion order; keys are unique.
class Object {
public:
    Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    bool contains(std::string_view key) const;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Replaces the value of an existing key in place, else appends.
    Value& set(std::string key, Value value);
    // Appends only when the key is absent: the member and whether it was added.
    std::pair<Value*, bool> insert(std::string key, Value value);
    bool erase(std::string_view key);
    void clear();
    // Room for this many members without moving the ones already there.
    void reserve(std::size_t members);

    // Iteration is in insertion order. Values may be changed through an
    // iterator, keys must not (the lookup index relies on them).
    using iterator = std::vector<Member>::iterator;
    using const_iterator = std::vector<Member>::const_iterator;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    bool operator==(const Object& other) const;  // same keys, equal values, any order

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

using Array = std::vector<Value>;

// A JSON value with lossless numbers. A copy is a deep copy.
class Value {
public:
    enum class Type { Null, Boolean, Number, String, Array, Object };

    Value() = default;  // null
    Value(std::nullptr_t) {}
    Value(bool value);
    Value(int value);
    Value(long value);
    Value(long long value);
    Value(unsigned value);
    Value(unsigned long value);
    Value(unsigned long long value);
    Value(Decimal value);
    // Text from anywhere: invalid UTF-8 becomes U+FFFD here, so printing never fails.
    Value(const char* text);
    Value(std::string text);
    Value(std::string_view text);
    Value(Array items);
    Value(Object members);
    Value(std::initializer_list<std::pair<std::string, Value>> members);  // an object

    static Value array() { return Value(Array{}); }
    static Value object() { return Value(Object{}); }

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Boolean; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Strict reads of this value; a wrong type throws JsonError.
    bool asBool() const;
    const Decimal& asDecimal() const;
    std::int64_t asInt64() const;  // ArithmeticError "Rounding necessary" / "Overflow"
    const std::string& asString() const;
    const Array& asArray() const;
    Array& asArray();
    const Object& asObject() const;
    Object& asObject();

    // Object members. get* throw JsonError naming the key when it is absent or
    // of the wrong type (JSONObject["key"] not found. / is not a string.).
    bool has(std::string_view key) const;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    const Value& get(std::string_view key) const;
    Value& get(std::string_view key);
    const std::string& getString(std::string_view key) const;
    bool getBoolean(std::string_view key) const;
    // Exact, like asInt64: a fraction or a value out of range is an
    // ArithmeticError ("Rounding necessary", "Overflow"), never truncated.
    std::int64_t getLong(std::string_view key) const;
    int getInt(std::string_view key) const;
    Decimal getDecimal(std::string_view key) const;
    const Array& getArray(std::string_view key) const;
    const Object& getObject(std::string_view key) const;

    // Lenient reads: absent, null or unusable values give the default. optString
    // of a number or boolean is its text; optLong/optInt accept numeric text
    // (trimmed), truncate a fraction toward zero and give the default when the
    // value does not fit; optBoolean accepts "true"/"false" in any case.
    std::string optString(std::string_view key, std::string_view fallback = "") const;
    bool optBoolean(std::string_view key, bool fallback = false) const;
    std::int64_t optLong(std::string_view key, std::int64_t fallback = 0) const;
    int optInt(std::string_view key, int fallback = 0) const;
    Decimal optDecimal(std::string_view key, const Decimal& fallback = Decimal()) const;
    // The member when it is an array (or object), else nullptr.
    const Array* optArray(std::string_view key) const;
    const Object* optObject(std::string_view key) const;

    // Object writes; a null value turns this value into an empty object first.
    Value& put(std::string key, Value value);  // returns *this
    bool remove(std::string_view key);
    // The member, inserted as null when absent.
    Value& operator[](std::string_view key);

    // Arrays: size() also counts object members; 0 for scalars.
    std::size_t size() const;
    const Value& at(std::size_t index) const;  // JsonError when out of range
    Value& at(std::size_t index);
    Value& push(Value item);  // appends to an array (null becomes an array); returns *this

    // Deep equality; numbers compare by value (5 == 5.0 == 5E0).
    bool operator==(const Value& other) const;

    // Compact text, and pretty text with an indent of 2 (no closing line feed).
    std::string dump() const;
    std::string pretty() const;

    // Strict RFC 8259: one value, no trailing content, unique keys, nesting of at
    // most 512, numbers of at most Decimal::maxDigits digits. A lone surrogate
    // escape ("\ud800") reads as U+FFFD, as invalid UTF-8 does. Throws
    // JsonError with what and where (line, column), never the input.
    static Value parse(std::string_view text);

private:
    std::variant<std::nullptr_t, bool, Decimal, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;
};

// Replaces invalid UTF-8 sequences by U+FFFD.
std::string sanitizeUtf8(std::string_view text);

// A value as its compact JSON text. GoogleTest finds these by argument-dependent
// lookup, so a failed comparison shows JSON instead of the object's bytes.
void PrintTo(const Value& value, std::ostream* out);
void PrintTo(const Object& object, std::ostream* out);

}  // namespace wrenlow::json
