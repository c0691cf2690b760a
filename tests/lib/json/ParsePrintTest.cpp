#include "json/Value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wrenlow::json {
namespace {

// Accepted text returns a marker that matches none of the expected messages, so a missing refusal
// fails the caller's check. Just JsonError is caught; another exception type escapes and fails the
// test.
std::string parseError(std::string_view text) {
    try {
        Value::parse(text);
    } catch (const JsonError& e) {
        return e.what();
    }
    return "<parsed>";
}

TEST(ParsePrint, NumbersKeepTheirExactValueAndScale) {
    struct Case {
        const char* input;
        const char* printed;
    };
    const Case cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"2.50", "2.50"},
        {"1.2e1", "12"},
        {"1E+3", "1E+3"},
        {"1e3", "1E+3"},
        {"12.0", "12.0"},
        {"0.00000015", "1.5E-7"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827"},
        {"1e-300", "1E-300"},
        // A ledger total of 60 digits.
        {"123456789012345678901234567890.123456789012345678901234567890",
         "123456789012345678901234567890.123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Value parsed = Value::parse(c.input);
        ASSERT_TRUE(parsed.isNumber());
        EXPECT_EQ(parsed.dump(), c.printed);
        Value again = Value::parse(parsed.dump());
        EXPECT_EQ(again.asDecimal().scale(), parsed.asDecimal().scale());
        EXPECT_EQ(again, parsed);
    }
}

// nlohmann refuses a number whose double would be infinite before it hands
// over the text; such a number keeps its exact value all the same.
TEST(ParsePrint, NumbersBeyondDoubleRangeKeepTheirExactValue) {
    // A plain integer of 401 digits, past the double range without an exponent to give it away.
    const std::string hundredsOfDigits = "1" + std::string(400, '0');
    const std::pair<std::string, std::string> alone[] = {
        {"1e400", "1E+400"}, {"-1.5E+400", "-1.5E+400"}, {hundredsOfDigits, hundredsOfDigits}, {"1e-400", "1E-400"}};
    for (const auto& [input, printed] : alone) {
        SCOPED_TRACE(input);
        EXPECT_EQ(Value::parse(input).dump(), printed);
        // Inside an array the number is only part of the text, so it must be found where it stands
        // and its neighbours left as they are.
        EXPECT_EQ(Value::parse("[" + input + "]").dump(), "[" + printed + "]");
    }

    // Wide numbers among ordinary ones, zeros and strings that look alike.
    const Value settings = Value::parse(
        "{\"a\": 1e400, \"b\": [0e400, 2e999,0e5, \"1e400\"],\n \"port\": 1E+400, \"c\": {\"1e400\": -3e400}}");
    EXPECT_EQ(settings.get("a").asDecimal(), Decimal::parse("1e400"));
    const Array& b = settings.getArray("b");
    // Zero with a large exponent is still zero, not a wide number.
    EXPECT_TRUE(b.at(0).asDecimal().isZero());
    EXPECT_EQ(b.at(1).asDecimal(), Decimal::parse("2e999"));
    EXPECT_TRUE(b.at(2).asDecimal().isZero());
    // Text in quotes that looks like a wide number stays a string, and so does the key "1e400"
    // read below.
    EXPECT_EQ(b.at(3), Value("1e400"));
    EXPECT_EQ(settings.get("c").get("1e400").asDecimal(), Decimal::parse("-3e400"));
    // Still no 64-bit integer where one is needed; lenient reads fall back.
    EXPECT_THROW(settings.getLong("port"), ArithmeticError);
    // The same member makes getLong throw, while the lenient read returns its fallback.
    EXPECT_EQ(settings.optLong("port", 6553), 6553);
    EXPECT_EQ(Value::parse(settings.dump()), settings);

    // An exponent beyond any decimal's scale, and errors after a wide number, still say where.
    EXPECT_THAT(parseError("[1e99999999999]"), testing::HasSubstr("number out of range"));
    EXPECT_THAT(parseError("[1e400,\n x]"), testing::HasSubstr("line 2, column 2"));
}

// A number's digits cost the square of their count to read, so a literal is
// refused past a thousand digits, whatever its form; shorter ones keep their
// exact value.
TEST(ParsePrint, NumbersOfMoreThanAThousandDigitsAreRefused) {
    const std::string thousand = std::string(999, '9') + "1";
    for (const std::string& number : {thousand, "-0." + thousand, thousand + "e-5", thousand + "E+400", "0.000" + thousand}) {
        SCOPED_TRACE(number.substr(0, 8));
        const Value parsed = Value::parse("[" + number + "]");
        EXPECT_EQ(parsed.at(0).asDecimal(), Decimal::parse(number));
        EXPECT_EQ(Value::parse(parsed.dump()), parsed);
    }
    const std::string million(1000000, '7');
    for (const std::string& number : {thousand + "2", million, "-" + million, "0." + million, million + "e-999999",
                                      thousand + "0e400", "1." + thousand}) {
        SCOPED_TRACE(number.substr(0, 8));
        // The column is at the number's end or just after it, and nothing of it is quoted.
        auto message = [&](std::size_t column) {
            return "Invalid JSON at line 2, column " + std::to_string(column) + ": number of more than 1000 digits";
        };
        EXPECT_THAT(parseError("{\"a\":\n [" + number + "]}"),
                    testing::AnyOf(message(number.size() + 2), message(number.size() + 3)));
    }
}

TEST(ParsePrint, StringsRoundTripWithEscapesAndSurrogatePairs) {
    Value parsed = Value::parse(R"(["\"\\\/\b\f\n\r\t", "\u0001\u001f", "\u00e9\u20ac", "\ud83d\ude00", "</script>", "\u0000x"])");
    EXPECT_EQ(parsed.at(0).asString(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(parsed.at(1).asString(), "\x01\x1f");
    EXPECT_EQ(parsed.at(2).asString(), "é€");
    EXPECT_EQ(parsed.at(3).asString(), "😀");
    EXPECT_EQ(parsed.at(5).asString(), std::string("\0x", 2));
    EXPECT_EQ(parsed.dump(), R"(["\"\\/\b\f\n\r\t","\u0001\u001f","é€","😀","</script>","\u0000x"])");
    EXPECT_EQ(Value::parse(parsed.dump()), parsed);
}

// Printing skips plain text in runs of eight bytes: every character that
// needs an escape is found wherever it falls in a run, UTF-8 beside it too.
TEST(ParsePrint, EscapesAreFoundAtEveryPlaceInLongText) {
    // Each pair is the raw text and its printed form. The NUL is built by count because a literal
    // "\0" would convert to an empty string. 0x7f and é need no escape and must pass through
    // unchanged.
    const std::pair<std::string, std::string> escapes[] = {
        {"\"", R"(\")"}, {"\\", R"(\\)"}, {"\n", R"(\n)"}, {std::string(1, '\0'), R"(\u0000)"},
        {"\x1f", R"(\u001f)"}, {"\x7f", "\x7f"}, {"é", "é"}};
    for (const auto& [raw, printed] : escapes) {
        // Offsets 0 to 16 put the character in each of the eight places of a run, twice over, and
        // then at the start of a third run.
        for (std::size_t at = 0; at < 17; ++at) {
            SCOPED_TRACE(printed + " at " + std::to_string(at));
            // The nine letters at the end are longer than one run, so skipping has to resume
            // correctly after the escape.
            const std::string text = std::string(at, 'a') + raw + "é" + std::string(9, 'b');
            const std::string expected = "\"" + std::string(at, 'a') + printed + "é" + std::string(9, 'b') + "\"";
            EXPECT_EQ(Value(text).dump(), expected);
        }
    }
}

TEST(ParsePrint, PrettyTextIndentsByTwoWithoutClosingLineFeed) {
    // Empty containers stay on one line as {} and [], while filled ones open a new level. Members
    // print in the order they were read.
    Value v = Value::parse(R"({"a":1,"b":[1,2],"c":{},"d":[],"e":{"f":[{"g":null}]},"h":"x"})");
    EXPECT_EQ(v.pretty(),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"c\": {},\n"
              "  \"d\": [],\n"
              "  \"e\": {\n"
              "    \"f\": [\n"
              "      {\n"
              "        \"g\": null\n"
              "      }\n"
              "    ]\n"
              "  },\n"
              "  \"h\": \"x\"\n"
              "}");
    EXPECT_EQ(v.dump(), R"({"a":1,"b":[1,2],"c":{},"d":[],"e":{"f":[{"g":null}]},"h":"x"})");
    EXPECT_EQ(Value::parse(v.pretty()), v);
    EXPECT_EQ(Value::object().pretty(), "{}");
    EXPECT_EQ(Value::array().pretty(), "[]");
    EXPECT_EQ(Value("s").pretty(), "\"s\"");
}

TEST(ParsePrint, AcceptsAnyTopLevelValueAndWhitespace) {
    EXPECT_TRUE(Value::parse(" \t\r\n null \n").isNull());
    EXPECT_EQ(Value::parse("true"), Value(true));
    EXPECT_EQ(Value::parse("\"x\""), Value("x"));
    EXPECT_EQ(Value::parse("[]"), Value::array());
    // A leading byte order mark, as editors on Windows write it.
    EXPECT_EQ(Value::parse("\xEF\xBB\xBF{}"), Value::object());
}

TEST(ParsePrint, RefusesWhatRfc8259Refuses) {
    const char* invalid[] = {
        "",         "   ",        "{",          "[1,]",        R"({"a":1,})",  "{'a':1}",     "[01]",
        "[1.]",     "[.5]",       "[+1]",       "[NaN]",       "[Infinity]",   "[0x10]",      "// c\n{}",
        "/* */{}",  "[1] [2]",    "{} x",       "nul",         "\"\t\"",       "\"\\x\"",     "\"\\ud80x\"",
        "\"\xFF\"", "\"\xC0\xAF\"", "{\"a\" 1}",    "[\"a\":1]",
    };
    for (const char* text : invalid) {
        EXPECT_THAT(parseError(text), testing::StartsWith("Invalid JSON at line ")) << text;
    }
}

// A lone surrogate escape stands for no character, like an invalid UTF-8
// byte, and reads as U+FFFD the same way; pairs and everything else stay.
TEST(ParsePrint, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("\ud800")", "\uFFFD"},
        {R"("\uDC00")", "\uFFFD"},
        {R"("a\udbffb")", "a\uFFFDb"},
        {R"("\ud83d\ude00")", "\U0001F600"},
        {R"("\ud83d\ud83d\ude00\ude00")", "\uFFFD\U0001F600\uFFFD"},
        {R"("\ud800\u0041\ud800")", "\uFFFDA\uFFFD"},
        {R"("\\ud800")", "\\ud800"},
        {R"("\\\ud800")", "\\\uFFFD"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Value::parse(text), Value(expected));
        EXPECT_EQ(Value::parse(std::string("[1e400, {\"k\": ") + text + "}]").at(1).get("k"), Value(expected));
    }
    const Value keyed = Value::parse(R"({"\udfff": 1e400, "x": "\ud800\ud800"})");
    EXPECT_EQ(keyed.get("\uFFFD").asDecimal(), Decimal::parse("1e400"));
    EXPECT_EQ(keyed.getString("x"), "\uFFFD\uFFFD");
    // Keys that become equal are duplicates; what stays wrong is still refused and placed.
    EXPECT_THAT(parseError(R"({"\ud800": 1, "\udbff": 2})"), testing::HasSubstr("duplicate key"));
    EXPECT_THAT(parseError("[\"\\ud800\",\n x]"), testing::HasSubstr("line 2, column 2"));
    EXPECT_THAT(parseError(R"(["\ud800\u12"])"), testing::StartsWith("Invalid JSON at line 1, column "));
    EXPECT_THAT(parseError(R"(["\ud800)"), testing::StartsWith("Invalid JSON at line 1, column "));
}

TEST(ParsePrint, ErrorsSayWhereButNeverQuoteTheInput) {
    struct Case {
        const char* text;
        const char* where;
        // A piece of the input that must not turn up in the message. A prefix such as "sk-abc"
        // also catches a token quoted in part.
        const char* secret;
    };
    // The column is where the lexer gave up, inside or just after the bad token.
    const Case cases[] = {
        {R"({"key": "hunter2", "x": hunter3})", "line 1, column 25", "hunter3"},
        {"{\n  \"a\": 1,\n  \"b\": sk-abcdef\n}", "line 3, column 8", "sk-abc"},
        {"[\"sk-live-123", "line 1, column 13", "sk-live"},
        {"\"sk-\x01rest\"", "line 1, column 5", "sk-"},
        {"[1e400sk]", "line 1, column 7", "1e400"},
        {"{\"a\": 1} trailing-sk", "line 1, column 12", "trailing"},
    };
    // In "{\"a\": 1} trailing-sk" the word starts in column 10; "tr" could still begin true, so
    // the lexer gives up at the 'a' in column 12. In the unclosed string the text ends in column
    // 13, and that is the place reported.
    for (const auto& c : cases) {
        std::string message = parseError(c.text);
        EXPECT_THAT(message, testing::HasSubstr(c.where)) << message;
        EXPECT_THAT(message, testing::Not(testing::HasSubstr(c.secret))) << message;
        // The JSON library's own messages quote the offending token after these words, so they
        // must not be passed on as they are.
        EXPECT_THAT(message, testing::Not(testing::HasSubstr("last read"))) << message;
    }
}

TEST(ParsePrint, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_THAT(parseError(R"({"a": 1, "a": 2})"), testing::HasSubstr("duplicate key"));
    // The position is that of the second "b", two levels down, not that of the object or of the
    // first key.
    EXPECT_THAT(parseError("{\"x\": [{\"b\": 1,\n \"b\": 1}]}"), testing::HasSubstr("line 2"));
    // Same key in sibling objects is fine.
    EXPECT_NO_THROW(Value::parse(R"([{"a": 1}, {"a": 2}, {"b": {"a": 3}}])"));
    // Keys equal only after unescaping are the same key.
    EXPECT_THAT(parseError(R"({"é": 1, "\u00e9": 2})"), testing::HasSubstr("duplicate key"));
}

TEST(ParsePrint, LargeObjectsParseAndRefuseALateDuplicate) {
    std::string text = "{";
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    std::string valid = text;
    // The last comma becomes the closing brace here, while text keeps its comma so that one more
    // member can follow below.
    valid.back() = '}';
    Value parsed = Value::parse(valid);
    EXPECT_EQ(parsed.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(parsed.getLong("key99999"), 99999);
    // The first member is still key0, so objects keep the order of the input even at this size.
    EXPECT_EQ(parsed.asObject().begin()->key, "key0");

    // The repeated key comes 99,994 members after the first key5, so the check must cover the
    // whole object and not just recent keys.
    text += "\"key5\":0}";
    EXPECT_THAT(parseError(text), testing::HasSubstr("duplicate key"));
}

TEST(ParsePrint, NestingIsLimitedTo512Levels) {
    auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    // 512 is the deepest nesting accepted and 513 the first refused.
    EXPECT_NO_THROW(Value::parse(nested(512, '[', ']')));
    EXPECT_THAT(parseError(nested(513, '[', ']')), testing::HasSubstr("nesting deeper than 512"));
    std::string objects;
    // Each piece opens one object. The innermost value is a plain number and adds no level, so the
    // depth is 513, and objects count towards the limit just as arrays do.
    for (int i = 0; i < 513; ++i) objects += "{\"a\":";
    objects += "1" + std::string(513, '}');
    EXPECT_THAT(parseError(objects), testing::HasSubstr("nesting deeper than 512"));
    // Far deeper input is refused just as cleanly.
    EXPECT_THAT(parseError(nested(100000, '[', ']')), testing::HasSubstr("nesting deeper than 512"));
    // The deepest accepted value must also get through printing and comparing, not just parsing.
    Value deep = Value::parse(nested(512, '[', ']'));
    EXPECT_EQ(Value::parse(deep.dump()), deep);
}

}  // namespace
}  // namespace wrenlow::json
