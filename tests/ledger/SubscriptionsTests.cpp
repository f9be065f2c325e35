/*
 * Checks how a recurring charge is turned into a monthly amount and how a collection of
 * subscriptions sums monthly recurring revenue per currency at a given instant, skipping excluded
 * and cancelled entries, along with the JSON form of both types. Monthly normalisation is driven
 * by a table of amount, interval, count and expected result.
 */
#include "LedgerTestSupport.h"

#include "ledger/Subscriptions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ledgertest;

TEST(RecurringSubscription, MonthlyNormalisesTheBillingInterval)
{
    // The cases imply a divisor per interval: 12 × count for year and day, 84 × count for week.
    // Examples: 120 a year gives 10, and 10 a week gives 3650 / 84. Once that product no longer
    // fits 64 bits, the result is absent.
    constexpr std::int64_t maxCount = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* amount;
        const char* interval;
        std::int64_t count;
        std::optional<Decimal> expected;
    } cases[] = {
        { "120", "year", 1, dec("10") },
        { "120", "YEAR", 2, dec("5") },
        { "30", "month", 3, dec("10") },
        { "10", "week", 1, Decimal(3650) / Decimal(84) },
        { "1", "day", 1, Decimal(365) / Decimal(12) },
        { "0", "month", 1, dec("0") },
        { "30", "month", 0, std::nullopt },
        { "30", "month", -1, std::nullopt },
        { "-1", "month", 1, std::nullopt },
        { "30", "quarter", 1, std::nullopt },
        { "30", "", 1, std::nullopt },
        // Counts whose divisor does not fit 64 bits give no amount instead of overflowing.
        { "120", "year", maxCount / 12 + 1, std::nullopt },
        { "120", "week", maxCount / 84 + 1, std::nullopt },
        { "120", "day", maxCount, std::nullopt },
        { "120", "year", maxCount / 12, Decimal(120) / Decimal(maxCount / 12 * 12) },
        { "1", "month", maxCount, Decimal(1) / Decimal(maxCount) },
    };
    // Intervals match case insensitively ("YEAR"). A zero or negative count, a negative amount, or
    // an unknown or empty interval gives no amount, while a zero amount gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " every " + std::to_string(c.count) + " " + c.interval);
        const std::optional<Decimal> got = RecurringSubscription::monthly(dec(c.amount),
                                                                          QString::fromLatin1(c.interval), c.count);
        EXPECT_EQ(got, c.expected) << (got ? got->toString().toStdString() : "absent");
    }
}

TEST(SubscriptionCollection, MrrPerCurrencyWithExclusions)
{
    const QDateTime now = utc(2026, 10, 1, 12);
    SubscriptionCollection c { "conn_1", "Acme", "Stripe", now, {} };
    c.subscriptions = {
        { "s1", "USD", dec("10"), std::nullopt, std::nullopt },
        { "s2", "EUR", dec("4.50"), std::nullopt, now.addSecs(1) },
        { "s3", "USD", dec("5"), std::nullopt, now }, // cancelled at this very moment
        { "s4", "EUR", std::nullopt, QStringLiteral("Trial"), std::nullopt },
        { "s5", "GBP", std::nullopt, QStringLiteral("Unsupported billing interval"), now.addDays(-1) },
        { "s6", "usd", dec("1"), std::nullopt, std::nullopt },
    };
    // Currencies come back sorted and distinct but case sensitive, and they include currencies
    // that have only excluded subscriptions (GBP).
    EXPECT_EQ(c.currencies(), (QStringList { "EUR", "GBP", "USD", "usd" }));
    // Only subscriptions with an amount count, and only while cancelAt is absent or strictly later
    // than the instant. At now, s3 drops out and USD is 10; one second earlier it still counts and
    // USD is 15. s2 counts at now but not at now + 1s. Lower-case "usd" never adds to "USD".
    EXPECT_EQ(c.mrr("USD", now), dec("10"));
    EXPECT_EQ(c.mrr("USD", now.addSecs(-1)), dec("15"));
    EXPECT_EQ(c.mrr("EUR", now), dec("4.5"));
    EXPECT_EQ(c.mrr("EUR", now.addSecs(1)), dec("0"));
    EXPECT_EQ(c.mrr("JPY", now), dec("0"));
    // Entries with an exclusion reason are counted here: s4 and s5.
    EXPECT_EQ(c.excludedCount(), 2);
}

TEST(SubscriptionCollection, JsonRoundTripAndRequiredKeys)
{
    SubscriptionCollection c { "conn_1", "Acme", "Stripe", utc(2026, 10, 1), {} };
    c.subscriptions = { { "s1", "EUR", Decimal(3650) / Decimal(84), std::nullopt, utc(2027, 1, 1) },
                        { "s2", "EUR", std::nullopt, QStringLiteral("Trial"), std::nullopt } };
    const SubscriptionCollection back = SubscriptionCollection::fromJson(JsonValue::parse(c.toJson().toJson()));
    EXPECT_EQ(back.serviceID, "conn_1");
    EXPECT_EQ(back.updatedAt, c.updatedAt);
    ASSERT_EQ(back.subscriptions.size(), 2u);
    // 3650 / 84 has a long decimal expansion, so this comparison fails if the JSON form loses
    // precision.
    EXPECT_EQ(back.subscriptions[0].monthlyAmount, c.subscriptions[0].monthlyAmount); // all 38 digits survive
    EXPECT_EQ(back.subscriptions[0].cancelAt, utc(2027, 1, 1));
    EXPECT_FALSE(back.subscriptions[1].monthlyAmount.has_value());
    EXPECT_EQ(back.subscriptions[1].exclusionReason, "Trial");

    // An excluded subscription writes neither monthlyAmount nor cancelAt.
    const JsonValue excluded = c.subscriptions[1].toJson();
    EXPECT_EQ(excluded.find(u"monthlyAmount"), nullptr);
    EXPECT_EQ(excluded.find(u"cancelAt"), nullptr);
    // updatedAt is required on a collection, and currency on a single subscription.
    EXPECT_THROW(SubscriptionCollection::fromJson(without(c.toJson(), u"updatedAt")), JsonError);
    EXPECT_THROW(RecurringSubscription::fromJson(without(excluded, u"currency")), JsonError);
}
