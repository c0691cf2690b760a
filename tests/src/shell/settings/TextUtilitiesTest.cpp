/*
 * Pins down the exact results of the text helpers, mostly with tables of input and expected output
 * run through one loop. The cases concentrate on the edges: empty and absent input, text made only
 * of punctuation or blanks, characters outside ASCII, and JSON values of the wrong type. The tests
 * share no state, so a new case can be added to a table on its own.
 */
#include "shell/TextUtilities.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using Words = std::vector<std::string>;

// Splitting comes before trimming, which explains the empty words. "   " leaves nothing, but "
// cat" keeps the empty piece before the blank. In "... !!! cat ," the three marks each trim to an
// empty word, and duplicates collapse to the first, giving "" and "cat". Common words such as
// "maybe" and "the" are dropped after trimming and lower-casing.
TEST(TextUtilitiesTest, GetUncommonWords) {
    struct Case {
        std::string text;
        Words expected;
    } cases[] = {
        {"The quick, quick FOX!", {"quick", "fox"}},
        {"Yes... maybe; I think so", {}},
        {"", {""}},
        {"   ", {}},
        {" cat", {"", "cat"}},
        {"...", {""}},
        {"... !!! cat ,", {"", "cat"}},
        {"person-to-person it's (brackets) \"quoted\" 42", {"person-to-person", "it's", "(brackets)", "\"quoted\"", "42"}},
        {"hello\t\tHello,\nHELLO\r\n\v\fworld \u00a0", {"hello", "world", "\u00a0"}},  // no-break space is no separator
        {"Hello, hello world ", {"hello", "world"}},
        {"\u00c9COLE \u0130stanbul", {"\u00e9cole", "i\u0307stanbul"}},  // full Unicode lower-case mapping
        {"the. the? THE! cat: cat;", {"cat"}},
    };
    for (const Case& c : cases) {
        // Names the failing input, since every case fails on the same source line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextUtilities::getUncommonWords(c.text), c.expected);
    }
}

// Only the ends of a word lose their marks: "e.g." keeps its inner period and becomes "e.g".
// Quotes are not trimmed, and a word made only of marks becomes empty.
TEST(TextUtilitiesTest, TrimPeriods) {
    const std::pair<std::string, std::string> cases[] = {
        {"?!hello...", "hello"}, {"e.g.", "e.g"}, {".?!,:;", ""}, {"", ""},
        {"a.b", "a.b"},          {"'hi'.", "'hi'"}, {";x;y;", "x;y"}, {"\u00e9t\u00e9!", "\u00e9t\u00e9"},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(TextUtilities::trimPeriods(word), expected) << word;
}

// The width is exact: longer text is cut and shorter text is filled with blanks. For "a", an emoji
// and "b" at width 2, the "a" takes one unit and the emoji would need two more, so it is left out
// whole and a blank fills the second unit. Absent text behaves like empty text.
TEST(TextUtilitiesTest, CreateSizedStringCountsUtf16Units) {
    struct Case {
        std::optional<std::string_view> text;
        int width;
        std::string expected;
    } cases[] = {
        {std::nullopt, 3, "   "},
        {"abcdefghijklmnopqrst", 15, "abcdefghijklmno"},
        {"ab", 4, "ab  "},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {std::nullopt, 0, ""},
        {"\u00e9\u00e9", 3, "\u00e9\u00e9 "},              // two units, not four bytes
        {"\u4e2d\u6587\u5b57", 2, "\u4e2d\u6587"},
        {"a\U0001F600b", 3, "a\U0001F600"},                // an emoji is two units
        {"a\U0001F600b", 2, "a "},                         // never half of a surrogate pair
        {"\U0001F600", 4, "\U0001F600  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.value_or("(absent)")) + " / " + std::to_string(c.width));
        std::string sized = TextUtilities::createSizedString(c.text, c.width);
        EXPECT_EQ(sized, c.expected);
        // Measures the result itself, so a mistyped expected string cannot hide a wrong width.
        EXPECT_EQ(TextUtilities::utf16Length(sized), static_cast<std::size_t>(c.width));
    }
}

TEST(TextUtilitiesTest, GetPaddingSpace) {
    EXPECT_EQ(TextUtilities::getPaddingSpace(0), "");
    EXPECT_EQ(TextUtilities::getPaddingSpace(-2), "");
    EXPECT_EQ(TextUtilities::getPaddingSpace(3), "   ");
}

// Elements that are not text never match by their written form, and neither the keys of a nested
// object nor the contents of a nested array are searched. Case and trailing blanks count, so "bob
// " is found and "bob" is not.
TEST(TextUtilitiesTest, InJsonArrayMatchesTextElementsExactly) {
    json::Value names = json::Value::parse(R"([5, true, null, {"ada": 1}, ["bob"], "Ada", "bob "])");
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, "5"));
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, "true"));
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, "null"));
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, "ada"));
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, "bob"));
    EXPECT_TRUE(TextUtilities::inJSONArray(&names, "Ada"));
    EXPECT_TRUE(TextUtilities::inJSONArray(&names, "bob "));
    EXPECT_FALSE(TextUtilities::inJSONArray(&names, nullptr));
    EXPECT_FALSE(TextUtilities::inJSONArray(nullptr, "Ada"));
    json::Value empty = json::Value::array();
    EXPECT_FALSE(TextUtilities::inJSONArray(&empty, ""));
    // A plain string is no array, so the answer is false even though its text equals the word
    // sought.
    json::Value notArray("Ada");
    EXPECT_FALSE(TextUtilities::inJSONArray(&notArray, "Ada"));
}

}  // namespace
}  // namespace wrenlow
