#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>

// Exact base-10 number for money: sign, unsigned 128-bit coefficient and a
// base-10 exponent, at most 38 significant digits. Never goes through double.
// Values are kept normalised (no trailing zeros in the coefficient, exponent
// -128...127), so 0.20 is held as 2e-1. A result beyond that range throws
// std::overflow_error; digits below 1e-128 are rounded half-even away.
class Decimal {
public:
    enum class Rounding {
        HalfEven, // banker's rounding
        HalfAwayFromZero, // "plain" rounding: 0.5 -> 1, -0.5 -> -1
        TowardZero,
    };

    static constexpr int maxDigits = 38;

    Decimal() = default;
    Decimal(int value)
        : Decimal(static_cast<std::int64_t>(value))
    {
    }
    Decimal(std::int64_t value);

    // Parses "12", "-0.20", "1.995", "1e-3", "2.5E+2" (JSON number syntax). No
    // spaces, no "+" sign, no thousands separators. Returns nothing for anything
    // else or for values that cannot be held exactly: more than 38 significant
    // digits after trimming zeros, or outside the exponent range.
    static std::optional<Decimal> fromString(QStringView text);
    static std::optional<Decimal> fromString(QByteArrayView text); // ASCII, e.g. a JSON number's literal
    static std::optional<Decimal> fromString(const char* text) { return fromString(QByteArrayView(text)); }
    // units / 10^fractionDigits, exact.
    static Decimal fromMinorUnits(std::int64_t units, int fractionDigits);

    // Plain notation without exponent and without trailing fractional zeros:
    // "49", "0.2", "-1.995", "0". Reads back to the same value.
    QString toString() const;
    // Rounded half-even to `places` and always printed with that many places: "10.50".
    QString toFixed(int places) const;

    Decimal rounded(int places, Rounding mode = Rounding::HalfEven) const;

    bool isZero() const { return coefficient_ == 0; }
    bool isNegative() const { return negative_ && coefficient_ != 0; }
    bool isInteger() const;
    Decimal abs() const;

    // Exact value as an integer when it is one and fits.
    std::optional<std::int64_t> toInt64() const;
    // Only for charts and ratios, never for money.
    double toDouble() const;

    Decimal operator-() const;
    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    // Rounded half-even to 38 significant digits. Dividing by zero throws std::domain_error.
    Decimal operator/(const Decimal& other) const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }

    // Compares values: 0.20 == 0.2.
    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

    // Raw parts, for serialisers and tests.
    unsigned __int128 coefficient() const { return coefficient_; }
    int exponent() const { return exponent_; }
    bool signBit() const { return negative_; }

private:
    // Largest first: 32 bytes instead of 48, which long lists of amounts feel.
    unsigned __int128 coefficient_ = 0;
    int exponent_ = 0;
    bool negative_ = false;

    friend class DecimalMath;
};
