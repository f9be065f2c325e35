// Polar's records, decoded all or nothing from bodies shaped like the service's,
// the stored connection list, and each subscription's MRR row.

#include "PolarTestSupport.h"

#include "ledger/Subscriptions.h"

using namespace polar_test;

namespace {

// Tests the Polar record decoders, where each record's fromJson either returns a whole value or
// throws JsonError, and decodes turns that into a bool so case tables can list which bodies must
// pass. Orders are checked field by field from a fixture body and then against copies changed with
// with and without. A page of orders is decoded both from a parsed tree and straight from bytes,
// and a failure must give the same message either way. Refunds, subscriptions and organizations
// follow the same pattern, stored connections round-trip through toJson and fromJson, and
// recurring turns a subscription into an MRR row that holds either a monthly amount or an
// exclusion reason.
template <typename Record>
bool decodes(const JsonValue& body)
{
    try {
        // The decoded value is thrown away; only whether fromJson threw matters here.
        Record::fromJson(body);
        return true;
    } catch (const JsonError&) {
        // Only JsonError counts as a failed decode, so any other exception escapes and fails the
        // test instead of reading as false.
        return false;
    }
}

// One creation text shared by the fixtures, so a decoded createdAt can be compared with the exact
// string that went in.
const QString created = QStringLiteral("2025-06-01T10:00:00Z");

} // namespace

TEST(PolarRecords, OrdersDecodeAllOrNothing)
{
    // order(id, created, net, tax) builds a body shaped like the service's reply, and the checks
    // below show its total is net plus tax: 1000 + 190 = 1190, with the single item carrying the
    // net 1000.
    const JsonValue full = order(QStringLiteral("ord_1"), created, 1000, 190);
    const PolarOrder decoded = PolarOrder::fromJson(full);
    EXPECT_EQ(decoded.id, u"ord_1");
    EXPECT_EQ(decoded.createdAt, created);
    EXPECT_TRUE(decoded.paid);
    EXPECT_EQ(decoded.totalAmount, 1190);
    EXPECT_EQ(decoded.netAmount, 1000);
    EXPECT_EQ(decoded.taxAmount, 190);
    // Currency is kept as sent, in lower case, when the record is decoded.
    EXPECT_EQ(decoded.currency, u"usd");
    EXPECT_EQ(decoded.customerId, u"cus_1");
    EXPECT_EQ(decoded.customerEmail, QStringLiteral("ada@example.com"));
    EXPECT_EQ(decoded.customerOrganizationId, organization);
    EXPECT_EQ(decoded.billingCountry, QStringLiteral("DE"));
    EXPECT_TRUE(decoded.hasProduct);
    EXPECT_EQ(decoded.productName, u"Studio Pro");
    ASSERT_EQ(decoded.items.size(), 1u);
    EXPECT_EQ(decoded.items[0].label, u"Studio Pro");
    EXPECT_EQ(decoded.items[0].amount, 1000);

    // A copy of the nested customer object, so a case can drop one key from it and put the result
    // back with with.
    JsonValue customer = *full.find(u"customer");
    // Each case is a changed copy of full and whether it must decode. The billing address,
    // product, e-mail and an empty items list may be absent or null, but items itself, the
    // customer and its organization, integer amounts, a boolean paid and a non-null created_at are
    // required.
    const struct {
        const char* name;
        JsonValue body;
        bool ok;
    } cases[] = {
        { "no billing address", without(full, { "billing_address" }), true },
        { "null product", with(full, { { "product", nullptr } }), true },
        { "no items", with(full, { { "items", JsonValue::array() } }), true },
        { "customer without e-mail", with(full, { { "customer", without(customer, { "email" }) } }), true },
        { "items missing", without(full, { "items" }), false },
        { "no customer", without(full, { "customer" }), false },
        { "customer without organization", with(full, { { "customer", without(customer, { "organization_id" }) } }),
          false },
        { "total with a fraction", with(full, { { "total_amount", JsonValue::numberLiteral("12.5") } }), false },
        { "paid as text", with(full, { { "paid", "true" } }), false },
        { "null created_at", with(full, { { "created_at", nullptr } }), false },
    };
    // The case name is streamed after the check so a failure says which body broke.
    for (const auto& c : cases)
        EXPECT_EQ(decodes<PolarOrder>(c.body), c.ok) << c.name;
    // Optional parts come out empty instead of failing: billingCountry and customerEmail become
    // empty optionals, and a null product clears hasProduct.
    EXPECT_FALSE(PolarOrder::fromJson(without(full, { "billing_address" })).billingCountry);
    EXPECT_FALSE(PolarOrder::fromJson(with(full, { { "product", nullptr } })).hasProduct);
    EXPECT_FALSE(
        PolarOrder::fromJson(with(full, { { "customer", with(customer, { { "email", nullptr } }) } })).customerEmail);

    // One bad order fails its page, and a page needs its last page number.
    using Page = PolarPage<PolarOrder>;
    // page(records, maxPage) builds a list reply as text, which is parsed here; maxPage is read
    // from its pagination.
    EXPECT_TRUE(decodes<Page>(JsonValue::parse(page({ full }, 3))));
    EXPECT_EQ(Page::fromJson(JsonValue::parse(page({ full }, 3))).maxPage, 3);
    // A page with one order missing its id fails as a whole rather than dropping that order.
    EXPECT_FALSE(decodes<Page>(JsonValue::parse(page({ full, without(full, { "id" }) }))));
    EXPECT_FALSE(decodes<Page>(without(JsonValue::parse(page({ full })), { "pagination" })));
    // An empty pagination object fails as well, so the key being present is not enough.
    EXPECT_FALSE(decodes<Page>(with(JsonValue::parse(page({ full })), { { "pagination", JsonValue::object() } })));

    // Read straight from the reply's bytes, a page decodes and fails the same.
    const auto fromBytes = [](const QByteArray& body) {
        // fromBytes decodes the raw reply without building a JsonValue tree first; a JsonError
        // becomes an empty optional so the loop can compare success with the case table.
        try {
            return std::optional<Page>(Page::fromBytes(body));
        } catch (const JsonError&) {
            return std::optional<Page>();
        }
    };
    // Each case body sits second on a page behind the sound order, so a bad body must fail the
    // whole page and a good one must match the tree decoder field by field.
    for (const auto& c : cases) {
        const std::optional<Page> read = fromBytes(page({ full, c.body }, 2));
        ASSERT_EQ(read.has_value(), c.ok) << c.name;
        if (!read)
            continue;
        // The tree decoder's result is the reference that the byte decoder is compared against.
        const PolarOrder tree = PolarOrder::fromJson(c.body);
        EXPECT_EQ(read->maxPage, 2);
        ASSERT_EQ(read->items.size(), 2u);
        // Index 1 is the case body; index 0 is the sound order placed ahead of it.
        const PolarOrder& bytes = read->items[1];
        EXPECT_EQ(bytes.id, tree.id);
        EXPECT_EQ(bytes.totalAmount, tree.totalAmount);
        EXPECT_EQ(bytes.customerEmail, tree.customerEmail) << c.name;
        EXPECT_EQ(bytes.customerOrganizationId, tree.customerOrganizationId);
        EXPECT_EQ(bytes.billingCountry, tree.billingCountry) << c.name;
        EXPECT_EQ(bytes.hasProduct, tree.hasProduct) << c.name;
        EXPECT_EQ(bytes.productName, tree.productName);
        EXPECT_EQ(bytes.items.size(), tree.items.size()) << c.name;
    }
    // Dropping pagination fails the byte path too; toJson writes the changed tree back out as
    // bytes.
    EXPECT_FALSE(fromBytes(without(JsonValue::parse(page({ full })), { "pagination" }).toJson()));
}

TEST(PolarRecords, BadOrdersFailAloneAndInAPageWithTheSameMessage)
{
    const JsonValue full = order(QStringLiteral("ord_1"), created, 1000, 190);
    const JsonValue customer = *full.find(u"customer");
    // The first entry of the fixture's items, used to build item lists with one key dropped or
    // replaced.
    const JsonValue item = full.find(u"items")->arrayItems().front();
    // Each bad order is paired with the exact JsonError text it must give. A missing nested key
    // names only that key, not its path, while a number error is prefixed with the key that holds
    // it.
    const struct {
        JsonValue order;
        const char* message;
    } cases[] = {
        { without(full, { "id" }), R"(The key "id" is missing.)" },
        { with(full, { { "total_amount", JsonValue::numberLiteral("12.5") } }),
          R"(The key "total_amount": The number 12.5 is not an integer.)" },
        { with(full, { { "customer", without(customer, { "organization_id" }) } }),
          R"(The key "organization_id" is missing.)" },
        { with(full, { { "product", "prod_1" } }), R"(The key "product" holds a string where an object is expected.)" },
        { with(full, { { "items", array({ without(item, { "label" }) }) } }), R"(The key "label" is missing.)" },
        { with(full, { { "items", array({ 7 }) } }), "Expected a JSON object." },
        // The first failing member in the order the order is read.
        { without(with(full, { { "paid", "yes" } }), { "customer" }),
          R"(The key "paid" holds a string where a boolean is expected.)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // jsonFailure runs the callable and returns the message of the JsonError it throws. The
        // same text is required alone and as the second order of a page read from bytes, so the
        // page adds no text of its own.
        EXPECT_EQ(testsupport::jsonFailure([&] { PolarOrder::fromJson(c.order); }), QString::fromUtf8(c.message));
        EXPECT_EQ(testsupport::jsonFailure([&] {
                      PolarPage<PolarOrder>::fromBytes(page({ full, c.order }, 2));
                  }),
                  QString::fromUtf8(c.message));
    }
}

TEST(PolarRecords, RefundsSubscriptionsAndOrganizationsDecodeAllOrNothing)
{
    // refund(id, orderId, created, amount, tax, currency) builds a refund body, and the fixture
    // sets its status to succeeded.
    const JsonValue r = refund(QStringLiteral("ref_1"), QStringLiteral("ord_1"), created, 1000, 200, "eur");
    const PolarRefund decoded = PolarRefund::fromJson(r);
    EXPECT_EQ(decoded.orderId, u"ord_1");
    EXPECT_EQ(decoded.organizationId, organization);
    EXPECT_EQ(decoded.amount, 1000);
    EXPECT_EQ(decoded.taxAmount, 200);
    EXPECT_EQ(decoded.status, u"succeeded");
    // Every listed key is required: removing any one of them makes the refund fail to decode.
    for (const char* key :
         { "id", "created_at", "status", "amount", "tax_amount", "currency", "organization_id", "order_id" })
        EXPECT_FALSE(decodes<PolarRefund>(without(r, { key }))) << key;

    // subscription(id, amount, interval) builds a body with one price and no end date or discount,
    // as the empty optionals below show.
    const JsonValue s = subscription(QStringLiteral("sub_1"), 1200, "year");
    const PolarSubscription sub = PolarSubscription::fromJson(s);
    EXPECT_EQ(sub.recurringInterval, u"year");
    EXPECT_EQ(sub.recurringIntervalCount, 1);
    EXPECT_EQ(sub.currentPeriodEnd, u"2025-07-01T00:00:00Z");
    EXPECT_FALSE(sub.endsAt);
    EXPECT_FALSE(sub.discountId);
    ASSERT_EQ(sub.prices.size(), 1u);
    EXPECT_EQ(sub.prices[0].taxBehavior, QStringLiteral("exclusive"));
    // tax_behavior is optional on a price and decodes to an empty optional when it is missing,
    // while amount_type is required.
    EXPECT_FALSE(PolarSubscription::fromJson(with(s, { { "prices", array({ without(price(), { "tax_behavior" }) }) } }))
                     .prices[0]
                     .taxBehavior);
    // An empty prices array decodes; only a missing prices key fails.
    EXPECT_TRUE(decodes<PolarSubscription>(with(s, { { "prices", JsonValue::array() } })));
    EXPECT_FALSE(decodes<PolarSubscription>(without(s, { "prices" })));
    EXPECT_FALSE(decodes<PolarSubscription>(without(s, { "current_period_end" })));
    EXPECT_FALSE(decodes<PolarSubscription>(with(s, { { "prices", array({ without(price(), { "amount_type" }) }) } })));

    EXPECT_EQ(PolarOrganization::fromJson(organizationObject()).defaultTaxBehavior, u"exclusive");
    // The organization's default_tax_behavior is required.
    EXPECT_FALSE(decodes<PolarOrganization>(without(organizationObject(), { "default_tax_behavior" })));
}

TEST(PolarRecords, StoredConnectionsKeepTheirKeysAndDates)
{
    // make(name, testMode, organization, connectedAt) creates a new connection with a fresh id and
    // derives its import window from connectedAt.
    PolarConnection c = PolarConnection::make(QStringLiteral("Books"), true, organization,
                                              QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC));
    // The fresh id is 36 characters long and all upper case.
    EXPECT_EQ(c.id.size(), 36);
    EXPECT_EQ(c.id, c.id.toUpper());
    // importSince lies 2,592,000 seconds before the connection time, that is 30 days of 86,400
    // seconds.
    EXPECT_EQ(c.importSince, QDateTime::fromSecsSinceEpoch(1'750'000'000 - 2'592'000, Qt::UTC));

    // The stored form uses the key organizationID and leaves out lastSync while it is unset.
    JsonValue written = c.toJson();
    EXPECT_NE(written.find(u"organizationID"), nullptr);
    EXPECT_EQ(written.find(u"lastSync"), nullptr);
    EXPECT_EQ(written.find(u"connectedAt"), nullptr); // follows from importSince
    // The added 250 ms checks that stored dates keep fractions of a second through the round trip.
    c.lastSync = QDateTime::fromSecsSinceEpoch(1'750'000'100, Qt::UTC).addMSecs(250);
    const PolarConnection again = PolarConnection::fromJson(c.toJson());
    EXPECT_EQ(again.lastSync, c.lastSync);
    EXPECT_EQ(again.importSince, c.importSince);
    EXPECT_EQ(again.connectedAt, c.connectedAt);

    // Stored dates count seconds from 2001-01-01 UTC.
    const PolarConnection zero = PolarConnection::fromJson(JsonValue::parse(
        R"({"id":"P","name":"N","testMode":false,"organizationID":"o","importSince":0,"lastSync":null})"));
    // importSince 0 decodes to the clock's starting instant, and a null lastSync decodes to an
    // empty one.
    EXPECT_EQ(zero.importSince, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(zero.lastSync);
    // importSince is required in the stored form, so fromJson throws without it.
    EXPECT_THROW(PolarConnection::fromJson(without(c.toJson(), { "importSince" })), JsonError);
}

TEST(PolarMRR, RowsCountTheirMonthlyAmountOrSayWhyNot)
{
    // A fixed now, so each trial end can be placed exactly before, at or after the moment of the
    // snapshot.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    const QString inOneSecond = now.addSecs(1).toString(Qt::ISODate);
    const QString atNow = now.toString(Qt::ISODate);
    // A yearly subscription of 12000 minor units: 12000 / 12 months = 1000, shown as 10 per month
    // in the counted cases.
    const JsonValue base = subscription(QStringLiteral("sub_1"), 12000, "year");
    const JsonValue inclusive = price("inclusive");
    // price(nullptr) gives a price with no tax behaviour of its own, leaving the organization
    // default passed to recurring to decide.
    const JsonValue noOwnTax = price(nullptr);
    // Each case gives the body, the organization's default tax behaviour, and either the monthly
    // amount or the exclusion reason. A trial ending after now excludes the row before any other
    // check, while a trial ending exactly at now, or one that cannot be read, does not. Variable
    // pricing on any price wins over an inclusive price listed before it, and a price's own
    // behaviour wins over the default. Any discount id, even an empty one, excludes the row. The
    // interval is matched without regard to case but must be singular, with a count above 0 and an
    // amount that is not negative.
    const struct {
        const char* name;
        JsonValue body;
        const char* defaultTax;
        const char* monthly; // nullptr: excluded
        const char* reason;
    } cases[] = {
        { "counts, per month", base, "exclusive", "10", nullptr },
        { "trial ends in a second", with(base, { { "trial_end", inOneSecond } }), "exclusive", nullptr, "Trial" },
        { "trial ends now", with(base, { { "trial_end", atNow } }), "exclusive", "10", nullptr },
        { "trial end unreadable", with(base, { { "trial_end", "soon" } }), "exclusive", "10", nullptr },
        { "trial wins over all else",
          with(base, { { "trial_end", inOneSecond }, { "discount_id", "d" }, { "prices", array({ inclusive }) } }),
          "exclusive", nullptr, "Trial" },
        { "no prices", with(base, { { "prices", JsonValue::array() } }), "exclusive", nullptr,
          "Variable or usage-based pricing" },
        { "metered after inclusive",
          with(base, { { "prices", array({ inclusive, price("exclusive", "metered_unit") }) } }), "exclusive", nullptr,
          "Variable or usage-based pricing" },
        { "own tax inclusive", with(base, { { "prices", array({ inclusive }) } }), "exclusive", nullptr,
          "Tax-inclusive or location-based recurring price" },
        { "default exclusive", with(base, { { "prices", array({ noOwnTax }) } }), "exclusive", "10", nullptr },
        { "default inclusive", with(base, { { "prices", array({ noOwnTax }) } }), "inclusive", nullptr,
          "Tax-inclusive or location-based recurring price" },
        { "own exclusive wins", base, "location", "10", nullptr },
        { "empty discount id", with(base, { { "discount_id", "" } }), "exclusive", nullptr,
          "Discounted recurring price" },
        { "month in capitals", with(base, { { "recurring_interval", "MONTH" }, { "amount", 500 } }), "exclusive", "5",
          nullptr },
        { "plural interval", with(base, { { "recurring_interval", "months" } }), "exclusive", nullptr,
          "Unsupported billing interval" },
        { "count 0", with(base, { { "recurring_interval_count", 0 } }), "exclusive", nullptr,
          "Unsupported billing interval" },
        { "negative amount", with(base, { { "amount", -1 } }), "exclusive", nullptr, "Unsupported billing interval" },
    };
    for (const auto& c : cases) {
        // recurring takes the moment to compare trial ends with and the organization's default tax
        // behaviour.
        const RecurringSubscription row = PolarSubscription::fromJson(c.body).recurring(
            now, QString::fromLatin1(c.defaultTax));
        EXPECT_EQ(row.id, u"sub_1") << c.name;
        // Every row keeps the id and an upper-cased currency, whether it is counted or excluded.
        EXPECT_EQ(row.currency, u"USD") << c.name;
        EXPECT_EQ(row.monthlyAmount, c.monthly ? Decimal::fromString(c.monthly) : std::nullopt) << c.name;
        EXPECT_EQ(row.exclusionReason, c.reason ? std::optional<QString>(QString::fromLatin1(c.reason)) : std::nullopt)
            << c.name;
    }

    // The end date, counted or not.
    const QDateTime periodEnd(QDate(2025, 7, 1), QTime(0, 0), Qt::UTC);
    const QDateTime ends(QDate(2025, 8, 1), QTime(0, 0), Qt::UTC);
    // cancelAt comes from ends_at when it can be read, otherwise from the period end when
    // cancel_at_period_end is set, and is otherwise empty; excluded rows still carry it.
    const struct {
        const char* name;
        JsonValue body;
        std::optional<QDateTime> cancelAt;
    } endings[] = {
        { "ends at", with(base, { { "ends_at", "2025-08-01T00:00:00Z" } }), ends },
        { "at period end", with(base, { { "cancel_at_period_end", true } }), periodEnd },
        { "unreadable end, at period end", with(base, { { "ends_at", "later" }, { "cancel_at_period_end", true } }),
          periodEnd },
        { "runs on", base, std::nullopt },
        { "excluded rows keep it", with(base, { { "ends_at", "2025-08-01T00:00:00Z" }, { "discount_id", "d" } }),
          ends },
    };
    for (const auto& e : endings)
        EXPECT_EQ(PolarSubscription::fromJson(e.body).recurring(now, QStringLiteral("exclusive")).cancelAt, e.cancelAt)
            << e.name;
}
