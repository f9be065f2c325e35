/*
 * Tests an exact decimal number type across its whole surface. It covers parsing JSON-style number
 * text into a canonical form and back, comparison by value, and exact arithmetic that rounds
 * half-even once a result needs more than 38 significant digits. It also covers division to 38
 * digits, rounding to a number of places in three modes, the edges of the exponent range, and
 * conversions to fixed text, minor units, 64-bit integers and double. Two local helpers turn
 * literal text into a Decimal and a Decimal into std::string, so gtest can compare and print both
 * sides. The last test replays a table of operations with their expected results.
 */
#include "core/Decimal.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Throws std::invalid_argument instead of handing back an empty optional, so a mistyped literal in
// a test stops that test loudly rather than dereferencing nothing.
Decimal dec(const char* text)
{
    auto d = Decimal::fromString(text);
    if (!d)
        throw std::invalid_argument(text);
    return *d;
}

// Converts to std::string so EXPECT_EQ can compare against plain string literals and show both
// values when they differ.
std::string str(const Decimal& d)
{
    return d.toString().toStdString();
}

} // namespace

// Canonical text drops trailing fractional zeros, never puts a minus on zero and writes exponents
// out in full: "2.5E+2" becomes 250 and "1e-3" becomes 0.001.
TEST(Decimal, ParsesAndPrintsCanonically)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { "0", "0" },
        { "-0", "0" },
        { "0.000", "0" },
        { "-0.0e5", "0" },
        { "12", "12" },
        { "0.20", "0.2" },
        { "-0.20", "-0.2" },
        { "1.995", "1.995" },
        { "1e-3", "0.001" },
        { "2.5E+2", "250" },
        { "2.5e2", "250" },
        { "100", "100" },
        { "1e3", "1000" },
        { "120.00", "120" },
        { "0.0001", "0.0001" },
        { "-123456789.987654321", "-123456789.987654321" },
        { "12345678901234567890123456789012345678", "12345678901234567890123456789012345678" },
        { "0.12345678901234567890123456789012345678", "0.12345678901234567890123456789012345678" },
        { "1.000000000000000000000000000000000000000000000000", "1" }, // trailing zeros do not count
        { "1e100",
          "10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto d = Decimal::fromString(c.in);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(str(*d), c.out);
        // Reading the printed text back must give an equal value, so toString never produces text
        // that fromString would refuse.
        EXPECT_EQ(Decimal::fromString(d->toString()), d) << "reads back";
    }
}

// The accepted grammar is JSON's: no leading plus, no leading zero before other digits, digits on
// both sides of a dot, digits after e, no spaces and only ASCII digits. Values that cannot be held
// exactly are refused too, such as 39 significant digits or an exponent of 200 either way.
TEST(Decimal, RejectsWhatIsNotAJsonNumberOrNotExact)
{
    for (const char* bad : { "",
                             "-",
                             "+1",
                             " 1",
                             "1 ",
                             "1.",
                             ".5",
                             "01",
                             "1e",
                             "1e+",
                             "0x10",
                             "1,5",
                             "NaN",
                             "inf",
                             "1.2.3",
                             "--1",
                             "1e5.5",
                             "١٢",
                             "123456789012345678901234567890123456789", // 39 significant digits
                             "1.00000000000000000000000000000000000001",
                             "1e-200",
                             "1e200" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Decimal::fromString(bad).has_value());
    }
}

// Equality ignores scale and text: 0.20 equals 0.2 and 1e2 equals 100. Negating zero gives a zero
// that is not negative and prints as "0".
TEST(Decimal, ComparesByValue)
{
    EXPECT_EQ(dec("0.20"), dec("0.2"));
    EXPECT_EQ(dec("1e2"), Decimal(100));
    EXPECT_EQ(dec("-0"), Decimal(0));
    EXPECT_LT(dec("-1"), dec("-0.5"));
    EXPECT_LT(dec("-0.5"), Decimal(0));
    EXPECT_LT(dec("0.999"), Decimal(1));
    EXPECT_GT(dec("10"), dec("9.99999"));
    EXPECT_GT(dec("0.1"), dec("0.09"));
    EXPECT_LT(dec("-10"), dec("-9.99999"));
    EXPECT_FALSE(Decimal(0).isNegative());
    EXPECT_FALSE((-Decimal(0)).isNegative());
    EXPECT_EQ(str(-Decimal(0)), "0");
}

// No binary rounding creeps in: 0.1 + 0.2 is exactly 0.3, and 10.50 × 0.19 keeps all three
// decimals as 1.995.
TEST(Decimal, ArithmeticIsExact)
{
    EXPECT_EQ(str(dec("10.50") * dec("0.19")), "1.995");
    EXPECT_EQ(str(dec("0.1") + dec("0.2")), "0.3");
    EXPECT_EQ(str(dec("10.50") * Decimal(2) + Decimal(3)), "24");
    EXPECT_EQ(str(dec("120") - dec("20")), "100");
    EXPECT_EQ(str(dec("1.5") - dec("2.75")), "-1.25");
    EXPECT_EQ(str(dec("-1.5") * dec("-2")), "3");
    EXPECT_EQ(str(dec("-1.5") * dec("2")), "-3");
    EXPECT_EQ(str(dec("5") - dec("5")), "0");
    EXPECT_EQ(str(Decimal(1) / Decimal(4)), "0.25");
    EXPECT_EQ(str(Decimal(49) / Decimal(7)), "7");
    EXPECT_EQ(str(dec("-7.5") / dec("2.5")), "-3");

    // 38 digits on both sides, far-apart exponents.
    const Decimal big = dec("99999999999999999999999999999999999999");
    EXPECT_EQ(str(big - dec("99999999999999999999999999999999999998")), "1");
    // The sum needs 21 digits before the point and 17 after, 38 significant digits in all, so it
    // still fits without rounding.
    EXPECT_EQ(str(dec("1e20") + dec("1e-17")), "100000000000000000000.00000000000000001");
    EXPECT_EQ(str(dec("0.5") + dec("-0.5")), "0");

    // A default-constructed Decimal is zero; a thousand additions of 0.01 land exactly on 10.
    Decimal sum;
    for (int i = 0; i < 1000; ++i)
        sum += dec("0.01");
    EXPECT_EQ(str(sum), "10");
}

TEST(Decimal, RoundsResultsBeyond38DigitsHalfEven)
{
    const Decimal big = dec("99999999999999999999999999999999999999");
    // 10^38 - 1 + 1 = 10^38, exactly representable.
    EXPECT_EQ(str(big + Decimal(1)), "100000000000000000000000000000000000000");
    // 10^38 - 1 + 0.5 needs 39 digits: the tie goes to the even neighbour 10^38.
    EXPECT_EQ(str(big + dec("0.5")), "100000000000000000000000000000000000000");
    // 1 + 1e-40: rounds back to 1.
    EXPECT_EQ(str(Decimal(1) + dec("1e-40")), "1");
    // Tie at the 38th digit: ...5 rounds to even.
    EXPECT_EQ(str(dec("1234567890123456789012345678901234567") * Decimal(10) + dec("0.5")),
              "12345678901234567890123456789012345670");
    EXPECT_EQ(str(dec("1234567890123456789012345678901234567") * Decimal(10) + dec("1.5")),
              "12345678901234567890123456789012345672");
    // A 38x38-digit product keeps its leading 38 digits.
    EXPECT_EQ(str(big * big), "9999999999999999999999999999999999999800000000000000000000000000000000000000");
    EXPECT_EQ(str(dec("1.1111111111111111111111111111111111111") * dec("1.1111111111111111111111111111111111111")),
              "1.2345679012345679012345679012345679012");
}

// Quotients stop at 38 significant digits and round the last one half-even: 2/3 ends in ...667.
// 1e-10/7 keeps 38 significant digits after its ten leading zeros and ends in 4, because the next
// digit is 2.
TEST(Decimal, DividesTo38Digits)
{
    EXPECT_EQ(str(Decimal(1) / Decimal(3)), "0.33333333333333333333333333333333333333");
    EXPECT_EQ(str(Decimal(2) / Decimal(3)), "0.66666666666666666666666666666666666667");
    EXPECT_EQ(str(Decimal(-2) / Decimal(3)), "-0.66666666666666666666666666666666666667");
    EXPECT_EQ(str(Decimal(100) / Decimal(3)), "33.333333333333333333333333333333333333");
    EXPECT_EQ(str(dec("1e-10") / Decimal(7)), "0.000000000014285714285714285714285714285714285714");
    EXPECT_EQ(str(Decimal(0) / Decimal(7)), "0");
    // Dividing by zero throws std::domain_error whatever the divisor's scale, so 0.00 counts as
    // zero as well.
    EXPECT_THROW(Decimal(1) / Decimal(0), std::domain_error);
    EXPECT_THROW(Decimal(0) / dec("0.00"), std::domain_error);
}

// Each row rounds one value three ways. A negative place count rounds to the left of the point:
// 1250 to -2 places gives 1200 half-even but 1300 half away from zero.
TEST(Decimal, RoundingTable)
{
    using R = Decimal::Rounding;
    const struct {
        const char* value;
        int places;
        const char* halfEven;
        const char* halfAway;
        const char* towardZero;
    } cases[] = {
        { "2.5", 0, "2", "3", "2" },
        { "3.5", 0, "4", "4", "3" },
        { "-2.5", 0, "-2", "-3", "-2" },
        { "-3.5", 0, "-4", "-4", "-3" },
        { "0.125", 2, "0.12", "0.13", "0.12" },
        { "0.135", 2, "0.14", "0.14", "0.13" },
        { "-0.125", 2, "-0.12", "-0.13", "-0.12" },
        { "1.995", 2, "2", "2", "1.99" },
        { "0.1251", 2, "0.13", "0.13", "0.12" },
        { "0.4", 0, "0", "0", "0" },
        { "-0.4", 0, "0", "0", "0" },
        { "0.5", 0, "0", "1", "0" },
        { "-0.5", 0, "0", "-1", "0" },
        { "0.006", 1, "0", "0", "0" },
        { "9.99", 1, "10", "10", "9.9" },
        { "12.3", 2, "12.3", "12.3", "12.3" },
        { "1250", -2, "1200", "1300", "1200" },
        { "99999999999999999999999999999999999999", -1, "100000000000000000000000000000000000000",
          "100000000000000000000000000000000000000", "99999999999999999999999999999999999990" },
    };
    // In the last row, 38 nines rounded to tens carry into 10^38, which has 39 digits but one
    // significant digit, so it stays exact. Toward zero instead keeps 37 nines and a final zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " to " + std::to_string(c.places));
        EXPECT_EQ(str(dec(c.value).rounded(c.places, R::HalfEven)), c.halfEven);
        EXPECT_EQ(str(dec(c.value).rounded(c.places, R::HalfAwayFromZero)), c.halfAway);
        EXPECT_EQ(str(dec(c.value).rounded(c.places, R::TowardZero)), c.towardZero);
    }
    EXPECT_EQ(str(dec("2.5").rounded(0)), "2") << "half-even by default";
}

TEST(Decimal, ExponentRangeEdges)
{
    const Decimal tiny = dec("1e-128");
    // Dividing 1e-128 by 4 needs a place below 1e-128, so it rounds to zero. Multiplying 1e-128 by
    // 0.6 gives 6e-129, which rounds back up to 1e-128.
    EXPECT_EQ(str(tiny / Decimal(4)), "0") << "below the smallest place rounds away";
    EXPECT_EQ(str(tiny * dec("0.6")), str(tiny));
    const Decimal huge = dec("1e127");
    EXPECT_EQ(str(huge * Decimal(10)), str(huge) + "0") << "a coefficient with room takes the extra zero";
    // Thirty-eight nines at exponent 127 leave no room for another zero, so multiplying by 10
    // throws std::overflow_error rather than rounding.
    EXPECT_THROW(dec("99999999999999999999999999999999999999e127") * Decimal(10), std::overflow_error);
    EXPECT_EQ(Decimal::fromString("12.5e1")->toString(), "125");
    // fromString accepts a byte view and a QString as well as a C string, and all of them parse to
    // the same value.
    EXPECT_EQ(Decimal::fromString(QByteArrayView("0.20")), dec("0.2"));
    EXPECT_EQ(Decimal::fromString(QStringLiteral("-7.25")), dec("-7.25"));
}

// toFixed rounds half-even and then pads with zeros. 1.005 gives 1.00 because the tie goes to the
// even 0, while 1.015 gives 1.02. -0.001 rounds to zero and prints without a sign.
TEST(Decimal, ToFixed)
{
    EXPECT_EQ(dec("10.5").toFixed(2), "10.50");
    EXPECT_EQ(Decimal(49).toFixed(2), "49.00");
    EXPECT_EQ(dec("1.005").toFixed(2), "1.00");
    EXPECT_EQ(dec("1.015").toFixed(2), "1.02");
    EXPECT_EQ(dec("-0.001").toFixed(2), "0.00");
    EXPECT_EQ(dec("2.5").toFixed(0), "2");
    EXPECT_EQ(dec("0.05").toFixed(3), "0.050");
}

// fromMinorUnits divides by ten to the power of the places: 1350 with 2 places is 13.50, printed
// canonically as 13.5. INT64_MIN converts without overflowing.
TEST(Decimal, MinorUnits)
{
    EXPECT_EQ(str(Decimal::fromMinorUnits(1350, 2)), "13.5");
    EXPECT_EQ(str(Decimal::fromMinorUnits(1350, 0)), "1350");
    EXPECT_EQ(str(Decimal::fromMinorUnits(1350, 3)), "1.35");
    EXPECT_EQ(str(Decimal::fromMinorUnits(-500, 2)), "-5");
    EXPECT_EQ(str(Decimal::fromMinorUnits(INT64_MIN, 2)), "-92233720368547758.08");
    EXPECT_EQ(str(Decimal::fromMinorUnits(0, 2)), "0");
}

// toInt64 yields a value only for whole numbers inside the 64-bit range. 1.5 is refused for its
// fraction, and 2^63 and 1e19 for their size, while 2.0 and 1e3 count as whole.
TEST(Decimal, IntegerAndDoubleConversions)
{
    EXPECT_EQ(Decimal(INT64_MIN).toInt64(), INT64_MIN);
    EXPECT_EQ(Decimal(INT64_MAX).toInt64(), INT64_MAX);
    EXPECT_EQ(str(Decimal(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(dec("2.0").toInt64(), 2);
    EXPECT_EQ(dec("1e3").toInt64(), 1000);
    EXPECT_EQ(dec("-1e18").toInt64(), -1000000000000000000LL);
    EXPECT_FALSE(dec("1.5").toInt64().has_value());
    EXPECT_FALSE(dec("9223372036854775808").toInt64().has_value());
    EXPECT_FALSE(dec("1e19").toInt64().has_value());
    EXPECT_TRUE(dec("120.00").isInteger());
    EXPECT_FALSE(dec("0.1").isInteger());

    // Each conversion must equal the C++ literal, the nearest double to the decimal text.
    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ(dec("-1.995").toDouble(), -1.995);
    EXPECT_EQ(dec("1e100").toDouble(), 1e100);
    EXPECT_EQ(Decimal(0).toDouble(), 0.0);
    EXPECT_EQ(str(dec("-3.5").abs()), "3.5");
}

namespace {
#include "ArithmeticCases.inc"
} // namespace

TEST(Decimal, MatchesAnIndependentImplementation)
{
    for (const ArithmeticCase& c : arithmeticCases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + c.b);
        const Decimal a = dec(c.a);
        const Decimal b = dec(c.b);
        // Any operator character other than +, - or * is treated as division.
        const Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : a / b;
        EXPECT_EQ(str(r), c.result);
        // Every operand in the table must already be in canonical form, since the parsed value has
        // to print back the same text.
        EXPECT_EQ(str(a), c.a) << "canonical text";
    }
}
