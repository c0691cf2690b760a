/*
 * Pins down how JSON values are read, compared, copied, edited and printed, with one parsed sample
 * object shared by several of the tests. Strict getters throw with an exact message where lenient
 * ones return a fallback, and both run against that sample so that the difference shows. A missing
 * key or a wrong type raises JsonError, while a number that does not fit the requested integer
 * raises ArithmeticError. Values built directly cover key order, lookup after many removals and
 * the repair of invalid UTF-8.
 */
#include "json/Value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace wrenlow::json {
namespace {

// Runs the action and gives the text of the Error it throws. An exception of an unrelated type
// passes through and fails the test. An action that throws nothing yields a marker that equals
// none of the expected messages, so a missing throw shows up as a plain mismatch.
template <typename Error, typename Action>
std::string messageOf(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// The members are picked for their edges: 12.0 is whole despite its fraction digit, 2.50 has a
// zero to keep, 1E+30 exceeds 64 bits, and "FALSE" and " 12 " are strings that only the lenient
// getters convert. ArraysAndSizes expects 11 members, so adding one here means changing that
// number.
Value sample() {
    return Value::parse(R"({"name": "bot", "count": 12.0, "rate": 2.50, "on": true, "off": "FALSE",
        "text12": " 12 ", "big": 1E+30, "frac": -7.9, "list": [1, 2], "nested": {"x": null}, "none": null})");
}

TEST(Value, StrictGettersNameTheKeyAndTheExpectedType) {
    const Value v = sample();
    EXPECT_EQ(v.getString("name"), "bot");
    EXPECT_EQ(v.getLong("count"), 12);
    EXPECT_EQ(v.getInt("count"), 12);
    EXPECT_EQ(v.getDecimal("rate").toString(), "2.50");
    EXPECT_TRUE(v.getBoolean("on"));
    EXPECT_EQ(v.getArray("list").size(), 2u);
    EXPECT_TRUE(v.getObject("nested").contains("x"));

    struct Case {
        std::function<void()> action;
        const char* message;
    };
    // Messages are compared whole. The key is quoted as JSON, so a quote inside it comes out
    // escaped, as in the last case. A null member counts as present but of the wrong type: "none"
    // is "not a string" rather than "not found".
    const Case cases[] = {
        {[&] { v.get("missing"); }, R"(JSONObject["missing"] not found.)"},
        {[&] { v.getString("missing"); }, R"(JSONObject["missing"] not found.)"},
        {[&] { v.getString("count"); }, R"(JSONObject["count"] is not a string.)"},
        {[&] { v.getString("none"); }, R"(JSONObject["none"] is not a string.)"},
        {[&] { v.getLong("name"); }, R"(JSONObject["name"] is not a number.)"},
        {[&] { v.getDecimal("text12"); }, R"(JSONObject["text12"] is not a number.)"},
        {[&] { v.getBoolean("off"); }, R"(JSONObject["off"] is not a boolean.)"},
        {[&] { v.getArray("nested"); }, R"(JSONObject["nested"] is not a JSONArray.)"},
        {[&] { v.getObject("list"); }, R"(JSONObject["list"] is not a JSONObject.)"},
        {[&] { v.getString("quote\"d"); }, R"(JSONObject["quote\"d"] not found.)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<JsonError>(c.action), c.message);
    }
    // -7.9 is refused here rather than cut to -7 as optLong does; 1E+30 is whole but beyond the
    // 64-bit range.
    EXPECT_EQ(messageOf<ArithmeticError>([&] { v.getLong("frac"); }), "Rounding necessary");
    EXPECT_EQ(messageOf<ArithmeticError>([&] { v.getLong("big"); }), "Overflow");
    // 2^40 fits 64 bits but not an int of 32, so getInt needs a range check of its own.
    EXPECT_EQ(messageOf<ArithmeticError>([&] { Value({{"n", Value(std::int64_t{1} << 40)}}).getInt("n"); }),
              "Overflow");
    // A scalar has no members.
    EXPECT_EQ(messageOf<JsonError>([] { Value(5).get("a"); }), R"(JSONObject["a"] not found.)");
}

// Nothing is converted between kinds here: 12.0 passes as the whole number 12, but text, a boolean
// or null is not turned into another type.
TEST(Value, StrictReadsOfTheValueItself) {
    EXPECT_EQ(Value(Decimal::parse("12.0")).asInt64(), 12);
    EXPECT_EQ(messageOf<ArithmeticError>([] { Value(Decimal::parse("12.5")).asInt64(); }), "Rounding necessary");
    EXPECT_THROW(Value("x").asBool(), JsonError);
    EXPECT_THROW(Value(true).asString(), JsonError);
    EXPECT_THROW(Value().asDecimal(), JsonError);
    EXPECT_THROW(Value(1).asArray(), JsonError);
    EXPECT_THROW(Value::array().asObject(), JsonError);
}

TEST(Value, LenientReadsFallBackOnUnusableValues) {
    const Value v = sample();
    EXPECT_EQ(v.optString("name"), "bot");
    // Numbers come back as their JSON text, so 2.50 keeps its zero and 1E+30 its exponent.
    EXPECT_EQ(v.optString("rate"), "2.50");
    EXPECT_EQ(v.optString("big"), "1E+30");
    EXPECT_EQ(v.optString("on"), "true");
    for (const char* key : {"none", "missing", "list", "nested"}) {
        EXPECT_EQ(v.optString(key, "fb"), "fb") << key;
    }

    EXPECT_TRUE(v.optBoolean("on"));
    // The fallback is true, so false can only have come from reading the text "FALSE" without
    // regard to case.
    EXPECT_FALSE(v.optBoolean("off", true));
    EXPECT_TRUE(Value({{"b", "TrUe"}}).optBoolean("b"));
    // Both fallbacks are tried, since a constant result would pass with one alone. A number such
    // as 12.0 is not taken as true.
    for (const char* key : {"name", "count", "none", "missing", "list"}) {
        EXPECT_TRUE(v.optBoolean(key, true)) << key;
        EXPECT_FALSE(v.optBoolean(key, false)) << key;
    }

    EXPECT_EQ(v.optLong("count"), 12);
    EXPECT_EQ(v.optLong("text12"), 12);
    // The fraction is cut towards zero: rounding down or to the nearest whole number would turn
    // -7.9 into -8.
    EXPECT_EQ(v.optLong("frac"), -7);
    EXPECT_EQ(v.optInt("frac"), -7);
    EXPECT_EQ(Value({{"t", "1.5e1"}}).optInt("t"), 15);
    // 1E+30 is neither clamped nor wrapped, and true does not count as 1.
    for (const char* key : {"name", "big", "none", "missing", "list", "on"}) {
        EXPECT_EQ(v.optLong(key, -1), -1) << key;
        EXPECT_EQ(v.optInt(key, -1), -1) << key;
    }
    // Wrapping 2^40 to its low 32 bits would give 0; the fallback 3 shows that the range is
    // checked first.
    EXPECT_EQ(Value({{"n", Value(std::int64_t{1} << 40)}}).optInt("n", 3), 3);

    EXPECT_EQ(v.optDecimal("rate").toString(), "2.50");
    EXPECT_EQ(v.optDecimal("text12").toString(), "12");
    EXPECT_EQ(v.optDecimal("name", Decimal(9)), Decimal(9));

    // A null pointer stands for a missing key or another kind of value, so callers must test the
    // result before using it.
    EXPECT_NE(v.optArray("list"), nullptr);
    EXPECT_EQ(v.optArray("nested"), nullptr);
    EXPECT_NE(v.optObject("nested"), nullptr);
    EXPECT_EQ(v.optObject("missing"), nullptr);
}

// The order of keys in an object does not count, but the order of elements in an array does.
TEST(Value, EqualityIsDeepAndComparesNumbersByValue) {
    EXPECT_EQ(Value::parse("[5, 5.0, 5E0]"), Value::parse("[5.00, 5, 0.5E1]"));
    EXPECT_EQ(Value::parse(R"({"a": {"b": [1, "x", null, true]}, "c": 2.50})"),
              Value::parse(R"({"c": 2.5, "a": {"b": [1.0, "x", null, true]}})"));
    const char* different[][2] = {
        {"[1, 2]", "[2, 1]"},       {"[1]", "[1, 1]"},       {R"({"a": 1})", R"({"a": 1, "b": 1})"},
        {R"({"a": 1})", R"({"b": 1})"}, {R"("5")", "5"},     {"null", "false"},
        {"0", "false"},             {R"("a")", R"("A")"},    {"{}", "[]"},
    };
    for (const auto& pair : different) {
        EXPECT_NE(Value::parse(pair[0]), Value::parse(pair[1])) << pair[0] << " vs " << pair[1];
    }
}

// The changes go into nested containers, because a shallow copy would still pass if only top-level
// members were replaced.
TEST(Value, CopiesAreDeep) {
    Value original = sample();
    Value copy = original;
    copy.get("nested").put("x", 1);
    copy.get("list").push("three");
    EXPECT_TRUE(original.get("nested").get("x").isNull());
    EXPECT_EQ(original.get("list").size(), 2u);
    EXPECT_NE(copy, original);

    Value assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    Value moved = std::move(assigned);
    EXPECT_EQ(moved, original);
}

TEST(Value, ObjectsKeepInsertionOrderAndReplaceInPlace) {
    // A default-constructed value becomes an object with the first put, as push makes it an array
    // in ArraysAndSizes. A value that already holds a number or an array refuses.
    Value v;
    v.put("z", 1).put("a", 2).put("m", 3);
    v.put("a", "replaced");
    v["new"] = true;
    std::vector<std::string> keys;
    for (const Member& m : v.asObject()) keys.push_back(m.key);
    EXPECT_THAT(keys, testing::ElementsAre("z", "a", "m", "new"));
    EXPECT_EQ(v.getString("a"), "replaced");
    EXPECT_TRUE(v.remove("z"));
    EXPECT_FALSE(v.remove("z"));
    EXPECT_EQ(v.dump(), R"({"a":"replaced","m":3,"new":true})");
    EXPECT_THROW(Value(1).put("a", 1), JsonError);
    EXPECT_THROW(Value::array()["a"], JsonError);
}

// Erasing the even keys leaves 2500 odd ones. Each survivor is compared with its own number, so a
// lookup that lands on another key's value after the removals fails too, not just one that finds
// nothing.
TEST(Value, LargeObjectsFindEveryKeyAfterInsertsAndRemovals) {
    Object object;
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i) object.set("k" + std::to_string(i), i);
    for (int i = 0; i < count; i += 2) ASSERT_TRUE(object.erase("k" + std::to_string(i)));
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count / 2));
    for (int i = 0; i < count; ++i) {
        const Value* found = object.find("k" + std::to_string(i));
        if (i % 2 == 0) {
            ASSERT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            ASSERT_EQ(found->asInt64(), i);
        }
    }
    // insert leaves an existing key alone and reports false, while set overwrites.
    auto [existing, inserted] = object.insert("k1", "ignored");
    EXPECT_FALSE(inserted);
    EXPECT_EQ(existing->asInt64(), 1);
    Object copy = object;
    EXPECT_EQ(copy, object);
    copy.set("k1", 2);
    EXPECT_FALSE(copy == object);
    object.clear();
    EXPECT_EQ(object.find("k1"), nullptr);
}

TEST(Value, ArraysAndSizes) {
    Value list;
    list.push(1).push("two");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1).asString(), "two");
    EXPECT_EQ(messageOf<JsonError>([&] { list.at(2); }), "JSONArray[2] not found.");
    EXPECT_THROW(Value::object().push(1), JsonError);
    EXPECT_EQ(Value(3).size(), 0u);
    EXPECT_EQ(sample().size(), 11u);
}

TEST(Value, OutsideTextHasInvalidUtf8Replaced) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // U+FFFD in UTF-8. A sequence cut short after valid bytes gives one of these, but bytes that
    // can belong to no valid sequence give one each, so the three bytes of an encoded surrogate
    // give three.
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain é 😀", "plain é 😀"},
        {"a\xFF" "b", "a" + bad + "b"},
        {"\xC3", bad},                            // truncated two-byte sequence
        {"\xE2\x82", bad},                        // truncated three-byte sequence: one replacement
        {"\xE2\x82" "A", bad + "A"},
        {"\xC0\xAF", bad + bad},                  // overlong
        {"\xED\xA0\x80", bad + bad + bad},        // encoded surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // above U+10FFFF
        {"\xF0\x9F\x98", bad},
        {"\x80\x80", bad + bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitizeUtf8(c.input), c.expected);
        EXPECT_EQ(Value(c.input).asString(), c.expected);
        EXPECT_EQ(Value(std::string_view(c.input)).asString(), c.expected);
        EXPECT_EQ(Value(c.input.c_str()).asString(), c.expected);
        // Keys are repaired like values, so the printed text parses again and the member is found
        // under the repaired key.
        Value printed = Value::parse(Value({{c.input, c.input}}).dump());
        EXPECT_EQ(printed.getString(c.expected), c.expected);
    }
}

TEST(Value, BuildsFromEveryIntegerType) {
    // 2^64 - 1 does not fit a signed 64-bit integer and must not come out as -1.
    EXPECT_EQ(Value(std::numeric_limits<unsigned long long>::max()).dump(), "18446744073709551615");
    EXPECT_EQ(Value(std::numeric_limits<long long>::min()).dump(), "-9223372036854775808");
    EXPECT_EQ(Value(7u).dump(), "7");
    EXPECT_EQ(Value(-7L).dump(), "-7");
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).dump(), "null");
}

TEST(Value, FailedComparisonsShowJsonText) {
    const Value value = Value::parse(R"({"channels": {"#a": {"join": true}}, "n": 1.50})");
    EXPECT_EQ(testing::PrintToString(value), R"({"channels":{"#a":{"join":true}},"n":1.50})");
    EXPECT_EQ(testing::PrintToString(value.getObject("channels")), R"({"#a":{"join":true}})");
    EXPECT_EQ(testing::PrintToString(value.getDecimal("n")), "1.50");
    // The braces and blanks come from GoogleTest's container printer; only the elements are
    // printed as JSON.
    EXPECT_EQ(testing::PrintToString(Array{Value(1), Value("x")}), R"({ 1, "x" })");
}

}  // namespace
}  // namespace wrenlow::json
