/*
 * Checks how CurrencyAmount turns integer minor units into decimal amounts, and decimals into
 * display labels. Fraction digits come from the currency code in either letter case. Labels are US
 * English, with the currency's symbol, grouping and half-even rounding. They drop the minus sign
 * on zero and show only the code and asterisks when the privacy flag is set. The last test changes
 * both the ICU and the Qt default locale to show that neither reaches the result.
 */
#include "LedgerTestSupport.h"

#include "ledger/CurrencyAmount.h"

#include <QLocale>

#include <unicode/uloc.h>

#include <gtest/gtest.h>

using namespace ledgertest;

TEST(CurrencyAmount, FractionDigitsFollowTheCurrency)
{
    // JPY has no minor unit and KWD has three, so the expected digits are not a fixed 2.
    const std::pair<const char*, int> cases[] = { { "USD", 2 }, { "EUR", 2 }, { "JPY", 0 },
                                                  { "KWD", 3 }, { "usd", 2 }, { "jpy", 0 } };
    for (const auto& [code, digits] : cases)
        EXPECT_EQ(CurrencyAmount::fractionDigits(QString::fromLatin1(code)), digits) << code;
}

TEST(CurrencyAmount, MajorDividesByTheMinorUnit)
{
    const struct {
        std::int64_t minor;
        const char* currency;
        const char* expected;
    } cases[] = {
        { 1350, "USD", "13.50" }, { 1350, "JPY", "1350" }, { 1350, "KWD", "1.350" }, { 1350, "kwd", "1.350" },
        { -500, "EUR", "-5" },    { 0, "EUR", "0" },       { 1, "EUR", "0.01" },
    };
    for (const auto& c : cases) {
        const Decimal amount = CurrencyAmount::major(c.minor, QString::fromLatin1(c.currency));
        EXPECT_EQ(amount, dec(c.expected))
            << c.minor << " " << c.currency << " gave " << amount.toString().toStdString();
    }
}

TEST(CurrencyAmount, LabelsInUsEnglishWithPrivacyMask)
{
    const struct {
        const char* amount;
        const char* currency;
        bool privacy;
        QString expected;
    } cases[] = {
        { "49", "EUR", false, QStringLiteral("\u20AC49.00") },
        { "1234567.89", "USD", false, QStringLiteral("$1,234,567.89") },
        { "1234567.89", "USD", true, QStringLiteral("USD **.**") },
        { "49", "EUR", true, QStringLiteral("EUR **.**") },
        { "1350", "JPY", false, QStringLiteral("\u00A51,350") },
        { "1.35", "KWD", false, QStringLiteral("KWD\u00A01.350") },
        { "-5", "EUR", false, QStringLiteral("-\u20AC5.00") },
        { "12.345", "usd", false, QStringLiteral("$12.34") }, // half-even, lower-case code
        // Zero, and amounts that round to zero, never carry a minus sign.
        { "-0", "EUR", false, QStringLiteral("\u20AC0.00") },
        { "-0.001", "EUR", false, QStringLiteral("\u20AC0.00") },
        { "-0.4", "JPY", false, QStringLiteral("\u00A50") },
    };
    // For example 12.345 at two digits rounds half-even to 12.34, because the kept digit, 4, is
    // already even.
    for (const auto& c : cases) {
        EXPECT_EQ(CurrencyAmount::label(dec(c.amount), QString::fromLatin1(c.currency), c.privacy), c.expected)
            << c.amount << " " << c.currency;
    }
    // A refund label built from a negated zero tax.
    EXPECT_EQ(CurrencyAmount::label(-Decimal(0), "EUR", false), QStringLiteral("\u20AC0.00"));
}

TEST(CurrencyAmount, LabelIgnoresTheUsersLocale)
{
    const char* saved = uloc_getDefault();
    const std::string restore = saved ? saved : "en_US";
    UErrorCode status = U_ZERO_ERROR;
    // German formatting would group with periods and use a decimal comma, so the expected 1,234.50
    // shows the defaults are ignored.
    uloc_setDefault("de_DE", &status);
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    EXPECT_EQ(CurrencyAmount::label(dec("1234.5"), "EUR", false), QStringLiteral("\u20AC1,234.50"));
    EXPECT_EQ(CurrencyAmount::major(1234, "EUR"), dec("12.34"));

    // A failing EXPECT does not return early, so these restores run even when a check above fails.
    QLocale::setDefault(savedQt);
    uloc_setDefault(restore.c_str(), &status);
}
