/*
 * Checks exact decimal arithmetic on numbers held as an unscaled integer and a scale: 2.50 is 250
 * at scale 2, 1E+3 is 1 at scale -3. Text is parsed, combined and printed again, and the expected
 * strings show the scale as well as the value, because equality alone ignores trailing zeros.
 * Malformed text raises std::invalid_argument, while a result that cannot be represented raises
 * ArithmeticError. The last tests cover the limit of 1000 digits, which bounds the work that a
 * short text with a huge exponent could cause.
 */
#include "json/Decimal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace wrenlow::json {
namespace {

Decimal d(std::string_view text) { return Decimal::parse(text); }

// The plain form is a std::string because one case builds its thousand zeros at run time. A
// negative scale counts zeros to the left of the point.
struct TextCase {
    const char* input;
    const char* canonical;
    std::string plain;
    std::int32_t scale;
};

// The canonical form uses an exponent when the scale is negative or the first digit stands beyond
// the sixth decimal. So 0.000001 stays plain and 0.0000001 becomes 1E-7; 1.2e1 is 12 at scale 0
// and needs no exponent.
TEST(Decimal, ParsesTextAndPrintsCanonicalAndPlainForms) {
    const TextCase cases[] = {
        {"0", "0", "0", 0},
        {"-0", "0", "0", 0},
        {"2.50", "2.50", "2.50", 2},
        {"1.2e1", "12", "12", 0},
        {"1E+3", "1E+3", "1000", -3},
        {"1.23E+5", "1.23E+5", "123000", -3},
        {"12.0", "12.0", "12.0", 1},
        {"0.00725", "0.00725", "0.00725", 5},
        {"0.00000015", "1.5E-7", "0.00000015", 8},
        {"5E-7", "5E-7", "0.0000005", 7},
        {"0.000001", "0.000001", "0.000001", 6},
        {"0.0000001", "1E-7", "0.0000001", 7},
        {"-1.5e-7", "-1.5E-7", "-0.00000015", 8},
        {"0.000", "0.000", "0.000", 3},
        {"0E+3", "0E+3", "0", -3},
        {"+7", "7", "7", 0},
        {".5", "0.5", "0.5", 1},
        {"123456789012345678901234567890.25", "123456789012345678901234567890.25",
         "123456789012345678901234567890.25", 2},
        {"-98765432109876543210", "-98765432109876543210", "-98765432109876543210", 0},
        // Either side of the largest magnitude one machine word holds.
        {"18446744073709551615", "18446744073709551615", "18446744073709551615", 0},
        {"-18446744073709551615", "-18446744073709551615", "-18446744073709551615", 0},
        {"18446744073709551616", "18446744073709551616", "18446744073709551616", 0},
        {"1844674407370955161.5", "1844674407370955161.5", "1844674407370955161.5", 1},
        // The plain form stops where its zeros alone would pass the digit limit.
        {"1E+1000", "1E+1000", "1" + std::string(1000, '0'), -1000},
        {"1E+1001", "1E+1001", "1E+1001", -1001},
        {"1E+2000000000", "1E+2000000000", "1E+2000000000", -2000000000},
        {"1E-2000000000", "1E-2000000000", "1E-2000000000", 2000000000},
        {"0E+2000000000", "0E+2000000000", "0", -2000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Decimal value = d(c.input);
        EXPECT_EQ(value.toString(), c.canonical);
        EXPECT_EQ(value.toPlainString(), c.plain);
        EXPECT_EQ(value.scale(), c.scale);
        // The canonical text reads back as the very same number and scale.
        EXPECT_EQ(d(value.toString()).scale(), value.scale());
        // Scale and unscaled value are compared separately because == would accept 2.5 for 2.50.
        EXPECT_EQ(d(value.toString()).unscaled(), value.unscaled());
    }
}

// Nothing is trimmed or guessed: surrounding blanks and a decimal comma are errors. An exponent
// too large to store counts as bad text too, not as an arithmetic failure.
TEST(Decimal, RefusesMalformedText) {
    for (const char* text : {"", "-", ".", "1e", "1e+", "1.2.3", "0x10", "1,5", " 1", "1 ", "NaN", "Infinity",
                             "1e99999999999999999", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(d(text), std::invalid_argument);
    }
}

// For -2.5 and 2.50 the sum is taken at scale 2 and gives 0.00, while the product is -25 * 250 =
// -6250 at scale 1 + 2, printed as -6.250.
TEST(Decimal, SumsTakeTheLargerScaleAndProductsTheSumOfScales) {
    struct Case {
        const char* a;
        const char* b;
        const char* sum;
        const char* difference;
        const char* product;
    };
    const Case cases[] = {
        {"2.50", "1", "3.50", "1.50", "2.50"},
        {"0.1", "0.02", "0.12", "0.08", "0.002"},
        {"1E+3", "1", "1001", "999", "1E+3"},
        {"1.5E-7", "1.5E-7", "3.0E-7", "0E-8", "2.25E-14"},
        {"-2.5", "2.50", "0.00", "-5.00", "-6.250"},
        {"10.00", "500", "510.00", "-490.00", "5000.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ((d(c.a) + d(c.b)).toString(), c.sum);
        EXPECT_EQ((d(c.a) - d(c.b)).toString(), c.difference);
        EXPECT_EQ((d(c.a) * d(c.b)).toString(), c.product);
    }
}

// The preferred scale is the dividend's minus the divisor's, and it grows only when the quotient
// needs more decimals. 10.00 / 2 stays at scale 2 as 5.00; 7250.00 / 1000000 grows from 2 to 5; 1
// / -0.5 prefers -1 but needs 0 to hold -2.
TEST(Decimal, DividesExactlyKeepingOrExtendingThePreferredScale) {
    struct Case {
        const char* dividend;
        const char* divisor;
        const char* quotient;
    };
    const Case cases[] = {
        {"7250.00", "1000000", "0.00725"},
        {"0.15", "1000000", "1.5E-7"},
        {"10", "4", "2.5"},
        {"10.00", "2", "5.00"},
        {"1", "8", "0.125"},
        {"-1", "8", "-0.125"},
        {"1", "-0.5", "-2"},
        {"6E+3", "2", "3E+3"},
        {"0.00", "7", "0.00"},
        {"1", "1024", "0.0009765625"},
        {"12345678901234567890123456789", "0.001", "1.2345678901234567890123456789E+31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dividend) + " / " + c.divisor);
        EXPECT_EQ(d(c.dividend).divideExact(d(c.divisor)).toString(), c.quotient);
    }
}

TEST(Decimal, DivisionFailures) {
    // A quotient ends only if the reduced divisor has no prime factor besides 2 and 5. The 6 shows
    // that an even divisor is not enough, as its factor 3 remains.
    for (const char* divisor : {"3", "7", "0.3", "6"}) {
        SCOPED_TRACE(divisor);
        try {
            d("1").divideExact(d(divisor));
            FAIL() << "no error";
        } catch (const ArithmeticError& e) {
            EXPECT_STREQ(e.what(), "Non-terminating decimal expansion; no exact representable decimal result.");
        }
    }
    // A zero dividend gets the same error, so the divisor has to be checked before any shortcut
    // for zero.
    for (const char* dividend : {"1", "0"}) {
        try {
            d(dividend).divideExact(d("0.00"));
            FAIL() << "no error";
        } catch (const ArithmeticError& e) {
            EXPECT_STREQ(e.what(), "Division by zero");
        }
    }
}

TEST(Decimal, WorkedCostExamplesStayExact) {
    // 800 uncached + 200 cached input and 500 output tokens at 2.50 / 1.25 / 10.00 per million.
    Decimal sum = Decimal(800) * d("2.50") + Decimal(200) * d("1.25") + Decimal(500) * d("10.00");
    // The parts are 2000.00, 250.00 and 5000.00; whole numbers have scale 0, so the products keep
    // the two decimals of the price.
    EXPECT_EQ(sum.toString(), "7250.00");
    EXPECT_EQ(sum.divideExact(Decimal(1000000)).toString(), "0.00725");

    // One input token at 0.15 per million, summed many times without loss.
    Decimal tiny = (Decimal(1) * d("0.15")).divideExact(Decimal(1000000));
    EXPECT_EQ(tiny.toString(), "1.5E-7");
    EXPECT_EQ(tiny.toPlainString(), "0.00000015");
    // Starts as zero at scale 0 and takes on scale 8 with the first addition.
    Decimal total;
    for (int i = 0; i < 1000; ++i) total += tiny;
    EXPECT_EQ(total, d("0.00015"));
    // 1000 times 15 is 15000 at scale 8, hence the three trailing zeros that the comparison by
    // value above does not see.
    EXPECT_EQ(total.toString(), "0.00015000");
}

TEST(Decimal, ComparesByValueAcrossScales) {
    EXPECT_EQ(d("5"), d("5.0"));
    EXPECT_EQ(d("5"), d("5E0"));
    EXPECT_EQ(d("500"), d("5E+2"));
    EXPECT_EQ(d("0"), d("0E-9"));
    EXPECT_LT(d("0.0999"), d("0.1"));
    EXPECT_LT(d("-2"), d("-1.99"));
    // The unscaled values, 1 and 9999999999999, would order these two the wrong way round; the
    // scales must be taken into account.
    EXPECT_GT(d("1E+10"), d("9999999999.999"));
    EXPECT_LT(d("-1E+10"), d("-9999999999.999"));
    // Exponents far apart are ordered without building huge powers of ten.
    EXPECT_LT(d("1E-2000000000"), d("1E+2000000000"));
    EXPECT_GT(d("-1E-2000000000"), d("-1E+2000000000"));
    // However small, a nonzero value must not be taken for zero.
    EXPECT_NE(d("1E-2000000000"), d("0"));
}

TEST(Decimal, ConvertsToInt64OnlyWithoutLoss) {
    EXPECT_EQ(d("12.0").toInt64Exact(), 12);
    EXPECT_EQ(d("1.2e1").toInt64Exact(), 12);
    EXPECT_EQ(d("1E+3").toInt64Exact(), 1000);
    EXPECT_EQ(d("-0.000").toInt64Exact(), 0);
    EXPECT_EQ(d("9223372036854775807").toInt64Exact(), std::numeric_limits<std::int64_t>::max());
    // The lowest value has no positive counterpart in 64 bits, so a conversion that negates a
    // signed magnitude would overflow here.
    EXPECT_EQ(d("-9223372036854775808").toInt64Exact(), std::numeric_limits<std::int64_t>::min());
    struct Case {
        const char* text;
        const char* message;
    };
    // A value with a fraction that is also out of range reports Overflow, as
    // 123456789012345678901.5 shows; "Rounding necessary" is for those whose whole part would fit.
    const Case failures[] = {
        {"12.5", "Rounding necessary"},
        {"0.1", "Rounding necessary"},
        {"-1E-2000000000", "Rounding necessary"},
        {"9223372036854775808", "Overflow"},
        {"-9223372036854775809", "Overflow"},
        {"1E+19", "Overflow"},
        {"1E+2000000000", "Overflow"},
        {"123456789012345678901.5", "Overflow"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        try {
            d(c.text).toInt64Exact();
            FAIL() << "no error";
        } catch (const ArithmeticError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Decimal, TruncatesTowardZeroAndConvertsToDouble) {
    EXPECT_EQ(d("12.9").toInt64Truncated(), 12);
    // Rounding down would give -13; truncation drops the fraction whatever the sign.
    EXPECT_EQ(d("-12.9").toInt64Truncated(), -12);
    EXPECT_EQ(d("1E-2000000000").toInt64Truncated(), 0);
    // Only the fraction may be lost: a whole part outside 64 bits still throws.
    EXPECT_THROW(d("1E+30").toInt64Truncated(), ArithmeticError);
    EXPECT_DOUBLE_EQ(d("0.00725").toDouble(), 0.00725);
    EXPECT_DOUBLE_EQ(d("-1.5E-7").toDouble(), -1.5e-7);
    EXPECT_EQ(d("1E+999").toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(d("-1E-999").toDouble(), -0.0);
}

TEST(Decimal, SignAndWholeness) {
    EXPECT_EQ(d("-0.5").signum(), -1);
    EXPECT_EQ(d("0.00").signum(), 0);
    EXPECT_TRUE(d("0.00").isZero());
    // Wholeness depends on the value, not the scale: 5.000 has three decimals and is still whole.
    EXPECT_TRUE(d("5.000").isInteger());
    EXPECT_TRUE(d("5E+1").isInteger());
    EXPECT_FALSE(d("5.001").isInteger());
    EXPECT_FALSE(d("1E-2000000000").isInteger());
    // Counts the digits of the unscaled value 1250, trailing zero included and sign left out.
    EXPECT_EQ(d("-12.50").precision(), 4);
}

TEST(Decimal, ScaleBeyondThirtyTwoBitsIsAnError) {
    // The scales add up to 2147483657, past the 32-bit maximum of 2147483647; the next line passes
    // the lower end in the same way.
    EXPECT_THROW(d("1E-2147483647") * d("1E-10"), ArithmeticError);
    EXPECT_THROW(d("1E+2147483647") * d("1E+10"), ArithmeticError);
}

// The default digit is not zero, so every digit of the run counts toward the precision.
std::string digits(std::size_t count, char digit = '7') { return std::string(count, digit); }

// Matches a callable that throws ArithmeticError with exactly this text, so another arithmetic
// failure does not pass for the digit limit.
const auto overflow = testing::ThrowsMessage<ArithmeticError>(testing::StrEq("Overflow"));

TEST(DecimalDigitLimit, TextsOfMoreThanAThousandDigitsAreRefusedLeadingZerosAside) {
    EXPECT_EQ(d(digits(1000)).precision(), 1000);
    // The zero before the point is not counted: 999 digits and the final 1 make exactly 1000.
    EXPECT_EQ(d("0." + digits(999) + "1").precision(), 1000);
    EXPECT_EQ(d("-" + digits(1000, '9') + "E-5").toString(), "-" + digits(995, '9') + "." + digits(5, '9'));
    // Leading zeros make no digit of the value, in front of the point or after it.
    EXPECT_EQ(d(digits(5000, '0') + "1").precision(), 1);
    EXPECT_EQ(d("0." + digits(5000, '0') + "15").toString(), "1.5E-5001");
    // Trailing zeros do: they are digits of the unscaled value.
    for (const std::string& text : {digits(1001), "1." + digits(1000, '0'), "0.1" + digits(1000), digits(1000000)}) {
        SCOPED_TRACE(text.size());
        // NumberTooLong must also be catchable as std::invalid_argument, so callers that handle
        // malformed text handle this case without a clause of its own.
        EXPECT_THROW(d(text), NumberTooLong);
        EXPECT_THROW(d(text), std::invalid_argument);
    }
}

// Every result can be read back, and no sum builds the digits that lie
// between far-apart exponents.
TEST(DecimalDigitLimit, ResultsBeyondAThousandDigitsAreOverflow) {
    const Decimal nines = d(digits(1000, '9'));
    // The sum is 10^1000 at scale 0, which has 1001 digits. It is not rewritten as 1E+1000 to get
    // under the limit.
    EXPECT_THAT([&] { static_cast<void>(nines + Decimal(1)); }, overflow);
    EXPECT_THAT([&] { static_cast<void>(-nines - Decimal(1)); }, overflow);
    EXPECT_EQ((nines - Decimal(1)).precision(), 1000);
    EXPECT_THAT([&] { static_cast<void>(d(digits(600)) * d(digits(600))); }, overflow);
    // The limit applies to the result and is inclusive: two factors of 500 digits give exactly
    // 1000 here.
    EXPECT_EQ((d(digits(500)) * d(digits(500))).precision(), 1000);
    // 1 / 2^3000 is exactly 5^3000 * 10^-3000, whose 2097 digits are too many.
    const Decimal powerOfTwo(Decimal::Integer(1) << 3000, 0);
    EXPECT_THAT([&] { static_cast<void>(Decimal(1).divideExact(powerOfTwo)); }, overflow);
    // 2^3400 has 1024 digits: constructing from an integer is held to the same limit as parsing
    // and arithmetic.
    EXPECT_THAT([] { static_cast<void>(Decimal(Decimal::Integer(1) << 3400, 0)); }, overflow);

    // Far-apart exponents: the exact sum would need two billion digits.
    for (const char* huge : {"1E+2000000000", "1E-2000000000", "-1E+2000000000"}) {
        SCOPED_TRACE(huge);
        EXPECT_THAT([&] { static_cast<void>(d(huge) + d("0.5")); }, overflow);
        EXPECT_THAT([&] { static_cast<void>(d("0.5") - d(huge)); }, overflow);
        // Products and comparisons need no alignment and stay exact.
        EXPECT_EQ((d(huge) * d("2")).precision(), 1);
        EXPECT_NE(d(huge), d("0.5"));
    }
    // Zero adds no digits whatever its exponent, so it must not fall under the overflow of
    // far-apart exponents.
    EXPECT_EQ((d("0E+2000000000") + d("0.5")).toString(), "0.5");
    EXPECT_EQ((d("1E+30") + d("0.123456789123456789")).toString(), "1000000000000000000000000000000.123456789123456789");
    // 1E+998 written out has 999 digits and the half adds one decimal, which lands exactly on the
    // limit.
    EXPECT_EQ((d("1E+998") + d("0.5")).precision(), 1000);
}

}  // namespace
}  // namespace wrenlow::json
