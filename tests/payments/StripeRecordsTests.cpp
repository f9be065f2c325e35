/*
 * Tests decoding of Stripe API records and the monthly-recurring-revenue calculation on
 * subscriptions. Fixture JSON from the stripe_fixtures helpers (resource, charge, refund, with,
 * without, page, body) is decoded through each record's fromJson. Pages are also decoded through
 * fromBytes, and the result is compared field by field with the tree path. Malformed input must
 * throw JsonError, with the same message on both paths. The MRR tests build subscriptions in
 * memory with local helpers and call recurring(now) at one fixed instant, then check either a
 * monthly Decimal amount or an exclusion reason.
 */
#include "payments/stripe/StripeRecords.h"

#include "StripeFixtures.h"
#include "ledger/Subscriptions.h"
#include "payments/stripe/StripeConnection.h"

#include <gtest/gtest.h>

using namespace stripe_fixtures;

namespace {

// Reports whether Record::fromJson accepts the value. Only JsonError counts as a rejection, so any
// other exception still escapes and fails the test instead of reading as a clean rejection.
template <typename Record>
bool decodes(const JsonValue& value)
{
    try {
        Record::fromJson(value);
        return true;
    } catch (const JsonError&) {
        return false;
    }
}

// Builds an exact Decimal from text. value() unwraps the parse result, so a test literal that does
// not parse stops the test instead of comparing an empty value.
Decimal dec(const char* text)
{
    return Decimal::fromString(text).value();
}

} // namespace

TEST(StripeRecords, StripesOwnExamplesDecode)
{
    // The bundled example charge is authorized but not captured: paid is true, captured is false
    // and amountCaptured is 0. That combination is why isSettled() must be false.
    const StripeCharge charge = StripeCharge::fromJson(resource(QStringLiteral("charge")));
    EXPECT_EQ(charge.id, u"ch_1OPoueJN5vQBdWEx5AWizjSY");
    EXPECT_EQ(charge.created, 1234567890.0);
    EXPECT_EQ(charge.amount, 100);
    EXPECT_EQ(charge.amountCaptured, 0);
    EXPECT_EQ(charge.currency, u"usd");
    EXPECT_TRUE(charge.paid);
    EXPECT_FALSE(charge.captured);
    EXPECT_FALSE(charge.livemode);
    EXPECT_FALSE(charge.isSettled());
    // Nested objects decode to present optionals even when every member inside them is null. The
    // email and country checks below rely on the outer optionals being set.
    ASSERT_TRUE(charge.billingDetails);
    EXPECT_FALSE(charge.billingDetails->email); // null
    ASSERT_TRUE(charge.billingDetails->address);
    EXPECT_FALSE(charge.billingDetails->address->country);
    // customer, invoice and paymentIntent are null in the example, so their references stay empty
    // instead of failing the charge.
    EXPECT_FALSE(charge.customer);
    EXPECT_FALSE(charge.invoice);
    EXPECT_FALSE(charge.paymentIntent);

    const StripeRefund refund = StripeRefund::fromJson(resource(QStringLiteral("refund")));
    // The refund's charge arrives as a bare id string, and the reference still exposes it through
    // id.
    EXPECT_EQ(refund.charge->id, u"ch_1OPoueJN5vQBdWEx5AWizjSY");
    EXPECT_EQ(refund.status, u"succeeded");

    const StripeInvoice invoice = StripeInvoice::fromJson(resource(QStringLiteral("invoice")));
    EXPECT_EQ(invoice.total, 1000);
    // tax is null in this invoice, while totalExcludingTax is present and equal to total. The
    // import code can derive tax from that pair.
    EXPECT_FALSE(invoice.tax);
    EXPECT_EQ(invoice.totalExcludingTax, 1000);

    const StripeCheckout session = StripeCheckout::fromJson(resource(QStringLiteral("checkout.session")));
    // The example session has no amount, currency or totals. All three must decode as absent
    // rather than reject the session.
    EXPECT_FALSE(session.amountTotal);
    EXPECT_FALSE(session.currency);
    EXPECT_FALSE(session.totalDetails);

    const StripeDiscount discount = StripeDiscount::fromJson(resource(QStringLiteral("discount")));
    EXPECT_EQ(discount.coupon.percentOff, dec("25.5")); // exact, not via double
    EXPECT_FALSE(discount.coupon.amountOff);
    EXPECT_EQ(discount.coupon.duration, u"repeating");
    EXPECT_EQ(discount.end, 1234567890.0);

    const StripeSubscription subscription = StripeSubscription::fromJson(resource(QStringLiteral("subscription")));
    ASSERT_TRUE(subscription.discounts);
    EXPECT_TRUE(subscription.discounts->empty()); // an empty list, not an absent one
    EXPECT_FALSE(subscription.discount);
    EXPECT_FALSE(subscription.items.hasMore);
    ASSERT_EQ(subscription.items.data.size(), 1u);
    EXPECT_EQ(subscription.items.data[0].price.recurring->interval, u"month");
    // unitAmountDecimal stays a string at decode time; conversion to money happens in the MRR
    // code, which may fall back to the integer amount.
    EXPECT_EQ(subscription.items.data[0].price.unitAmountDecimal, u"2000");

    EXPECT_EQ(StripeAccount::fromJson(resource(QStringLiteral("account"))).id, u"acct_1OPouMJN5vQBdWEx");
    const auto item = StripeSubscriptionItem::fromJson(resource(QStringLiteral("subscription_item")));
    EXPECT_EQ(item.quantity, 1);
    // A null transform_quantity decodes as absent, which the MRR code requires before it counts an
    // item.
    EXPECT_FALSE(item.price.transformQuantity);
}

TEST(StripeRecords, ReferencesAreIdsOrExpandedObjects)
{
    // An expandable reference accepts a bare id string, an expanded object carrying an id, or
    // null; each form is tried below.
    const JsonValue base = charge(QStringLiteral("ch_1"), 1700000000, 500);
    EXPECT_EQ(StripeCharge::fromJson(with(base, { { "customer", "cus_A" } })).customer->id, u"cus_A");
    const JsonValue expanded = with(resource(QStringLiteral("customer")), { { "id", "cus_B" } });
    EXPECT_EQ(StripeCharge::fromJson(with(base, { { "customer", expanded } })).customer->id, u"cus_B");
    EXPECT_FALSE(StripeCharge::fromJson(with(base, { { "customer", nullptr } })).customer);
    // A number, or an object without id, is neither accepted form, so the whole charge is
    // rejected, not just its customer.
    EXPECT_FALSE(decodes<StripeCharge>(with(base, { { "customer", 42 } })));
    EXPECT_FALSE(decodes<StripeCharge>(with(base, { { "customer", JsonValue::object() } })));
}

TEST(StripeRecords, PresenceAndTypeRulesFailTheWholeRecord)
{
    const JsonValue base = charge(QStringLiteral("ch_1"), 1700000000, 500);
    // Optional members may be omitted entirely. With amountCaptured absent, chargeAmount() is
    // expected to give the plain amount, 500.
    const StripeCharge sparse = StripeCharge::fromJson(without(
        base, { "amount_captured", "description", "receipt_email", "billing_details", "invoice", "payment_intent" }));
    EXPECT_FALSE(sparse.amountCaptured);
    EXPECT_FALSE(sparse.description);
    EXPECT_FALSE(sparse.billingDetails);
    EXPECT_EQ(sparse.chargeAmount(), 500);

    // Required members fail when missing, when they hold the wrong JSON type, or when an integer
    // field holds a fraction such as 4.5. created is not an integer field, so 1700000000.25 keeps
    // its fraction.
    EXPECT_FALSE(decodes<StripeCharge>(without(base, { "livemode" })));
    EXPECT_FALSE(decodes<StripeCharge>(with(base, { { "created", "1700000000" } })));
    EXPECT_FALSE(decodes<StripeCharge>(with(base, { { "amount", JsonValue::numberLiteral("4.5") } })));
    EXPECT_EQ(StripeCharge::fromJson(with(base, { { "created", JsonValue::numberLiteral("1700000000.25") } })).created,
              1700000000.25);

    // Billing details with a null e-mail beside a populated address show that null and present
    // members can mix in one nested object.
    const JsonValue billing = JsonObjectWriter()
                                  .set(QStringLiteral("email"), nullptr)
                                  .set(QStringLiteral("address"),
                                       JsonObjectWriter().set(QStringLiteral("country"), "DE").take())
                                  .take();
    const StripeCharge german = StripeCharge::fromJson(with(base, { { "billing_details", billing } }));
    EXPECT_FALSE(german.billingDetails->email);
    EXPECT_EQ(german.billingDetails->address->country, u"DE");

    const JsonValue refundBase = refund(QStringLiteral("re_1"), QStringLiteral("ch_1"), 1700000000, 100);
    // On refunds a null charge and a missing status are both allowed and decode as absent.
    EXPECT_FALSE(StripeRefund::fromJson(with(refundBase, { { "charge", nullptr } })).charge);
    EXPECT_FALSE(StripeRefund::fromJson(without(refundBase, { "status" })).status);

    const JsonValue sub = subscription(QStringLiteral("sub_1"), 1000);
    // discounts must be a list of objects, so a list of id strings rejects the subscription, while
    // leaving discounts out just makes it absent.
    EXPECT_FALSE(decodes<StripeSubscription>(with(sub, { { "discounts", JsonValue(JsonValue::Array { "di_1" }) } })));
    // items is a required page, and its has_more flag is required as well.
    EXPECT_FALSE(decodes<StripeSubscription>(without(sub, { "items" })));
    EXPECT_FALSE(decodes<StripeSubscription>(with(sub, { { "items", without(*sub.find(u"items"), { "has_more" }) } })));
    EXPECT_FALSE(StripeSubscription::fromJson(without(sub, { "discounts" })).discounts);

    // An empty page decodes to no data. A single bad record, such as paid set to null (which
    // counts as missing), fails the whole page.
    const JsonValue empty = page({}, false);
    const auto decoded = StripePage<StripeCharge>::fromJson(empty);
    EXPECT_TRUE(decoded.data.empty());
    EXPECT_FALSE(decoded.hasMore);
    EXPECT_FALSE(decodes<StripePage<StripeCharge>>(page({ with(base, { { "paid", nullptr } }) }, false)));
}

TEST(StripeConnectionRecord, StoresFieldNamesAndReadsOlderLists)
{
    // make generates a fresh id, which the test expects to be 36 characters and all upper case.
    StripeConnection connection = StripeConnection::make(QStringLiteral("Shop"), true, QStringLiteral("acct_1"));
    EXPECT_EQ(connection.id.size(), 36);
    EXPECT_EQ(connection.id, connection.id.toUpper());
    // Unset optional dates are left out of the JSON entirely rather than written as null.
    const JsonValue bare = connection.toJson();
    EXPECT_FALSE(bare.find(u"lastSync"));
    EXPECT_FALSE(bare.find(u"lastSale"));
    EXPECT_FALSE(bare.find(u"connectedAt"));

    // 250 ms past 1,700,000,000 s. It is stored as 1,700,000,000.25 − 978,307,200 =
    // 721,692,800.25, so fractional seconds survive the round trip.
    connection.lastSync = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    const JsonValue stored = connection.toJson();
    // Seconds since 2001-01-01.
    EXPECT_EQ(stored.find(u"lastSync")->toDecimal(), dec("721692800.25"));
    // The round trip goes through serialized text, not the in-memory tree, so parsing is exercised
    // as well.
    const StripeConnection back = StripeConnection::fromJson(JsonValue::parse(stored.toJson()));
    EXPECT_EQ(back.lastSync, connection.lastSync);
    EXPECT_EQ(back.accountID, u"acct_1");
    EXPECT_TRUE(back.testMode);

    // A list written before connectedAt existed, with null dates and an unknown key.
    const StripeConnection old = StripeConnection::fromJson(
        JsonValue::parse(R"({"id":"A","name":"N","testMode":false,"accountID":"acct","lastSync":null,"extra":1})"));
    EXPECT_FALSE(old.lastSync);
    EXPECT_FALSE(old.connectedAt);
    // accountID is required and testMode must be a boolean; either fault rejects the stored
    // connection.
    EXPECT_FALSE(decodes<StripeConnection>(JsonValue::parse(R"({"id":"A","name":"N","testMode":false})")));
    EXPECT_FALSE(
        decodes<StripeConnection>(JsonValue::parse(R"({"id":"A","name":"N","testMode":"no","accountID":"acct"})")));
}

// ---- MRR ----

namespace {

// One fixed instant for every MRR case, so the discount end checks give the same answer on every
// run.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// Builds a licensed recurring item. The defaults give a monthly eur price with quantity 1, which
// is the plain shape the MRR code counts.
StripeSubscriptionItem item(std::int64_t unitAmount, std::int64_t quantity = 1, const char* interval = "month",
                            std::int64_t count = 1, const char* currency = "eur")
{
    StripeSubscriptionItem item;
    item.id = QStringLiteral("si_") + QString::number(unitAmount);
    item.price.currency = QString::fromLatin1(currency);
    item.price.unitAmount = unitAmount;
    item.price.recurring = StripeSubscriptionItem::Price::Recurring { QString::fromLatin1(interval), count,
                                                                      QStringLiteral("licensed") };
    item.quantity = quantity;
    return item;
}

// An active subscription with no discounts, period end 1,760,000,000 and its items as a single
// complete page (hasMore false).
StripeSubscription subscriptionOf(std::vector<StripeSubscriptionItem> items, const char* currency = "eur")
{
    StripeSubscription subscription;
    subscription.id = QStringLiteral("sub_1");
    subscription.status = QStringLiteral("active");
    subscription.currency = QString::fromLatin1(currency);
    subscription.currentPeriodEnd = 1'760'000'000;
    subscription.items = StripePage<StripeSubscriptionItem>(std::move(items), false);
    return subscription;
}

// A percentage coupon parsed exactly as Decimal. Its duration defaults to forever, which is a
// duration the MRR code counts.
StripeDiscount percent(const char* value, const char* duration = "forever")
{
    StripeDiscount discount;
    discount.id = QStringLiteral("di_p");
    discount.coupon.percentOff = dec(value);
    discount.coupon.duration = QString::fromLatin1(duration);
    return discount;
}

// A fixed-amount coupon in minor units. Its currency must match the subscription's, or it is
// reported as unsupported.
StripeDiscount fixed(std::int64_t amount, const char* currency = "eur")
{
    StripeDiscount discount;
    discount.id = QStringLiteral("di_f");
    discount.coupon.amountOff = amount;
    discount.coupon.currency = QString::fromLatin1(currency);
    discount.coupon.duration = QStringLiteral("forever");
    return discount;
}

// A 10% coupon restricted to one product, used to reach the product-specific exclusion paths.
StripeDiscount productLimited()
{
    StripeDiscount discount = percent("10");
    discount.coupon.appliesTo = StripeDiscount::Coupon::Applies { { QStringLiteral("prod_1") } };
    return discount;
}

StripeSubscription withDiscounts(StripeSubscription subscription, std::vector<StripeDiscount> discounts)
{
    subscription.discounts = std::move(discounts);
    return subscription;
}

// Puts the discounts on a single 4000-minor-unit item instead of on the subscription, so the
// item-level discount code runs.
StripeSubscription withItemDiscounts(std::vector<StripeDiscount> discounts)
{
    StripeSubscriptionItem one = item(4000);
    one.discounts = std::move(discounts);
    return subscriptionOf({ one });
}

} // namespace

TEST(StripeMRR, CountedAmounts)
{
    // Both items carry the integer price 123 plus a unitAmountDecimal. The readable string is
    // preferred (123.5 → 1.235); letters fall back to unitAmount (123 → 1.23).
    StripeSubscriptionItem decimalPrice = item(123, 1, "month", 1, "usd");
    decimalPrice.price.unitAmountDecimal = QStringLiteral("123.5");
    StripeSubscriptionItem lettersPrice = decimalPrice;
    lettersPrice.price.unitAmountDecimal = QStringLiteral("abc");
    // A discount ending exactly at now counts as over; one that ends a second later still applies.
    StripeDiscount ended = percent("25");
    ended.end = static_cast<double>(now.toSecsSinceEpoch());
    StripeDiscount running = percent("25");
    running.end = static_cast<double>(now.toSecsSinceEpoch() + 1);
    StripeSubscription single;
    single = subscriptionOf({ item(4000) });
    single.discount = percent("25"); // the single discount stands in when the list is absent

    struct Case {
        const char* name;
        StripeSubscription subscription;
        Decimal expected;
    };
    // Amounts are minor units turned into monthly major units. Yearly: 12000 → 120 / 12 = 10.
    // Every 3 months: 3000 → 30 / 3 = 10. Weekly: 700 → 7 × 365 / 84, with no rounding. ISK:
    // (99000 − 9000) hundredths = 900. KWD: 12500 thousandths = 12.5. JPY has no minor unit.
    // Yearly with a fixed 1200 off: (12000 − 1200) / 12 = 900 → 9, so the fixed amount comes off
    // before dividing. Mixed 10%: (10 + 10) × 0.9 = 18.
    const Case cases[] = {
        { "monthly x3", subscriptionOf({ item(1000, 3) }), dec("30") },
        { "yearly", subscriptionOf({ item(12000, 1, "year") }), dec("10") },
        { "every 3 months", subscriptionOf({ item(3000, 1, "month", 3) }), dec("10") },
        { "weekly keeps its digits", subscriptionOf({ item(700, 1, "week") }),
          Decimal(7) * Decimal(365) / Decimal(84) },
        { "unit amount decimal", subscriptionOf({ decimalPrice }, "usd"), dec("1.235") },
        { "unreadable decimal falls back", subscriptionOf({ lettersPrice }, "usd"), dec("1.23") },
        { "JPY", subscriptionOf({ item(500, 1, "month", 1, "jpy") }, "jpy"), dec("500") },
        { "ISK counts hundredths",
          withDiscounts(subscriptionOf({ item(99000, 1, "month", 1, "isk") }, "isk"), { fixed(9000, "isk") }),
          dec("900") },
        { "KWD counts thousandths", subscriptionOf({ item(12500, 1, "month", 1, "kwd") }, "kwd"), dec("12.5") },
        { "quantity 0", subscriptionOf({ item(500, 0) }), dec("0") },
        { "25% forever", withDiscounts(subscriptionOf({ item(4000) }), { percent("25") }), dec("30") },
        { "once is skipped", withDiscounts(subscriptionOf({ item(4000) }), { percent("25", "once") }), dec("40") },
        { "ended at now is skipped", withDiscounts(subscriptionOf({ item(4000) }), { ended }), dec("40") },
        { "running discount applies", withDiscounts(subscriptionOf({ item(4000) }), { running }), dec("30") },
        { "single discount field", single, dec("30") },
        { "fixed 5 EUR", withDiscounts(subscriptionOf({ item(3000) }), { fixed(500) }), dec("25") },
        { "fixed above the amount gives 0", withDiscounts(subscriptionOf({ item(3000) }), { fixed(5000) }), dec("0") },
        { "item discount", withItemDiscounts({ percent("12.5") }), dec("35") },
        { "yearly with fixed: discount before /12",
          withDiscounts(subscriptionOf({ item(12000, 1, "year") }), { fixed(1200) }), dec("9") },
        { "mixed intervals with 10%",
          withDiscounts(subscriptionOf({ item(1000), item(12000, 1, "year") }), { percent("10") }), dec("18") },
        { "mixed intervals, fixed discount that ended",
          withDiscounts(subscriptionOf({ item(1000), item(12000, 1, "year") }), { [&] {
                            // An end of 1.0 is long before now, so this fixed discount is skipped.
                            // The mixed intervals then give 10 + 10 = 20 with no mixed-interval
                            // exclusion.
                            StripeDiscount d = fixed(100);
                            d.end = 1.0;
                            return d;
                        }() }),
          dec("20") },
    };
    for (const Case& c : cases) {
        // A counted row must have an amount, no exclusion reason and the subscription id. On
        // failure the reason is printed to show why a case was excluded.
        const RecurringSubscription row = c.subscription.recurring(now);
        ASSERT_TRUE(row.monthlyAmount) << c.name << ": " << row.exclusionReason.value_or(QString()).toStdString();
        EXPECT_EQ(*row.monthlyAmount, c.expected) << c.name << ": got " << row.monthlyAmount->toString().toStdString();
        EXPECT_FALSE(row.exclusionReason) << c.name;
        EXPECT_EQ(row.id, u"sub_1");
    }
}

TEST(StripeMRR, EachExclusionReason)
{
    // A pause_collection entry excludes an otherwise active subscription.
    StripeSubscription paused = subscriptionOf({ item(1000) });
    paused.pauseCollection = StripeSubscription::Pause { QStringLiteral("void") };
    StripeSubscription pastDue = subscriptionOf({ item(1000) });
    pastDue.status = QStringLiteral("past_due");
    StripeSubscription incomplete = subscriptionOf({ item(1000) });
    // hasMore on the items page means not every item was loaded, so a total would be partial.
    incomplete.items.hasMore = true;
    auto itemWith = [](auto change) {
        StripeSubscriptionItem i = item(1000);
        change(i);
        return subscriptionOf({ i });
    };

    // Price-level problems share one reason string, and interval or item-discount problems share
    // another, so several cases compare against these two values.
    const QString usage = QStringLiteral("Usage-based, tiered, transformed or tax-inclusive price");
    const QString itemDiscount = QStringLiteral("Unsupported recurring price or item discount");
    struct Case {
        const char* name;
        StripeSubscription subscription;
        QString reason;
    };
    // The shared reasons group as follows. A missing or negative quantity, a price in another
    // currency or a one-time price report the usage-based text. An unknown interval or an interval
    // count of 0 report the item-discount text.
    const Case cases[] = {
        { "paused", paused, QStringLiteral("Inactive or paused subscription") },
        { "not active", pastDue, QStringLiteral("Inactive or paused subscription") },
        { "incomplete items", incomplete, QStringLiteral("Incomplete subscription items") },
        { "no items", subscriptionOf({}), QStringLiteral("No recurring items") },
        { "metered", itemWith([](auto& i) { i.price.recurring->usageType = QStringLiteral("metered"); }), usage },
        { "tax inclusive", itemWith([](auto& i) { i.price.taxBehavior = QStringLiteral("inclusive"); }), usage },
        { "transformed",
          itemWith([](auto& i) { i.price.transformQuantity = StripeSubscriptionItem::Price::Transform { 10 }; }),
          usage },
        { "no quantity", itemWith([](auto& i) { i.quantity.reset(); }), usage },
        { "negative quantity", itemWith([](auto& i) { i.quantity = -1; }), usage },
        { "other currency", itemWith([](auto& i) { i.price.currency = QStringLiteral("usd"); }), usage },
        { "one-time price", itemWith([](auto& i) { i.price.recurring.reset(); }), usage },
        { "no unit amount", itemWith([](auto& i) { i.price.unitAmount.reset(); }), usage },
        { "unknown interval", itemWith([](auto& i) { i.price.recurring->interval = QStringLiteral("fortnight"); }),
          itemDiscount },
        { "interval count 0", itemWith([](auto& i) { i.price.recurring->intervalCount = 0; }), itemDiscount },
        { "item coupon limited to a product", withItemDiscounts({ productLimited() }), itemDiscount },
        { "item coupon in another currency", withItemDiscounts({ fixed(100, "usd") }), itemDiscount },
        { "item percentage above 100", withItemDiscounts({ percent("150") }), itemDiscount },
        { "subscription coupon in another currency",
          withDiscounts(subscriptionOf({ item(1000) }), { fixed(100, "usd") }),
          QStringLiteral("Unsupported subscription discount") },
        { "subscription coupon limited to a product",
          withDiscounts(subscriptionOf({ item(1000) }), { productLimited() }),
          QStringLiteral("Unsupported subscription discount") },
        { "mixed intervals, fixed",
          withDiscounts(subscriptionOf({ item(1000), item(12000, 1, "year") }), { fixed(100) }),
          QStringLiteral("Mixed intervals with fixed or product-specific discount") },
        { "mixed intervals, product coupon",
          withDiscounts(subscriptionOf({ item(1000), item(12000, 1, "year") }), { productLimited() }),
          QStringLiteral("Mixed intervals with fixed or product-specific discount") },
    };
    for (const Case& c : cases) {
        const RecurringSubscription row = c.subscription.recurring(now);
        EXPECT_FALSE(row.monthlyAmount) << c.name;
        EXPECT_EQ(row.exclusionReason, c.reason) << c.name;
        // Even excluded rows carry the subscription currency, upper-cased from eur to EUR.
        EXPECT_EQ(row.currency, u"EUR") << c.name;
    }
}

TEST(StripeMRR, CancelDateOnCountedAndExcludedRows)
{
    // cancelAtPeriodEnd alone makes cancelAt the current period end, 1,760,000,000.
    StripeSubscription endsAtPeriod = subscriptionOf({ item(1000) });
    endsAtPeriod.cancelAtPeriodEnd = true;
    const RecurringSubscription counted = endsAtPeriod.recurring(now);
    EXPECT_EQ(counted.monthlyAmount, dec("10"));
    EXPECT_EQ(counted.cancelAt, QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC));

    // An explicit cancelAt of 1,755,000,000 wins over the period end, and the row, excluded for
    // having no items, still reports it.
    StripeSubscription cancelled = subscriptionOf({});
    cancelled.cancelAt = 1'755'000'000;
    cancelled.cancelAtPeriodEnd = true;
    const RecurringSubscription excluded = cancelled.recurring(now);
    EXPECT_FALSE(excluded.monthlyAmount);
    EXPECT_EQ(excluded.cancelAt, QDateTime::fromSecsSinceEpoch(1'755'000'000, Qt::UTC));

    // With neither cancelAt nor cancelAtPeriodEnd set, the row has no cancel date.
    EXPECT_FALSE(subscriptionOf({ item(1000) }).recurring(now).cancelAt);
}

namespace {

// A page decoded from its bytes, where only the members the records read are
// built, must equal the page decoded from the whole tree.
template <typename Record, typename Same>
void expectSameFromBytes(const std::vector<JsonValue>& records, Same same)
{
    // The page is built with hasMore true, so the byte reader must carry the flag too, not just
    // the records.
    const JsonValue list = page(records, true);
    const auto fromTree = StripePage<Record>::fromJson(list);
    const auto fromBytes = StripePage<Record>::fromBytes(body(list));
    EXPECT_TRUE(fromBytes.hasMore);
    ASSERT_EQ(fromBytes.data.size(), fromTree.data.size());
    // Each pair goes to the caller's comparator, and SCOPED_TRACE tags any failure with the record
    // index.
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        same(fromBytes.data[i], fromTree.data[i]);
    }
}

// Reduces an optional reference to its id. A reference given as a bare id and one expanded into an
// object then compare equal when their ids match.
template <typename Value>
std::optional<QString> idOf(const std::optional<Value>& ref)
{
    return ref ? std::optional<QString>(ref->id) : std::nullopt;
}

} // namespace

TEST(StripeRecords, PagesReadFromBytesMatchTheTree)
{
    const JsonValue base = charge(QStringLiteral("ch_1"), 1700000000, 500);
    const JsonValue expanded = with(resource(QStringLiteral("customer")), { { "id", "cus_B" } });
    const JsonValue billing = JsonObjectWriter()
                                  .set(QStringLiteral("email"), "a@example.com")
                                  .set(QStringLiteral("address"),
                                       JsonObjectWriter().set(QStringLiteral("country"), "DE").take())
                                  .take();
    // The cases are the bundled example, a minimal charge, every optional member set (expanded
    // customer, id-only invoice and intent, nested billing) and optional members removed.
    expectSameFromBytes<StripeCharge>(
        { resource(QStringLiteral("charge")), base,
          with(base,
               { { "customer", expanded },
                 { "invoice", "in_1" },
                 { "payment_intent", "pi_1" },
                 { "billing_details", billing },
                 { "description", "Pro" },
                 { "receipt_email", "r@example.com" } }),
          without(base, { "amount_captured", "billing_details" }) },
        [](const StripeCharge& a, const StripeCharge& b) {
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.created, b.created);
            EXPECT_EQ(a.amount, b.amount);
            EXPECT_EQ(a.amountCaptured, b.amountCaptured);
            EXPECT_EQ(a.currency, b.currency);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.paid, b.paid);
            EXPECT_EQ(a.captured, b.captured);
            EXPECT_EQ(a.livemode, b.livemode);
            EXPECT_EQ(a.description, b.description);
            EXPECT_EQ(a.receiptEmail, b.receiptEmail);
            ASSERT_EQ(a.billingDetails.has_value(), b.billingDetails.has_value());
            if (a.billingDetails) {
                EXPECT_EQ(a.billingDetails->email, b.billingDetails->email);
                ASSERT_EQ(a.billingDetails->address.has_value(), b.billingDetails->address.has_value());
                if (a.billingDetails->address) {
                    EXPECT_EQ(a.billingDetails->address->country, b.billingDetails->address->country);
                }
            }
            EXPECT_EQ(idOf(a.customer), idOf(b.customer));
            EXPECT_EQ(idOf(a.invoice), idOf(b.invoice));
            EXPECT_EQ(idOf(a.paymentIntent), idOf(b.paymentIntent));
        });
    const JsonValue refundBase = refund(QStringLiteral("re_1"), QStringLiteral("ch_1"), 1700000000, 100);
    // Refund cases include a charge expanded into a full charge object, which must reduce to the
    // same id on both paths.
    expectSameFromBytes<StripeRefund>({ resource(QStringLiteral("refund")), refundBase,
                                        with(refundBase, { { "charge", base } }), without(refundBase, { "status" }) },
                                      [](const StripeRefund& a, const StripeRefund& b) {
                                          EXPECT_EQ(a.id, b.id);
                                          EXPECT_EQ(idOf(a.charge), idOf(b.charge));
                                          EXPECT_EQ(a.created, b.created);
                                          EXPECT_EQ(a.amount, b.amount);
                                          EXPECT_EQ(a.currency, b.currency);
                                          EXPECT_EQ(a.status, b.status);
                                      });

    // The same strictness: one bad record, or a page without its flag, fails the page.
    for (const JsonValue& bad :
         { page({ base, with(base, { { "paid", nullptr } }) }, false), without(page({ base }, false), { "has_more" }),
           with(page({}, false), { { "data", 1 } }) }) {
        // The bad pages are one bad record, a missing has_more, and data holding a number instead
        // of a list. The byte reader must reject each with JsonError.
        EXPECT_THROW(StripePage<StripeCharge>::fromBytes(body(bad)), JsonError);
    }
}

TEST(StripeRecords, BadRecordsFailAloneAndInAPageWithTheSameMessage)
{
    const JsonValue base = charge(QStringLiteral("ch_1"), 1700000000, 500);
    const JsonValue address = JsonObjectWriter().set(QStringLiteral("address"), "DE").take();
    // Each bad charge must give one message whether decoded alone or as the second record of a
    // page read from bytes. The byte reader must report errors the same way the tree reader does.
    const struct {
        JsonValue charge;
        const char* message;
    } cases[] = {
        { without(base, { "livemode" }), R"(The key "livemode" is missing.)" },
        { with(base, { { "paid", nullptr } }), R"(The key "paid" is missing.)" },
        { with(base, { { "created", "1700000000" } }),
          R"(The key "created" holds a string where a number is expected.)" },
        { with(base, { { "amount", JsonValue::numberLiteral("4.5") } }),
          R"(The key "amount": The number 4.5 is not an integer.)" },
        { with(base, { { "customer", 42 } }), "Expected a JSON object." },
        { with(base, { { "customer", JsonValue::object() } }), R"(The key "id" is missing.)" },
        { with(base, { { "billing_details", address } }),
          R"(The key "address" holds a string where an object is expected.)" },
        // The first failing member in the order the charge is read.
        { without(base, { "livemode", "id" }), R"(The key "id" is missing.)" },
        { JsonValue("ch_1"), "Expected a JSON object." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(testsupport::jsonFailure([&] { StripeCharge::fromJson(c.charge); }), QString::fromUtf8(c.message));
        EXPECT_EQ(testsupport::jsonFailure([&] {
                      // The good base charge comes first, so the failure must come from the bad
                      // record and not from reading the start of the page.
                      StripePage<StripeCharge>::fromBytes(body(page({ base, c.charge }, true)));
                  }),
                  QString::fromUtf8(c.message));
    }

    // The last of duplicate keys counts, and a later null makes a member absent.
    QByteArray twice = body(page({ with(base, { { "amount", "x" } }) }, false));
    // The replacement puts paid:null before the real paid value, and a second amount and
    // description after id. The expected result is amount 700 and no description: the later value
    // decides.
    twice.replace(R"("id":"ch_1")", R"("paid":null,"id":"ch_1","amount":700,"description":"Pro","description":null)");
    const auto read = StripePage<StripeCharge>::fromBytes(twice);
    ASSERT_EQ(read.data.size(), 1u);
    EXPECT_EQ(read.data[0].amount, 700);
    EXPECT_FALSE(read.data[0].description);
}
