/*
 * Implements Decimal's parsing, printing, rounding and arithmetic. Each public method hands its
 * raw parts to DecimalMath. DecimalMath takes a 128-bit fast path when coefficients and exponents
 * stay in range; otherwise it works on digit strings and sends the result through finish, which
 * rounds to 38 digits and to the exponent range. Results are written through make, which keeps
 * zero unsigned with exponent 0. Together with the trailing-zero stripping in normalised, finish
 * and parse, this gives each value a single stored form.
 */
#include "Decimal.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <string>

// Arithmetic that might leave the 38-digit range goes through plain decimal digit
// strings (most significant first, no leading zeros, "" for zero). They are slow
// next to the 128-bit fast paths but cannot overflow, so sums of far-apart
// exponents and 38x38-digit products stay correct; the result is then rounded
// back to 38 digits once.

namespace {

using u128 = unsigned __int128;
using Digits = std::string;

// Exponents outside this range are not held (the platform's decimal has the same).
constexpr int minExponent = -128;
constexpr int maxExponent = 127;

// Computes 10^n by repeated multiplication. Callers keep n at 38 or below, the largest power that
// fits in 128 bits.
constexpr u128 pow10(int n)
{
    u128 value = 1;
    for (int i = 0; i < n; ++i)
        value *= 10;
    return value;
}

// The largest coefficient held, 38 nines; 10^38 itself no longer fits the digit limit.
constexpr u128 maxCoefficient = pow10(Decimal::maxDigits) - 1;

// Returns 0 for zero; 12345 gives 5.
int digitCount(u128 value)
{
    int count = 0;
    while (value != 0) {
        value /= 10;
        ++count;
    }
    return count;
}

// Zero gives the empty string, the digit-string form of zero; 120 gives "120".
Digits toDigits(u128 value)
{
    Digits out;
    while (value != 0) {
        out.push_back(char('0' + int(value % 10)));
        value /= 10;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Only for strings of at most 38 digits.
u128 fromDigits(const Digits& digits)
{
    u128 value = 0;
    for (char c : digits)
        value = value * 10 + u128(c - '0');
    return value;
}

void stripLeadingZeros(Digits& digits)
{
    // A string of only zeros collapses to "", so "000" and "" both mean zero afterwards.
    const auto first = digits.find_first_not_of('0');
    if (first == Digits::npos)
        digits.clear();
    else if (first > 0)
        digits.erase(0, first);
}

int compareDigits(const Digits& a, const Digits& b)
{
    // Neither string has leading zeros, so the longer one is larger. Only strings of equal length
    // fall back to character order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Schoolbook addition from the last digit. The loop runs on while a carry remains, so "999" + "1"
// gives "1000".
Digits addDigits(const Digits& a, const Digits& b)
{
    Digits out;
    out.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    auto i = a.rbegin();
    auto j = b.rbegin();
    while (i != a.rend() || j != b.rend() || carry) {
        int sum = carry;
        if (i != a.rend())
            sum += *i++ - '0';
        if (j != b.rend())
            sum += *j++ - '0';
        out.push_back(char('0' + sum % 10));
        carry = sum / 10;
    }
    std::reverse(out.begin(), out.end());
    stripLeadingZeros(out);
    return out;
}

// a - b with a >= b.
Digits subtractDigits(const Digits& a, const Digits& b)
{
    Digits out;
    out.reserve(a.size());
    int borrow = 0;
    auto j = b.rbegin();
    for (auto i = a.rbegin(); i != a.rend(); ++i) {
        int diff = (*i - '0') - borrow;
        if (j != b.rend())
            diff -= *j++ - '0';
        // A negative column borrows one from the next and adds ten here. For 100 - 1, the columns
        // give 9 (borrow), 9 (borrow), 0, which is "099" and is stripped to "99".
        borrow = diff < 0 ? 1 : 0;
        out.push_back(char('0' + diff + borrow * 10));
    }
    std::reverse(out.begin(), out.end());
    stripLeadingZeros(out);
    return out;
}

Digits multiplyDigits(const Digits& a, const Digits& b)
{
    // Either factor being zero (the empty string) makes the product zero.
    if (a.empty() || b.empty())
        return {};
    // The product of m and n digits has at most m+n digits. Digit a[i] times b[j] lands in column
    // i+j+1, and acc[0] takes the final carry.
    std::vector<unsigned> acc(a.size() + b.size(), 0);
    for (std::size_t i = a.size(); i-- > 0;) {
        const unsigned da = unsigned(a[i] - '0');
        for (std::size_t j = b.size(); j-- > 0;)
            acc[i + j + 1] += da * unsigned(b[j] - '0');
        // Keep the columns small so they cannot overflow.
        for (std::size_t k = acc.size(); k-- > 1;) {
            acc[k - 1] += acc[k] / 10;
            acc[k] %= 10;
        }
    }
    Digits out;
    out.reserve(acc.size());
    // After the last carry pass every column is below 10, acc[0] included, since the product fits
    // in m+n digits. Each column therefore becomes one character.
    for (unsigned d : acc)
        out.push_back(char('0' + d));
    stripLeadingZeros(out);
    return out;
}

// Quotient of a / b (b not zero); `remainderIsZero` tells whether it was exact.
Digits divideDigits(const Digits& a, const Digits& b, bool& remainderIsZero)
{
    // Long division, one dividend digit at a time. The running remainder takes the next digit, and
    // b is subtracted until the remainder is smaller. The count of subtractions is the quotient
    // digit, at most 9. For 125 / 4 the digits are 0, 3, 1, giving "31" with remainder "1", so the
    // division is not exact.
    Digits quotient;
    Digits remainder;
    quotient.reserve(a.size());
    for (char c : a) {
        remainder.push_back(c);
        // Keeping a zero remainder as "" stops strings like "05" from appearing. compareDigits
        // would judge such a string by its length as larger than it is.
        stripLeadingZeros(remainder);
        int q = 0;
        while (compareDigits(remainder, b) >= 0) {
            remainder = subtractDigits(remainder, b);
            ++q;
        }
        quotient.push_back(char('0' + q));
    }
    stripLeadingZeros(quotient);
    remainderIsZero = remainder.empty();
    return quotient;
}

// Whether dropping the last `drop` digits of `digits` (plus anything below them,
// told by `sticky`) rounds the kept part up by one unit.
bool roundsUp(const Digits& digits, std::size_t drop, bool sticky, Decimal::Rounding mode, bool& keptIsOdd)
{
    const std::size_t n = digits.size();
    // keptIsOdd is the parity of the last digit kept, which HalfEven uses to break exact ties.
    const std::size_t keptLength = drop >= n ? 0 : n - drop;
    keptIsOdd = keptLength > 0 && ((digits[keptLength - 1] - '0') & 1);
    int first = 0; // first dropped digit
    bool rest = sticky; // anything non-zero after it
    // When more digits are dropped than exist, the first dropped place lies above them all. That
    // place counts as 0, and any digit at all counts as a non-zero rest.
    if (drop > n) {
        rest = rest || !digits.empty();
    } else {
        first = digits[keptLength] - '0';
        for (std::size_t i = keptLength + 1; i < n && !rest; ++i)
            rest = digits[i] != '0';
    }
    // Rounding "125" with drop 1 gives first 5 and no rest. The kept "12" is even, so HalfEven
    // stays at 12, while "135" rounds to 14; HalfAwayFromZero rounds both up.
    switch (mode) {
    case Decimal::Rounding::TowardZero:
        return false;
    case Decimal::Rounding::HalfAwayFromZero:
        return first >= 5;
    case Decimal::Rounding::HalfEven:
        return first > 5 || (first == 5 && (rest || keptIsOdd));
    }
    // Reached only for a mode value outside the three listed.
    return false;
}

} // namespace

// Builds results; a friend of Decimal so it can set the raw parts.
class DecimalMath {
    // Lets parse read QChar and byte elements alike. A char goes through unsigned char so that
    // bytes above 127 become 128 to 255, never negative.
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return char16_t(static_cast<unsigned char>(c)); }

public:
    // Zero always leaves here unsigned and with exponent 0, so -0 and 0e5 never exist. The caller
    // must already have brought the exponent into range and stripped trailing zeros.
    static Decimal make(bool negative, u128 coefficient, int exponent)
    {
        Decimal d;
        d.negative_ = negative && coefficient != 0;
        d.coefficient_ = coefficient;
        d.exponent_ = coefficient == 0 ? 0 : exponent;
        return d;
    }

    // Small, already-fitting coefficient: only trailing zeros and the exponent range to see to.
    static Decimal normalised(bool negative, u128 coefficient, int exponent)
    {
        if (coefficient == 0)
            return make(false, 0, 0);
        // Trailing zeros move into the exponent, so 1200 at exponent 0 becomes 12 at exponent 2.
        // The loop stops at maxExponent, which leaves any remaining zeros in the coefficient.
        while (coefficient % 10 == 0 && exponent < maxExponent) {
            coefficient /= 10;
            ++exponent;
        }
        if (exponent >= minExponent && exponent <= maxExponent)
            return make(negative, coefficient, exponent);
        // The exponent is still out of range here, for example below -128, so finish rounds the
        // low digits away.
        return finish(negative, toDigits(coefficient), exponent, Decimal::Rounding::HalfEven, false);
    }

    // Rounds to 38 significant digits and to the exponent range, drops trailing
    // zeros. `sticky` says that non-zero digits were already cut off below `digits`.
    static Decimal finish(bool negative, Digits digits, long long exponent, Decimal::Rounding mode, bool sticky)
    {
        stripLeadingZeros(digits);
        if (digits.empty() && !sticky)
            return make(false, 0, 0);
        // Digits beyond 38 are dropped. If the exponent would then still sit below -128, more
        // digits are dropped until it is -128. For example, 3 digits at exponent -130 keep 1 digit
        // at -128.
        long long drop = 0;
        if (digits.size() > std::size_t(Decimal::maxDigits))
            drop = (long long)(digits.size()) - Decimal::maxDigits;
        if (exponent + drop < minExponent)
            drop = minExponent - exponent;
        if (drop > 0 || sticky) {
            if (drop == 0) {
                // Only the sticky part is cut: it is below half of the last place
                // unless the caller says otherwise, so nothing changes.
            } else {
                bool odd = false;
                const bool up = roundsUp(digits, std::size_t(drop), sticky, mode, odd);
                // drop can exceed the digit count when the exponent lies far below -128. Every
                // digit then goes, and only a round up can leave a single 1.
                if (std::size_t(drop) >= digits.size())
                    digits.clear();
                else
                    digits.resize(digits.size() - std::size_t(drop));
                exponent += drop;
                if (up)
                    digits = addDigits(digits, "1");
                if (digits.size() > std::size_t(Decimal::maxDigits)) { // 99..9 rounded up to 10..0
                    digits.pop_back();
                    ++exponent;
                }
            }
        }
        // Everything was rounded away, so the result is an unsigned zero.
        if (digits.empty())
            return make(false, 0, 0);
        while (digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
        // Above maxExponent, zeros move back into the coefficient. For example, 5 at exponent 130
        // becomes 5000 at exponent 127. When that would need more than 38 digits, the value cannot
        // be held and overflow_error is thrown.
        if (exponent > maxExponent) {
            const long long pad = exponent - maxExponent;
            if ((long long)(digits.size()) + pad > Decimal::maxDigits)
                throw std::overflow_error("Decimal overflow");
            digits.append(std::size_t(pad), '0');
            exponent = maxExponent;
        }
        return make(negative, fromDigits(digits), int(exponent));
    }

    static Decimal add(const Decimal& a, const Decimal& b, bool negateB)
    {
        const bool bNegative = negateB ? !b.negative_ : b.negative_;
        // A zero operand yields the other one. b's sign is flipped first for subtraction, so 0 - x
        // gives -x.
        if (b.coefficient_ == 0)
            return a;
        if (a.coefficient_ == 0)
            return make(bNegative, b.coefficient_, b.exponent_);

        // Fast path: align within 128 bits.
        const Decimal& high = a.exponent_ >= b.exponent_ ? a : b;
        const Decimal& low = a.exponent_ >= b.exponent_ ? b : a;
        const bool highNegative = &high == &a ? a.negative_ : bNegative;
        const bool lowNegative = &high == &a ? bNegative : a.negative_;
        const int shift = high.exponent_ - low.exponent_;
        // Scaling high by 10^shift must stay within 38 digits. For 5e2 + 3e0 the shift is 2,
        // giving 500 + 3 = 503 at exponent 0.
        if (shift <= Decimal::maxDigits && digitCount(high.coefficient_) + shift <= Decimal::maxDigits) {
            const u128 x = high.coefficient_ * pow10(shift);
            const u128 y = low.coefficient_;
            if (highNegative == lowNegative) {
                const u128 sum = x + y; // both below 10^38: no overflow
                // Two 38-digit magnitudes can sum to 39 digits; finish rounds such a sum back to
                // 38.
                if (sum <= maxCoefficient)
                    return normalised(highNegative, sum, low.exponent_);
                return finish(highNegative, toDigits(sum), low.exponent_, Decimal::Rounding::HalfEven, false);
            }
            // With opposite signs, the smaller magnitude is taken from the larger, and the result
            // carries the larger one's sign. Equal magnitudes give 0, which normalised returns
            // unsigned.
            if (x >= y)
                return normalised(highNegative, x - y, low.exponent_);
            return normalised(lowNegative, y - x, low.exponent_);
        }

        // The shift can reach 255 places, so the aligned value is built as a string. For 1e100 +
        // 1e-100 the sum has 201 digits. finish drops 163 of them, and because the first dropped
        // digit is 0 the result is exactly 1e100.
        Digits x = toDigits(high.coefficient_);
        x.append(std::size_t(shift), '0');
        const Digits y = toDigits(low.coefficient_);
        if (highNegative == lowNegative)
            return finish(highNegative, addDigits(x, y), low.exponent_, Decimal::Rounding::HalfEven, false);
        if (compareDigits(x, y) >= 0)
            return finish(highNegative, subtractDigits(x, y), low.exponent_, Decimal::Rounding::HalfEven, false);
        return finish(lowNegative, subtractDigits(y, x), low.exponent_, Decimal::Rounding::HalfEven, false);
    }

    static Decimal multiply(const Decimal& a, const Decimal& b)
    {
        const bool negative = a.negative_ != b.negative_;
        // The summed exponent is held in long long because it can range from -256 to 254.
        const long long exponent = (long long)(a.exponent_) + b.exponent_;
        u128 product = 0;
        // The fast path needs the product to fit in 128 bits and in 38 digits, and the exponent to
        // stay in range. 5e-1 times 5e-1 gives 25e-2, which is 0.25. Anything else takes the full
        // product of up to 76 digits through finish.
        if (!__builtin_mul_overflow(a.coefficient_, b.coefficient_, &product) && product <= maxCoefficient
            && exponent >= minExponent && exponent <= maxExponent)
            return normalised(negative, product, int(exponent));
        return finish(negative, multiplyDigits(toDigits(a.coefficient_), toDigits(b.coefficient_)), exponent,
                      Decimal::Rounding::HalfEven, false);
    }

    static Decimal divide(const Decimal& a, const Decimal& b)
    {
        if (b.coefficient_ == 0)
            throw std::domain_error("Division by zero");
        if (a.coefficient_ == 0)
            return Decimal();
        const bool negative = a.negative_ != b.negative_;
        // Scale the dividend so the quotient has at least 39 digits: 38 and one to round on.
        const int aDigits = digitCount(a.coefficient_);
        const int bDigits = digitCount(b.coefficient_);
        // The dividend has aDigits+scale digits, so the quotient has at least
        // aDigits+scale-bDigits = 39 digits. For 1/3, scale is 39, and 10^39 / 3 gives 39 threes
        // at exponent -39. finish then drops one digit, leaving 38 threes at exponent -38.
        const int scale = std::max(0, bDigits + Decimal::maxDigits + 1 - aDigits);
        Digits dividend = toDigits(a.coefficient_);
        dividend.append(std::size_t(scale), '0');
        bool exact = true;
        Digits quotient = divideDigits(dividend, toDigits(b.coefficient_), exact);
        const long long exponent = (long long)(a.exponent_) - b.exponent_ - scale;
        // A non-zero remainder is passed as sticky. That lets HalfEven round up a quotient whose
        // first dropped digit is exactly 5.
        return finish(negative, std::move(quotient), exponent, Decimal::Rounding::HalfEven, !exact);
    }

    static Decimal rounded(const Decimal& d, int places, Decimal::Rounding mode)
    {
        const long long target = -(long long)(places);
        // A value already no finer than the target is returned as it is; 2.5 rounded to 3 places
        // stays 2.5.
        if (d.coefficient_ == 0 || d.exponent_ >= target)
            return d;
        const Digits digits = toDigits(d.coefficient_);
        const long long drop = target - d.exponent_;
        bool odd = false;
        // drop is capped at the digit count plus one, which keeps roundsUp indexing within the
        // string. At that cap the first dropped place counts as 0, so nothing rounds up.
        const bool up = roundsUp(digits, std::size_t(std::min<long long>(drop, (long long)(digits.size()) + 1)), false,
                                 mode, odd);
        Digits kept = drop >= (long long)(digits.size()) ? Digits()
                                                         : digits.substr(0, digits.size() - std::size_t(drop));
        if (up)
            kept = addDigits(kept, "1");
        // For 1.995 rounded to 2 places, the kept "199" plus one gives "200" at exponent -2.
        // finish turns that into 2 at exponent 0. A value rounded down to zero, such as -0.004,
        // loses its sign here.
        return finish(d.negative_, kept, target, Decimal::Rounding::HalfEven, false);
    }

    template <typename View>
    static std::optional<Decimal> parse(View view)
    {
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const qsizetype n = view.size();
        auto at = [&](qsizetype i) { return unit(view[i]); };
        auto isDigit = [&](qsizetype i) { return i < n && at(i) >= u'0' && at(i) <= u'9'; };
        qsizetype i = 0;
        bool negative = false;
        if (i < n && at(i) == u'-') {
            negative = true;
            ++i;
        }
        Digits digits;
        long long exponent = 0;
        if (!isDigit(i))
            return std::nullopt;
        // A leading 0 must stand alone. In "012", parsing halts at the '1', and the end check then
        // refuses the string.
        if (at(i) == u'0') {
            ++i;
        } else {
            while (isDigit(i))
                digits.push_back(char(at(i++)));
        }
        if (i < n && at(i) == u'.') {
            ++i;
            if (!isDigit(i))
                return std::nullopt;
            // Each fraction digit lowers the exponent by one, so "-0.20" collects "20" at exponent
            // -2.
            while (isDigit(i)) {
                digits.push_back(char(at(i++)));
                --exponent;
            }
        }
        if (i < n && (at(i) == u'e' || at(i) == u'E')) {
            ++i;
            bool expNegative = false;
            if (i < n && (at(i) == u'+' || at(i) == u'-')) {
                expNegative = at(i) == u'-';
                ++i;
            }
            if (!isDigit(i))
                return std::nullopt;
            long long e = 0;
            while (isDigit(i))
                e = std::min<long long>(e * 10 + (at(i++) - u'0'), 1'000'000'000LL);
            exponent += expNegative ? -e : e;
        }
        if (i != n)
            return std::nullopt;

        stripLeadingZeros(digits);
        // All-zero input, including "-0" and "0.000e5", parses as an unsigned zero.
        if (digits.empty())
            return Decimal();
        while (digits.back() == '0') {
            digits.pop_back();
            ++exponent;
        }
        // Digits are counted only after trimming, so a literal with many trailing zeros can still
        // be accepted.
        if (digits.size() > std::size_t(Decimal::maxDigits))
            return std::nullopt;
        // Exact only: refuse what the exponent range cannot hold.
        if (exponent < minExponent)
            return std::nullopt;
        // The same padding as finish applies here, but a value that does not fit is refused rather
        // than thrown.
        if (exponent > maxExponent) {
            const long long pad = exponent - maxExponent;
            if ((long long)(digits.size()) + pad > Decimal::maxDigits)
                return std::nullopt;
            digits.append(std::size_t(pad), '0');
            exponent = maxExponent;
        }
        return make(negative, fromDigits(digits), int(exponent));
    }
};

Decimal::Decimal(std::int64_t value)
{
    const bool negative = value < 0;
    // Going through -(value+1) keeps INT64_MIN, whose negation does not fit in int64, from
    // overflowing.
    const u128 magnitude = negative ? u128(-(value + 1)) + 1 : u128(value);
    *this = DecimalMath::normalised(negative, magnitude, 0);
}

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    return DecimalMath::parse(text);
}

std::optional<Decimal> Decimal::fromString(QByteArrayView text)
{
    return DecimalMath::parse(text);
}

Decimal Decimal::fromMinorUnits(std::int64_t units, int fractionDigits)
{
    const bool negative = units < 0;
    const u128 magnitude = negative ? u128(-(units + 1)) + 1 : u128(units);
    // Goes through finish because fractionDigits may put the exponent below -128. For example,
    // 1050 with 2 fraction digits becomes 105 at exponent -1, which is 10.5.
    return DecimalMath::finish(negative, toDigits(magnitude), -(long long)(fractionDigits), Rounding::HalfEven, false);
}

QString Decimal::toString() const
{
    if (coefficient_ == 0)
        return QStringLiteral("0");
    std::string digits = toDigits(coefficient_);
    std::string out;
    if (negative_)
        out.push_back('-');
    // A non-negative exponent appends zeros: 5e2 prints as "500".
    if (exponent_ >= 0) {
        out += digits;
        out.append(std::size_t(exponent_), '0');
    } else {
        // 1995e-3 splits into "1.995". When the fraction is at least as long as the digits, as
        // with 2e-1, the output is "0." followed by padding zeros and then "2".
        const std::size_t fraction = std::size_t(-(long long)(exponent_));
        if (digits.size() > fraction) {
            out.append(digits, 0, digits.size() - fraction);
            out.push_back('.');
            out.append(digits, digits.size() - fraction, std::string::npos);
        } else {
            out += "0.";
            out.append(fraction - digits.size(), '0');
            out += digits;
        }
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString Decimal::toFixed(int places) const
{
    // Negative places are treated as 0.
    places = std::max(places, 0);
    const Decimal r = rounded(places, Rounding::HalfEven);
    QString text = r.toString();
    if (places == 0)
        return text;
    // Pads to exactly `places`: 10.5 prints as "10.5" and gains one "0" to become "10.50", while
    // 10 becomes "10.00".
    const qsizetype dot = text.indexOf(u'.');
    const qsizetype have = dot < 0 ? 0 : text.size() - dot - 1;
    if (dot < 0)
        text.append(u'.');
    text.append(QString(places - have, u'0'));
    return text;
}

Decimal Decimal::rounded(int places, Rounding mode) const
{
    return DecimalMath::rounded(*this, places, mode);
}

bool Decimal::isInteger() const
{
    if (coefficient_ == 0 || exponent_ >= 0)
        return true;
    // A non-zero coefficient has at most 38 digits, so it cannot be a multiple of 10^39 or more.
    // Such a power would not fit in pow10 anyway.
    if (exponent_ < -Decimal::maxDigits)
        return false;
    return coefficient_ % pow10(-exponent_) == 0;
}

Decimal Decimal::abs() const
{
    return DecimalMath::make(false, coefficient_, exponent_);
}

std::optional<std::int64_t> Decimal::toInt64() const
{
    if (!isInteger())
        return std::nullopt;
    u128 magnitude = coefficient_;
    // Each multiplication by 10 is refused once the magnitude is above the uint64 maximum, so the
    // 128-bit value cannot wrap. 5e2 gives 500.
    if (exponent_ > 0) {
        for (int i = 0; i < exponent_; ++i) {
            if (magnitude > u128(std::numeric_limits<std::uint64_t>::max()))
                return std::nullopt;
            magnitude *= 10;
        }
    } else if (exponent_ < 0) {
        // isInteger has already held, so this division is exact.
        magnitude /= pow10(-exponent_);
    }
    // Negatives may reach one more than INT64_MAX, since INT64_MIN has magnitude 2^63.
    const u128 limit = u128(std::numeric_limits<std::int64_t>::max()) + (isNegative() ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    if (isNegative())
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    return std::int64_t(magnitude);
}

double Decimal::toDouble() const
{
    // Correctly rounded through the standard text conversion.
    std::string text = toDigits(coefficient_);
    if (text.empty())
        return 0.0;
    if (negative_)
        text.insert(text.begin(), '-');
    // The text is built as, for example, "-1995e-3" and handed to from_chars.
    text += 'e';
    text += std::to_string(exponent_);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Decimal Decimal::operator-() const
{
    // make clears the sign of zero, so -0 stays plain 0.
    return DecimalMath::make(!negative_, coefficient_, exponent_);
}

Decimal Decimal::operator+(const Decimal& other) const
{
    return DecimalMath::add(*this, other, false);
}

Decimal Decimal::operator-(const Decimal& other) const
{
    return DecimalMath::add(*this, other, true);
}

Decimal Decimal::operator*(const Decimal& other) const
{
    return DecimalMath::multiply(*this, other);
}

Decimal Decimal::operator/(const Decimal& other) const
{
    return DecimalMath::divide(*this, other);
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const
{
    const bool aNeg = isNegative();
    const bool bNeg = other.isNegative();
    const bool aZero = coefficient_ == 0;
    const bool bZero = other.coefficient_ == 0;
    if (aZero && bZero)
        return std::strong_ordering::equal;
    const int aSign = aZero ? 0 : (aNeg ? -1 : 1);
    const int bSign = bZero ? 0 : (bNeg ? -1 : 1);
    // Differing signs, with zero counting as sign 0, decide the order alone.
    if (aSign != bSign)
        return aSign <=> bSign;

    // Same sign, both non-zero: compare magnitudes.
    int magnitude = 0;
    if (exponent_ == other.exponent_) {
        magnitude = coefficient_ < other.coefficient_ ? -1 : (coefficient_ > other.coefficient_ ? 1 : 0);
    } else {
        Digits a = toDigits(coefficient_);
        Digits b = toDigits(other.coefficient_);
        // Digit count plus exponent gives the position just above the leading digit, and a higher
        // position means a larger magnitude. 12e0 has position 2, while 9e-1 (0.9) has position 0.
        const long long aAdjusted = (long long)(a.size()) + exponent_;
        const long long bAdjusted = (long long)(b.size()) + other.exponent_;
        if (aAdjusted != bAdjusted) {
            magnitude = aAdjusted < bAdjusted ? -1 : 1;
        } else {
            // With equal positions, the shorter string is padded with zeros and compared character
            // by character. 15e-1 against 2e0 compares "15" with "20", so 1.5 is less.
            const std::size_t width = std::max(a.size(), b.size());
            a.append(width - a.size(), '0');
            b.append(width - b.size(), '0');
            magnitude = compareDigits(a, b);
        }
    }
    // Between two negatives the larger magnitude is the smaller value.
    if (aSign < 0)
        magnitude = -magnitude;
    return magnitude <=> 0;
}
