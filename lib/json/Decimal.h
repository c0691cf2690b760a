#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wrenlow::json {

// An arithmetic failure such as "Rounding necessary" or "Overflow".
class ArithmeticError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number text with more digits than Decimal::maxDigits. It is an
// invalid_argument, so lenient readers treat it like any other bad text.
class NumberTooLong : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An exact decimal number: unscaled * 10^-scale. Nothing is ever rounded and
// nothing passes through double, because money ("costEstimate", every rate)
// must add up to the last digit.
class Decimal {
public:
    using Integer = boost::multiprecision::cpp_int;

    // The most digits an unscaled value has. Turning decimal digits into a
    // big integer costs the square of their count (a million digits would
    // take seconds), so longer texts are refused when read, and a result that
    // would need more is "Overflow" instead of being built: a sum of numbers
    // whose exponents lie far apart (1E+2000000000 + 0.5) needs every digit
    // in between. Stored figures (ledger totals of 60 digits) are far inside,
    // and whatever a sum or product gives can be read back.
    static constexpr std::int64_t maxDigits = 1000;

    Decimal() = default;                       // 0 with scale 0
    Decimal(std::int64_t value);               // NOLINT: integers convert implicitly
    // ArithmeticError "Overflow" when unscaled has more than maxDigits digits.
    Decimal(Integer unscaled, std::int32_t scale);

    // A JSON number's text or a plain decimal text ("2.50" keeps scale 2,
    // "1.2e1" is 12 with scale 0, "1E+3" has scale -3). Throws NumberTooLong
    // for more than maxDigits digits (leading zeros aside), and
    // std::invalid_argument for anything else that is not such a text.
    static Decimal parse(std::string_view text);

    const Integer& unscaled() const { return unscaled_; }
    std::int32_t scale() const { return scale_; }
    int signum() const;
    bool isZero() const { return signum() == 0; }
    // True when the value has no fractional part (5.0 and 5E+1 included).
    bool isInteger() const;

    // Scale of a sum is the larger scale, of a product the sum of the scales.
    // A result beyond maxDigits digits is ArithmeticError "Overflow".
    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    Decimal operator-() const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }

    // Exact quotient: keeps scale() - divisor.scale() unless the exact value
    // needs more digits, then exactly as many as it needs. Throws
    // ArithmeticError for a zero divisor or a non-terminating quotient.
    Decimal divideExact(const Decimal& divisor) const;

    // Compares by value: 5, 5.0 and 5E0 are equal.
    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

    // The canonical text: scale 0 gives the digits; a positive scale with an
    // adjusted exponent of -6 or more the plain form ("0.00725"); otherwise the
    // exponent form ("1.5E-7", "5E-7", "1E+3").
    std::string toString() const;
    // Never an exponent: "0.00000015", "1000". A number whose plain form
    // would run past maxDigits zeros (1E+2000000000 in a hand-edited file)
    // gives the canonical text instead, so showing it stays cheap.
    std::string toPlainString() const;

    // Throws ArithmeticError "Rounding necessary" for a fractional part and
    // "Overflow" outside the signed 64-bit range.
    std::int64_t toInt64Exact() const;
    // The whole part, truncated toward zero (-2.7 gives -2), but
    // "Overflow" instead of wrapping when it is outside the signed 64-bit range.
    std::int64_t toInt64Truncated() const;
    // For display only.
    double toDouble() const;
    // The number of decimal digits of the unscaled value (1 for zero).
    std::int64_t precision() const;

private:
    Integer unscaled_ = 0;
    std::int32_t scale_ = 0;
};

// The canonical text, for GoogleTest's messages. Declared beside the class so
// that every test program sees it wherever it prints a Decimal.
void PrintTo(const Decimal& number, std::ostream* out);

}  // namespace wrenlow::json
