// Dodo Payments wire records, timestamps, key conversion, id encoding and the
// MRR row of a subscription. No network.

#include "DodoTestSupport.h"

#include "ledger/Subscriptions.h"
#include "ledger/SummaryFigures.h"

using namespace dodo_test;

namespace {

// Serializes the value to JSON text and parses it back before decoding, so each record goes
// through the same text path a server reply takes. It returns only the record held by the
// DodoReply wrapper. Any shape mismatch surfaces as a JsonError, as the failing cases below
// expect.
template <typename Record>
Record decode(const JsonValue& value)
{
    return DodoReply<Record>::fromJson(JsonValue::parse(value.toJson())).record;
}

// Dereferences the result of Decimal::fromString without checking it, so it is only for literal
// texts that are known to parse, such as "10" or "12.50".
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

} // namespace

TEST(DodoRecords, PaymentsDecodeFromTheServicesShape)
{
    // The payment helper fills in the customer, billing, status and brand that the checks below
    // read. Only the id, creation text, total and tax come from the arguments.
    const DodoPayment full = decode<DodoPayment>(
        payment(QStringLiteral("pay_1"), QStringLiteral("2024-05-01T10:00:00Z"), 6000, JsonValue(std::int64_t(500))));
    EXPECT_EQ(full.paymentId, u"pay_1");
    EXPECT_EQ(full.totalAmount, 6000);
    EXPECT_EQ(full.tax, std::optional<std::int64_t>(500));
    EXPECT_EQ(full.customer.email, u"ada@example.com");
    EXPECT_EQ(full.customer.customerId, std::optional<QString>(QStringLiteral("cus_ada")));
    ASSERT_TRUE(full.billing);
    EXPECT_EQ(full.billing->country, u"SK");
    EXPECT_EQ(full.status, std::optional<QString>(QStringLiteral("succeeded")));
    EXPECT_EQ(full.brandId, std::optional<QString>(QStringLiteral("bra_main")));

    // A list item: tax null, no billing; a payment without status still decodes.
    const DodoPayment listed = decode<DodoPayment>(without(
        with(listedPayment(QStringLiteral("pay_2"), QStringLiteral("x"), 1), { { "tax", nullptr } }), { "status" }));
    // A JSON null for an optional key decodes to an empty optional, the same as an absent key.
    EXPECT_FALSE(listed.tax);
    EXPECT_FALSE(listed.billing);
    EXPECT_FALSE(listed.status);

    // Camel-case keys match too: conversion leaves a key without underscores alone.
    const JsonValue camel = JsonObjectWriter()
                                .set(QStringLiteral("paymentId"), "pay_3")
                                .set(QStringLiteral("createdAt"), "2024-05-01T10:00:00Z")
                                .set(QStringLiteral("currency"), "USD")
                                .set(QStringLiteral("totalAmount"), 10)
                                .set(QStringLiteral("customer"),
                                     JsonObjectWriter().set(QStringLiteral("email"), "").take())
                                .take();
    // Only the presence of the customer's email is required: an empty string is accepted.
    EXPECT_EQ(decode<DodoPayment>(camel).paymentId, u"pay_3");

    // Each entry breaks one required rule: a missing customer, a customer without an email, a
    // total given as a string, a fractional total, a null payment id, and billing without a
    // country. A null in a required key counts as missing.
    const JsonValue bad[] = {
        without(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { "customer" }),
        with(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { { "customer", JsonValue::object() } }),
        with(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { { "total_amount", "100" } }),
        with(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { { "total_amount", JsonValue(1.5) } }),
        with(listedPayment(QStringLiteral("p"), QStringLiteral("x"), 1), { { "payment_id", nullptr } }),
        with(payment(QStringLiteral("p"), QStringLiteral("x"), 1), { { "billing", JsonValue::object() } }),
    };
    // Streaming the JSON after EXPECT_THROW prints the offending case when it does not throw.
    for (const JsonValue& value : bad)
        EXPECT_THROW(decode<DodoPayment>(value), JsonError) << value.toJson().constData();
}

// The byte decoder (fromBytes) and the tree decoder (fromJson on a parsed value) must produce the
// same records field by field, and the same error texts on the same bad pages.
TEST(DodoRecords, PagesReadFromBytesMatchTheTree)
{
    using Page = DodoReply<DodoPaged<DodoPayment>>;
    const JsonValue listed = listedPayment(QStringLiteral("pay_1"), QStringLiteral("2024-05-01T10:00:00Z"), 4900);
    const JsonValue full = payment(QStringLiteral("pay_2"), QStringLiteral("2024-05-01T11:00:00Z"), 6000,
                                   JsonValue(std::int64_t(500)));
    // The third item carries both payment_id and PAYMENT_ID, which convert to the same camel key.
    // Both decoders are expected to yield pay_3 for it.
    const QByteArray good = items({ listed, full, with(listed, { { "tax", nullptr }, { "PAYMENT_ID", "pay_3" } }) });
    const DodoPaged<DodoPayment> tree = Page::fromJson(JsonValue::parse(good)).record;
    const DodoPaged<DodoPayment> bytes = Page::fromBytes(good).record;
    ASSERT_EQ(bytes.items.size(), 3u);
    ASSERT_EQ(tree.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DodoPayment& a = bytes.items[i];
        const DodoPayment& b = tree.items[i];
        EXPECT_EQ(a.paymentId, b.paymentId);
        EXPECT_EQ(a.createdAt, b.createdAt);
        EXPECT_EQ(a.currency, b.currency);
        EXPECT_EQ(a.totalAmount, b.totalAmount);
        EXPECT_EQ(a.tax, b.tax);
        EXPECT_EQ(a.customer.email, b.customer.email);
        EXPECT_EQ(a.customer.customerId, b.customer.customerId);
        EXPECT_EQ(a.billing.has_value(), b.billing.has_value());
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.brandId, b.brandId);
    }
    EXPECT_EQ(bytes.items[2].paymentId, u"pay_3");
    EXPECT_EQ(bytes.items[1].billing->country, u"SK");

    // The expected texts name the converted key, for example "totalAmount" for total_amount. A
    // nested object's key is named without its parent.
    const struct {
        JsonValue payment;
        const char* message;
    } bad[] = {
        { without(listed, { "customer" }), R"(The key "customer" is missing.)" },
        { with(listed, { { "customer", JsonValue::object() } }), R"(The key "email" is missing.)" },
        { with(listed, { { "total_amount", "100" } }),
          R"(The key "totalAmount" holds a string where a number is expected.)" },
        { with(listed, { { "payment_id", nullptr } }), R"(The key "paymentId" is missing.)" },
        { with(listed, { { "billing", JsonValue::object() } }), R"(The key "country" is missing.)" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.message);
        // Each bad payment follows a good one, so the failure has to be found inside the list
        // rather than at its first item.
        const QByteArray page = items({ listed, c.payment });
        EXPECT_EQ(testsupport::jsonFailure([&] { Page::fromJson(JsonValue::parse(page)); }),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(testsupport::jsonFailure([&] { Page::fromBytes(page); }), QString::fromUtf8(c.message));
    }
    // An "items" value that is an object instead of an array is rejected by the byte decoder too.
    EXPECT_THROW(Page::fromBytes(R"({"items":{}})"), JsonError);
}

TEST(DodoRecords, RefundsLinesAndSubscriptionsDecodeAllOrNothing)
{
    // Null amount and currency decode as empty optionals, while the brand comes from the refund
    // helper's default.
    const DodoRefund bare = decode<DodoRefund>(refund(QStringLiteral("ref_1"), QStringLiteral("pay_1"),
                                                      QStringLiteral("2024-05-01T10:00:00Z"), nullptr, nullptr, true));
    EXPECT_EQ(bare.refundId, u"ref_1");
    EXPECT_EQ(bare.paymentId, u"pay_1");
    EXPECT_EQ(bare.brandId, u"bra_main");
    EXPECT_FALSE(bare.amount);
    EXPECT_FALSE(bare.currency);
    EXPECT_TRUE(bare.isPartial);
    // Unlike a payment's, a refund's brand is required.
    EXPECT_THROW(decode<DodoRefund>(
                     without(refund(QStringLiteral("r"), QStringLiteral("p"), QStringLiteral("x"), 1), { "brand_id" })),
                 JsonError);

    // A line item with null name and description decodes with both empty. A line item missing its
    // tax key throws.
    const DodoLines named = decode<DodoLines>(lines("EUR",
                                                    { lineItem(QStringLiteral("li_1"), nullptr, nullptr, 100, 20),
                                                      lineItem(QStringLiteral("li_2"), "A", "B", 5, 1) }));
    ASSERT_EQ(named.items.size(), 2u);
    EXPECT_FALSE(named.items[0].name);
    EXPECT_FALSE(named.items[0].description);
    EXPECT_EQ(named.items[1].name, std::optional<QString>(QStringLiteral("A")));
    EXPECT_THROW(
        decode<DodoLines>(lines("EUR", { without(lineItem(QStringLiteral("li"), "A", nullptr, 1, 1), { "tax" }) })),
        JsonError);

    // The helper's next billing date is fixed; the amount, interval, count and id come from the
    // arguments.
    const DodoSubscription sub = decode<DodoSubscription>(subscription(QStringLiteral("sub_1"), 1000, "Year", 2));
    EXPECT_EQ(sub.subscriptionId, u"sub_1");
    EXPECT_EQ(sub.recurringPreTaxAmount, 1000);
    EXPECT_EQ(sub.paymentFrequencyInterval, u"Year");
    EXPECT_EQ(sub.paymentFrequencyCount, 2);
    EXPECT_EQ(sub.nextBillingDate, u"2025-07-01T00:00:00Z");
    // Each of these keys is required on a subscription, so dropping any one of them makes the
    // decode throw.
    for (const char* key : { "next_billing_date", "trial_period_days", "on_demand", "tax_inclusive", "status" })
        EXPECT_THROW(decode<DodoSubscription>(without(subscription(QStringLiteral("s"), 1), { key })), JsonError)
            << key;

    // One bad record loses the whole page.
    const JsonValue page = JsonValue::parse(items(
        { refund(QStringLiteral("r1"), QStringLiteral("p"), QStringLiteral("x"), 1),
          without(refund(QStringLiteral("r2"), QStringLiteral("p"), QStringLiteral("x"), 1), { "is_partial" }) }));
    // Pages decode all or nothing: the second refund lacks is_partial, so the whole page throws,
    // not just that item. An object with no items key throws as well.
    EXPECT_THROW(DodoReply<DodoPaged<DodoRefund>>::fromJson(page), JsonError);
    EXPECT_THROW(DodoReply<DodoPaged<DodoRefund>>::fromJson(JsonValue::object()), JsonError);
}

// Only full date-times with a zone are accepted. Fractions are cut to milliseconds, not rounded
// (".123456" gives 123 ms; ".5" gives 500 ms), and offsets are folded into UTC ("12:00+02:00" is
// 10:00Z). Rejected forms include a missing time or zone, a space or lowercase separator, an
// impossible month, day, hour, second or offset, an empty fraction, an offset without a colon or
// followed by Z, year 0000, and the empty string.
TEST(DodoRecords, TimestampsAreInternetDateTimesWithOrWithoutFraction)
{
    const QDateTime tenOClock(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const struct {
        const char* text;
        std::optional<QDateTime> moment;
    } cases[] = {
        { "2024-05-01T10:00:00Z", tenOClock },
        { "2024-05-01T10:00:00.123Z", tenOClock.addMSecs(123) },
        { "2024-05-01T10:00:00.5Z", tenOClock.addMSecs(500) },
        { "2024-05-01T10:00:00.123456Z", tenOClock.addMSecs(123) },
        { "2024-05-01T12:00:00+02:00", tenOClock },
        { "2024-05-01T05:30:00.000-04:30", tenOClock },
        { "2024-05-01", std::nullopt },
        { "2024-05-01T10:00:00", std::nullopt },
        { "2024-05-01 10:00:00Z", std::nullopt },
        { "2024-13-01T10:00:00Z", std::nullopt },
        { "2024-02-30T10:00:00Z", std::nullopt },
        { "2024-05-01T24:00:00Z", std::nullopt },
        { "2024-05-01T10:00:00.Z", std::nullopt },
        { "2024-05-01T10:00:00+24:00", std::nullopt },
        { "2024-05-01T10:00:00+02:60", std::nullopt },
        { "2024-05-01T10:00:00+0200", std::nullopt },
        { "2024-05-01T10:00:00+02:00Z", std::nullopt },
        { "2024-05-01T10:00:00z", std::nullopt },
        { "2024-05-01t10:00:00Z", std::nullopt },
        { "0000-05-01T10:00:00Z", std::nullopt },
        { "2024-05-01T10:00:60Z", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(internetDate(QString::fromLatin1(c.text)), c.moment) << c.text;
    // Digits are ASCII digits only.
    EXPECT_EQ(internetDate(QStringLiteral("2024-05-01T1\u0660:00:00Z")), std::nullopt);
}

// Traced from the cases: an underscore between two words is dropped and the next letter is
// upper-cased ("is_partial" becomes "isPartial"). A key with no underscore is left alone. An
// all-uppercase key is lowered first ("PAYMENT_ID" becomes "paymentId"). Leading and trailing
// underscores stay ("_private_key_" becomes "_privateKey_"). A run of underscores between letters
// collapses ("a__b" becomes "aB"). A key made only of underscores is unchanged.
TEST(DodoRecords, KeysConvertLikeASnakeCaseDecoder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "payment_id", "paymentId" },
        { "recurring_pre_tax_amount", "recurringPreTaxAmount" },
        { "is_partial", "isPartial" },
        { "paymentId", "paymentId" },
        { "PAYMENT_ID", "paymentId" },
        { "_private_key_", "_privateKey_" },
        { "a__b", "aB" },
        { "items", "items" },
        { "___", "___" },
    };
    for (const auto& [snake, camel] : cases)
        EXPECT_EQ(dodoCamelKey(QString::fromLatin1(snake)), QString::fromLatin1(camel)) << snake;
}

// codePointLess is a strict, code-point-wise ordering of creation texts. Equal texts are not less,
// so a stable sort keeps ties in listed order, and a proper prefix sorts first ("2024" before
// "2024-").
TEST(DodoRecords, CreationTextsSortByCodePointsAndKeepTies)
{
    // "." precedes "Z": the later moment sorts first, as the text says.
    EXPECT_TRUE(SummaryFigures::codePointLess(QStringLiteral("2024-05-01T10:00:00.500Z"),
                                              QStringLiteral("2024-05-01T10:00:00Z")));
    EXPECT_FALSE(
        SummaryFigures::codePointLess(QStringLiteral("2024-05-01T10:00:00Z"), QStringLiteral("2024-05-01T10:00:00Z")));
    EXPECT_TRUE(SummaryFigures::codePointLess(QStringLiteral("2024"), QStringLiteral("2024-")));
    // U+FFFD sorts before U+1F600, although its UTF-16 unit is larger.
    EXPECT_TRUE(SummaryFigures::codePointLess(QStringLiteral("\uFFFD"), QStringLiteral("\U0001F600")));
    EXPECT_FALSE(SummaryFigures::codePointLess(QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD")));
}

// From the cases: ASCII letters and digits stay as they are. Every other ASCII character,
// including "_", "-" and ".", becomes %XX with uppercase hex. Non-ASCII letters, combining marks
// and digits stay as they are. Other non-ASCII characters become their UTF-8 bytes, so "€" gives
// %E2%82%AC and an emoji gives four bytes. An empty id stays empty, and ".." can no longer act as
// a dot segment.
TEST(DodoRecords, PaymentIdsBecomeOneEncodedPathSegment)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("pay_1"), QStringLiteral("pay%5F1") },
        { QStringLiteral("pay_AB-1"), QStringLiteral("pay%5FAB%2D1") },
        { QStringLiteral("a.b/c?d#e f"), QStringLiteral("a%2Eb%2Fc%3Fd%23e%20f") },
        { QStringLiteral(".."), QStringLiteral("%2E%2E") },
        { QStringLiteral("Zahlung\u00E9\u0301\u0663"),
          QStringLiteral("Zahlung\u00E9\u0301\u0663") }, // letter, mark, Arabic-Indic digit
        { QStringLiteral("x\u20ACy"), QStringLiteral("x%E2%82%ACy") },
        { QStringLiteral("\U0001F600"), QStringLiteral("%F0%9F%98%80") },
        { QString(), QString() },
    };
    for (const auto& [id, encoded] : cases)
        EXPECT_EQ(DodoPayments::encodedID(id), encoded) << id.toStdString();
}

// The monthly amount is the recurring pre-tax amount in minor units, divided by 100 and scaled to
// one month. Year divides by 12. Month count 3 divides by 3. A week is taken as 7 days of a
// 365/12-day month, so 700 gives 7 × 365 / 84. Interval names match in any case. A row that is not
// counted carries a reason instead of an amount.
TEST(DodoMRR, RowsCountTheirMonthlyAmountOrSayWhyNot)
{
    const QDateTime now(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC);
    auto sub = [](std::int64_t amount, const char* interval, std::int64_t count) {
        return decode<DodoSubscription>(subscription(QStringLiteral("sub"), amount, interval, count));
    };
    struct Case {
        const char* name;
        DodoSubscription subscription;
        std::optional<Decimal> monthly;
        std::optional<QString> reason;
    };
    // On-demand and tax-inclusive are both set here; the on-demand reason is expected, so that
    // check comes first.
    DodoSubscription both = sub(1000, "Month", 1);
    both.onDemand = true;
    both.taxInclusive = true;
    DodoSubscription inclusive = sub(1000, "Month", 1);
    inclusive.taxInclusive = true;
    DodoSubscription trial = sub(1000, "Month", 1);
    trial.createdAt = QStringLiteral("2025-06-12T12:00:00Z"); // 3 days ago
    trial.trialPeriodDays = 7;
    DodoSubscription trialOver = trial;
    // Created 7 days before now with a 7-day trial, so the trial ends exactly at now. That moment
    // already counts as paid: the end is exclusive.
    trialOver.createdAt = QStringLiteral("2025-06-08T12:00:00Z"); // ends exactly now
    DodoSubscription noDate = trial;
    // An unreadable creation date cannot place a trial, so the subscription is counted as if it
    // had none.
    noDate.createdAt = QStringLiteral("recently");
    DodoSubscription today = sub(1000, "Month", 1);
    today.createdAt = QStringLiteral("2025-06-15T11:00:00Z");
    today.trialPeriodDays = 0;
    DodoSubscription negative = sub(-100, "Month", 1);
    DodoSubscription huge = sub(1000, "Month", 1);
    // The largest trial length must still read as an ongoing trial rather than wrap around to an
    // end in the past.
    huge.trialPeriodDays = std::numeric_limits<std::int64_t>::max();

    const std::optional<QString> none;
    const Case cases[] = {
        { "monthly", sub(1000, "Month", 1), dec("10"), none },
        { "yearly", sub(12000, "year", 1), dec("10"), none },
        { "quarterly", sub(1000, "month", 3), Decimal(10) / Decimal(3), none },
        { "weekly", sub(700, "Week", 1), dec("7") * Decimal(365) / Decimal(84), none },
        { "daily", sub(100, "DAY", 1), Decimal(365) / Decimal(12), none },
        { "count 0", sub(1000, "Month", 0), std::nullopt, QStringLiteral("Unsupported interval") },
        { "quarter", sub(1000, "Quarter", 1), std::nullopt, QStringLiteral("Unsupported interval") },
        { "negative price", negative, std::nullopt, QStringLiteral("Unsupported interval") },
        { "on demand first", both, std::nullopt, QStringLiteral("On-demand billing") },
        { "tax inclusive", inclusive, std::nullopt, QStringLiteral("Tax-inclusive recurring price") },
        { "in trial", trial, std::nullopt, QStringLiteral("Trial") },
        { "trial ends now", trialOver, dec("10"), none },
        { "no creation date", noDate, dec("10"), none },
        { "no trial", today, dec("10"), none },
        { "endless trial", huge, std::nullopt, QStringLiteral("Trial") },
    };
    for (const Case& c : cases) {
        // Every row copies the subscription's id and its currency, which is EUR from the helper,
        // whether the row is counted or not. No case here asks to cancel at the next billing date,
        // so cancelAt stays empty.
        const RecurringSubscription row = c.subscription.recurring(now);
        EXPECT_EQ(row.id, u"sub") << c.name;
        EXPECT_EQ(row.currency, u"EUR") << c.name;
        EXPECT_EQ(row.monthlyAmount, c.monthly) << c.name;
        EXPECT_EQ(row.exclusionReason, c.reason) << c.name;
        EXPECT_FALSE(row.cancelAt) << c.name;
    }

    // The end moment is kept for excluded rows too; an unreadable one counts as none.
    DodoSubscription ending = trial;
    // Only with cancelAtNextBillingDate set does the next billing date become cancelAt, and its
    // milliseconds are kept.
    ending.cancelAtNextBillingDate = true;
    ending.nextBillingDate = QStringLiteral("2025-07-01T00:00:00.250Z");
    const RecurringSubscription row = ending.recurring(now);
    EXPECT_EQ(row.exclusionReason, std::optional<QString>(QStringLiteral("Trial")));
    EXPECT_EQ(row.cancelAt, QDateTime(QDate(2025, 7, 1), QTime(0, 0, 0, 250), Qt::UTC));
    ending.nextBillingDate = QStringLiteral("soon");
    EXPECT_FALSE(ending.recurring(now).cancelAt);

    // Zero-decimal currencies are not divided.
    DodoSubscription yen = decode<DodoSubscription>(subscription(QStringLiteral("sub"), 1200, "Month", 1, "JPY"));
    // JPY has no minor unit, so 1200 is taken as 1200, not 12.
    EXPECT_EQ(yen.recurring(now).monthlyAmount, std::optional<Decimal>(Decimal(1200)));
}
