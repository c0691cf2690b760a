#include "json/Decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace wrenlow::json {

namespace {

using Integer = Decimal::Integer;

// Powers of ten are needed on every alignment of scales; the small ones are
// by far the most common, so they are computed once.
const Integer& smallPowerOfTen(unsigned exponent) {
    static const std::array<Integer, 64> powers = [] {
        std::array<Integer, 64> table;
        Integer value = 1;
        for (auto& entry : table) {
            entry = value;
            value *= 10;
        }
        return table;
    }();
    return powers[exponent];
}

Integer powerOfTen(std::uint64_t exponent) {
    if (exponent < 64) {
        return smallPowerOfTen(static_cast<unsigned>(exponent));
    }
    return boost::multiprecision::pow(Integer(10), static_cast<unsigned>(exponent));
}

// The number of decimal digits of the magnitude; 1 for zero.
std::int64_t digitCount(const Integer& value) {
    Integer magnitude = boost::multiprecision::abs(value);
    if (magnitude <= std::numeric_limits<std::uint64_t>::max()) {
        auto small = magnitude.convert_to<std::uint64_t>();
        std::int64_t digits = 1;
        while (small >= 10) {
            small /= 10;
            ++digits;
        }
        return digits;
    }
    return static_cast<std::int64_t>(magnitude.str().size());
}

// Whether the magnitude has more than maxDigits digits; one comparison, so
// every result can be checked.
bool hasTooManyDigits(const Integer& value) {
    static const Integer limit = boost::multiprecision::pow(Integer(10), static_cast<unsigned>(Decimal::maxDigits));
    static const Integer negativeLimit = -limit;
    return value >= limit || value <= negativeLimit;
}

// The value times 10^shift, for aligning a sum. When that alone has two
// digits more than a result may have, so has the sum, whatever is added, so
// the power is never built.
Integer shifted(const Integer& value, std::uint64_t shift) {
    if (value.is_zero()) return value;
    if (shift > static_cast<std::uint64_t>(Decimal::maxDigits) + 1 ||
        digitCount(value) + static_cast<std::int64_t>(shift) > Decimal::maxDigits + 1) {
        throw ArithmeticError("Overflow");
    }
    return value * powerOfTen(shift);
}

// The number of digits in the text's runs of digits, leading zeros aside.
std::int64_t significantDigits(std::string_view intDigits, std::string_view fracDigits) {
    std::size_t zeros = 0;
    while (zeros < intDigits.size() && intDigits[zeros] == '0') ++zeros;
    if (zeros == intDigits.size()) {
        std::size_t fracZeros = 0;
        while (fracZeros < fracDigits.size() && fracDigits[fracZeros] == '0') ++fracZeros;
        return static_cast<std::int64_t>(fracDigits.size() - fracZeros);
    }
    return static_cast<std::int64_t>(intDigits.size() - zeros + fracDigits.size());
}

std::int32_t checkedScale(std::int64_t scale) {
    if (scale > std::numeric_limits<std::int32_t>::max()) {
        throw ArithmeticError("Underflow");
    }
    if (scale < std::numeric_limits<std::int32_t>::min()) {
        throw ArithmeticError("Overflow");
    }
    return static_cast<std::int32_t>(scale);
}

// Reads a run of decimal digits in chunks of 18, so a long run costs one
// big-integer step per chunk rather than per digit.
void appendDigits(Integer& target, std::string_view digits) {
    constexpr std::size_t chunk = 18;
    std::size_t pos = 0;
    while (pos < digits.size()) {
        std::size_t take = std::min(chunk, digits.size() - pos);
        std::uint64_t part = 0;
        for (std::size_t i = 0; i < take; ++i) {
            part = part * 10 + static_cast<std::uint64_t>(digits[pos + i] - '0');
        }
        target = target * smallPowerOfTen(static_cast<unsigned>(take)) + part;
        pos += take;
    }
}

std::string magnitudeDigits(const Integer& value) {
    // Nearly every number fits one limb; the big integer's own printing
    // copies it and divides digit group by digit group.
    const auto& backend = value.backend();
    static_assert(sizeof(backend.limbs()[0]) <= sizeof(unsigned long long));
    if (backend.size() == 1) {
        char digits[std::numeric_limits<unsigned long long>::digits10 + 2];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits,
                                                static_cast<unsigned long long>(backend.limbs()[0]));
        if (error == std::errc()) return std::string(digits, end);
    }
    return Integer(boost::multiprecision::abs(value)).str();
}

// The digits with a point `scale` places from the right (scale > 0),
// padded with zeros in front when they are fewer: "0.00725".
void appendWithPoint(std::string& out, const std::string& digits, std::int32_t scale) {
    std::int64_t pad = std::int64_t{scale} - static_cast<std::int64_t>(digits.size());
    if (pad >= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(pad), '0');
        out += digits;
    } else {
        out.append(digits, 0, static_cast<std::size_t>(-pad));
        out += '.';
        out.append(digits, static_cast<std::size_t>(-pad));
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Decimal::Decimal(std::int64_t value) : unscaled_(value) {}

Decimal::Decimal(Integer unscaled, std::int32_t scale) : unscaled_(std::move(unscaled)), scale_(scale) {
    if (hasTooManyDigits(unscaled_)) throw ArithmeticError("Overflow");
}

// Accepts an optional sign (+ or -), the ASCII digits 0 to 9 with at most one
// point and at least one digit before or after it ("5." and ".5" are numbers),
// and an optional exponent: e or E, an optional sign and at least one digit.
Decimal Decimal::parse(std::string_view text) {
    auto fail = [] { throw std::invalid_argument("Invalid decimal number"); };
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::size_t intStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    std::string_view intDigits = text.substr(intStart, pos - intStart);
    std::string_view fracDigits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t fracStart = pos;
        while (pos < text.size() && isDigit(text[pos])) ++pos;
        fracDigits = text.substr(fracStart, pos - fracStart);
    }
    if (intDigits.empty() && fracDigits.empty()) fail();
    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        std::size_t expStart = pos;
        while (pos < text.size() && isDigit(text[pos])) {
            exponent = exponent * 10 + (text[pos] - '0');
            // Far beyond any representable scale: refuse rather than wrap.
            if (exponent > (std::int64_t{1} << 40)) fail();
            ++pos;
        }
        if (pos == expStart) fail();
        if (negativeExponent) exponent = -exponent;
    }
    if (pos != text.size()) fail();

    std::int64_t scale = static_cast<std::int64_t>(fracDigits.size()) - exponent;
    if (scale > std::numeric_limits<std::int32_t>::max() || scale < std::numeric_limits<std::int32_t>::min()) {
        fail();
    }
    if (significantDigits(intDigits, fracDigits) > maxDigits) {
        throw NumberTooLong("Decimal number of more than " + std::to_string(maxDigits) + " digits");
    }
    Integer unscaled = 0;
    appendDigits(unscaled, intDigits);
    appendDigits(unscaled, fracDigits);
    if (negative) unscaled = -unscaled;
    return Decimal(std::move(unscaled), static_cast<std::int32_t>(scale));
}

int Decimal::signum() const { return unscaled_.sign(); }

bool Decimal::isInteger() const {
    if (scale_ <= 0 || unscaled_.is_zero()) return true;
    if (scale_ >= digitCount(unscaled_)) return false;
    return (unscaled_ % powerOfTen(static_cast<std::uint64_t>(scale_))).is_zero();
}

Decimal Decimal::operator+(const Decimal& other) const {
    if (scale_ == other.scale_) return Decimal(unscaled_ + other.unscaled_, scale_);
    if (scale_ > other.scale_) {
        auto shift = static_cast<std::uint64_t>(std::int64_t{scale_} - other.scale_);
        return Decimal(unscaled_ + shifted(other.unscaled_, shift), scale_);
    }
    auto shift = static_cast<std::uint64_t>(std::int64_t{other.scale_} - scale_);
    return Decimal(shifted(unscaled_, shift) + other.unscaled_, other.scale_);
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator*(const Decimal& other) const {
    return Decimal(unscaled_ * other.unscaled_, checkedScale(std::int64_t{scale_} + other.scale_));
}

Decimal Decimal::operator-() const { return Decimal(-unscaled_, scale_); }

// Reduces the fraction unscaled/divisor.unscaled; it terminates exactly when
// the reduced denominator is 2^a * 5^b, and then max(a, b) more fractional
// digits are both needed and enough.
Decimal Decimal::divideExact(const Decimal& divisor) const {
    if (divisor.isZero()) throw ArithmeticError("Division by zero");
    std::int64_t preferredScale = std::int64_t{scale_} - divisor.scale_;
    if (isZero()) return Decimal(0, checkedScale(preferredScale));

    Integer common = boost::multiprecision::gcd(unscaled_, divisor.unscaled_);
    Integer numerator = unscaled_ / common;
    Integer denominator = divisor.unscaled_ / common;
    if (denominator.sign() < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    std::uint64_t twos = 0;
    if (denominator > 1) {
        twos = boost::multiprecision::lsb(denominator);
        denominator >>= twos;
    }
    std::uint64_t fives = 0;
    while (denominator > 1) {
        Integer quotient;
        Integer remainder;
        boost::multiprecision::divide_qr(denominator, Integer(5), quotient, remainder);
        if (!remainder.is_zero()) break;
        denominator = std::move(quotient);
        ++fives;
    }
    if (denominator != 1) {
        throw ArithmeticError("Non-terminating decimal expansion; no exact representable decimal result.");
    }
    std::uint64_t extraDigits = std::max(twos, fives);
    Integer factor = boost::multiprecision::pow(Integer(2), static_cast<unsigned>(extraDigits - twos)) *
                     boost::multiprecision::pow(Integer(5), static_cast<unsigned>(extraDigits - fives));
    return Decimal(numerator * factor, checkedScale(preferredScale + static_cast<std::int64_t>(extraDigits)));
}

// Compares signs, then orders of magnitude, and aligns scales only when both
// are equal, so numbers with far-apart exponents never build huge powers.
std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    int sign = signum();
    int otherSign = other.signum();
    if (sign != otherSign) return sign <=> otherSign;
    if (sign == 0) return std::strong_ordering::equal;
    if (scale_ == other.scale_) return unscaled_.compare(other.unscaled_) <=> 0;

    std::int64_t adjusted = digitCount(unscaled_) - scale_;
    std::int64_t otherAdjusted = digitCount(other.unscaled_) - other.scale_;
    if (adjusted != otherAdjusted) {
        return sign > 0 ? adjusted <=> otherAdjusted : otherAdjusted <=> adjusted;
    }
    if (scale_ > other.scale_) {
        auto shift = static_cast<std::uint64_t>(std::int64_t{scale_} - other.scale_);
        return unscaled_.compare(other.unscaled_ * powerOfTen(shift)) <=> 0;
    }
    auto shift = static_cast<std::uint64_t>(std::int64_t{other.scale_} - scale_);
    return (unscaled_ * powerOfTen(shift)).compare(other.unscaled_) <=> 0;
}

// Plain unless the scale is negative or the adjusted exponent (the power of
// ten of the first digit) is below -6; otherwise one digit before the point and
// "E", the sign and the adjusted exponent: "1.5E-7", "1E+3".
std::string Decimal::toString() const {
    std::string digits = magnitudeDigits(unscaled_);
    std::string result = unscaled_.sign() < 0 ? "-" : "";
    if (scale_ == 0) return result + digits;

    auto length = static_cast<std::int64_t>(digits.size());
    std::int64_t adjusted = -std::int64_t{scale_} + (length - 1);
    if (scale_ > 0 && adjusted >= -6) {
        appendWithPoint(result, digits, scale_);
        return result;
    }
    result += digits[0];
    if (length > 1) {
        result += '.';
        result.append(digits, 1);
    }
    if (adjusted != 0) {
        result += 'E';
        if (adjusted > 0) result += '+';
        result += std::to_string(adjusted);
    }
    return result;
}

std::string Decimal::toPlainString() const {
    if (scale_ > maxDigits || (scale_ < -maxDigits && !unscaled_.is_zero())) return toString();
    std::string digits = magnitudeDigits(unscaled_);
    std::string result = unscaled_.sign() < 0 ? "-" : "";
    if (scale_ == 0) return result + digits;
    if (scale_ < 0) {
        if (unscaled_.is_zero()) return "0";
        result += digits;
        result.append(static_cast<std::size_t>(-std::int64_t{scale_}), '0');
        return result;
    }
    appendWithPoint(result, digits, scale_);
    return result;
}

// The size of the whole part is checked before any fraction: a nonzero value
// below one is "Rounding necessary" and more than 19 whole digits "Overflow",
// so a huge number with a fraction reports "Overflow".
std::int64_t Decimal::toInt64Exact() const {
    if (unscaled_.is_zero()) return 0;
    std::int64_t integerDigits = digitCount(unscaled_) - scale_;
    if (integerDigits <= 0) throw ArithmeticError("Rounding necessary");
    if (integerDigits > 19) throw ArithmeticError("Overflow");
    if (!isInteger()) throw ArithmeticError("Rounding necessary");
    return toInt64Truncated();
}

std::int64_t Decimal::toInt64Truncated() const {
    if (unscaled_.is_zero()) return 0;
    std::int64_t integerDigits = digitCount(unscaled_) - scale_;
    if (integerDigits <= 0) return 0;
    if (integerDigits > 19) throw ArithmeticError("Overflow");
    Integer whole = scale_ > 0 ? Integer(unscaled_ / powerOfTen(static_cast<std::uint64_t>(scale_)))
                               : Integer(unscaled_ * powerOfTen(static_cast<std::uint64_t>(-std::int64_t{scale_})));
    if (whole > std::numeric_limits<std::int64_t>::max() || whole < std::numeric_limits<std::int64_t>::min()) {
        throw ArithmeticError("Overflow");
    }
    return whole.convert_to<std::int64_t>();
}

std::int64_t Decimal::precision() const { return digitCount(unscaled_); }

double Decimal::toDouble() const {
    // Reading the exact text rounds correctly, which no chain of double
    // operations on the parts would; from_chars also ignores the locale.
    std::string text = toString();
    double result = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error == std::errc::result_out_of_range) {
        bool tiny = digitCount(unscaled_) - std::int64_t{scale_} < 0;
        double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return signum() < 0 ? -magnitude : magnitude;
    }
    return result;
}

}  // namespace wrenlow::json
