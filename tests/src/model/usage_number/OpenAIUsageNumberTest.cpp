#include "model/OpenAIUsage.h"

#include "shell/Errors.h"

#include <gtest/gtest.h>

namespace wrenlow {
namespace {

using json::Value;

const Value record = Value::parse(R"({
    "whole": 12, "wholeDecimal": 12.0, "exponent": 1.2e1, "fraction": 12.5,
    "negative": -3, "negativeFraction": -0.5, "huge": 9223372036854775808, "max": 9223372036854775807,
    "rate": 2.50, "tiny": 1.5E-7, "hundreds": 1E+3, "zero": -0.0,
    "text": "12", "flag": true, "nothing": null, "list": [1], "object": {}
})");

template <typename Error>
std::string failure(std::string_view key) {
    try {
        OpenAIUsage::integer(record, key);
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong kind: ") + e.what();
    }
    return "<no error>";
}

TEST(OpenAIUsage, IntegerAcceptsWholeNumbersInAnyNotation) {
    EXPECT_EQ(OpenAIUsage::integer(record, "whole"), 12);
    EXPECT_EQ(OpenAIUsage::integer(record, "wholeDecimal"), 12);
    EXPECT_EQ(OpenAIUsage::integer(record, "exponent"), 12);
    EXPECT_EQ(OpenAIUsage::integer(record, "hundreds"), 1000);
    EXPECT_EQ(OpenAIUsage::integer(record, "zero"), 0);
    EXPECT_EQ(OpenAIUsage::integer(record, "max"), INT64_MAX);
}

TEST(OpenAIUsage, IntegerFailuresKeepTheirKindAndWording) {
    EXPECT_EQ(failure<json::ArithmeticError>("fraction"), "Rounding necessary");
    EXPECT_EQ(failure<json::ArithmeticError>("negativeFraction"), "Rounding necessary");
    EXPECT_EQ(failure<json::ArithmeticError>("huge"), "Overflow");
    EXPECT_EQ(failure<UserError>("negative"), "Negative negative");
    for (const char* key : {"text", "flag", "nothing", "list", "object"}) {
        EXPECT_EQ(failure<UserError>(key), std::string(key) + " must be a number");
    }
    EXPECT_EQ(failure<json::JsonError>("absent"), R"(JSONObject["absent"] not found.)");
}

TEST(OpenAIUsage, NumberIsExactAndAllowsAnySign) {
    EXPECT_EQ(OpenAIUsage::number(record, "rate").toString(), "2.50");
    EXPECT_EQ(OpenAIUsage::number(record, "tiny").toPlainString(), "0.00000015");
    EXPECT_EQ(OpenAIUsage::number(record, "negative"), json::Decimal(-3));
    EXPECT_EQ(OpenAIUsage::number(record, "huge").toString(), "9223372036854775808");
    EXPECT_THROW(OpenAIUsage::number(record, "text"), UserError);
    EXPECT_THROW(OpenAIUsage::number(record, "absent"), json::JsonError);
}

}  // namespace
}  // namespace wrenlow
