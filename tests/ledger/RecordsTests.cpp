/*
 * Tests the stored history records. Order, RecordedSale, RecordedRefund and MilestoneReceipt are
 * checked round-tripping through JsonValue, and HistorySnapshot and EncodedHistory are checked
 * decoding and assembling whole history documents. sampleOrder and sampleSale give fully filled
 * records, and expectSameOrder compares two orders field by field. The *FromReader functions
 * re-read a sale with JsonObjectReader as a reference decoder. outcome turns either a result or a
 * JsonError into bytes, so that for every damaged variant of a sale the direct decoder, the
 * reference and slice-by-slice document decoding can be held to the same answer.
 */
#include "LedgerTestSupport.h"

#include "core/Defaults.h"
#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ledgertest;

namespace {

// Every field is set, including a total with more digits than a double holds, a half-second date
// and non-ASCII provider text, so a round trip that loses anything shows up.
Order sampleOrder()
{
    Order o;
    o.project = QStringLiteral("Acme");
    o.customer = QStringLiteral("ana@example.com");
    o.countryCode = QStringLiteral("SK");
    o.number = QStringLiteral("#1234-5678");
    o.vatRate = dec("0.20");
    o.date = utc(2001, 1, 1, 0, 0, 10, 500);
    o.provider = QStringLiteral("Stripe · Test");
    o.items = { { QStringLiteral("Pro"), 2, dec("10.50") }, { QStringLiteral("Add-on"), 1, dec("3") } };
    o.motivation = BuilderMessages::all().at(3);
    o.currency = QStringLiteral("EUR");
    o.paidTotal = dec("12345678901234567890.123456789012345678");
    o.paidTax = dec("0.01");
    o.taxEstimated = true;
    o.batchCount = 3;
    o.serviceID = QStringLiteral("conn_1");
    o.customerIdentifier = QStringLiteral("cus_9");
    o.isRefund = false;
    return o;
}

// Provider, serviceID and customerIdentifier are left unset, so the round trips can check that
// absent optionals stay absent.
RecordedSale sampleSale()
{
    RecordedSale s;
    s.date = utc(2026, 10, 4, 12);
    s.amount = dec("59.99");
    s.customer = QStringLiteral("ana@example.com");
    s.country = QStringLiteral("SK");
    s.service = QStringLiteral("Acme");
    s.currency = QStringLiteral("EUR");
    s.externalID = QStringLiteral("stripe:live:ch_1");
    s.tax = dec("10.00");
    s.taxEstimated = false;
    s.receiptOrder = sampleOrder();
    return s;
}

// Compares field by field instead of relying on equality for Order; the item count is asserted
// first, so the loop never indexes past the shorter list.
void expectSameOrder(const Order& a, const Order& b)
{
    EXPECT_EQ(a.project, b.project);
    EXPECT_EQ(a.customer, b.customer);
    EXPECT_EQ(a.countryCode, b.countryCode);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.vatRate, b.vatRate);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.provider, b.provider);
    ASSERT_EQ(a.items.size(), b.items.size());
    for (size_t i = 0; i < a.items.size(); ++i) {
        EXPECT_EQ(a.items[i].name, b.items[i].name);
        EXPECT_EQ(a.items[i].quantity, b.items[i].quantity);
        EXPECT_EQ(a.items[i].unitPrice, b.items[i].unitPrice);
    }
    EXPECT_EQ(a.motivation, b.motivation);
    EXPECT_EQ(a.currency, b.currency);
    EXPECT_EQ(a.paidTotal, b.paidTotal);
    EXPECT_EQ(a.paidTax, b.paidTax);
    EXPECT_EQ(a.taxEstimated, b.taxEstimated);
    EXPECT_EQ(a.batchCount, b.batchCount);
    EXPECT_EQ(a.serviceID, b.serviceID);
    EXPECT_EQ(a.customerIdentifier, b.customerIdentifier);
    EXPECT_EQ(a.isRefund, b.isRefund);
}

// Sales as JsonObjectReader read them field by field before they were read
// from parse events: the reference the tables are held to.
Order::Item itemFromReader(const JsonValue& json)
{
    // Any JsonError that a reader call throws is left to propagate, so outcome records it as that
    // record's message.
    const JsonObjectReader r(json);
    return Order::Item { r.string(u"name"), r.integer(u"quantity"), r.decimal(u"unitPrice") };
}

Order orderFromReader(const JsonValue& json)
{
    const JsonObjectReader r(json);
    Order order;
    order.project = r.string(u"project");
    order.customer = r.string(u"customer");
    order.countryCode = r.string(u"countryCode");
    order.number = r.string(u"number");
    order.vatRate = r.decimal(u"vatRate");
    order.date = r.date(u"date");
    order.provider = r.string(u"provider");
    order.items = r.list(u"items", &itemFromReader);
    order.motivation = r.string(u"motivation");
    order.currency = r.string(u"currency");
    // Optional readers are used exactly for the fields that Order and RecordedSale keep optional,
    // which decides whether a null or a missing key fails the record.
    order.paidTotal = r.optionalDecimal(u"paidTotal");
    order.paidTax = r.optionalDecimal(u"paidTax");
    order.taxEstimated = r.boolean(u"taxEstimated");
    order.batchCount = r.integer(u"batchCount");
    order.serviceID = r.optionalString(u"serviceID");
    order.customerIdentifier = r.optionalString(u"customerIdentifier");
    order.isRefund = r.boolean(u"isRefund");
    return order;
}

RecordedSale saleFromReader(const JsonValue& json)
{
    const JsonObjectReader r(json);
    RecordedSale s;
    s.date = r.date(u"date");
    s.amount = r.decimal(u"amount");
    s.customer = r.string(u"customer");
    s.country = r.string(u"country");
    s.demo = r.boolean(u"demo");
    s.service = r.optionalString(u"service");
    s.provider = r.optionalString(u"provider");
    s.currency = r.optionalString(u"currency");
    s.serviceID = r.optionalString(u"serviceID");
    s.externalID = r.optionalString(u"externalID");
    s.tax = r.optionalDecimal(u"tax");
    s.taxEstimated = r.optionalBoolean(u"taxEstimated");
    // The nested order is decoded only when optionalObject finds it, so an absent receiptOrder
    // leaves the sale without one instead of failing.
    if (const std::optional<JsonObjectReader> order = r.optionalObject(u"receiptOrder"))
        s.receiptOrder = orderFromReader(order->json());
    s.customerIdentifier = r.optionalString(u"customerIdentifier");
    return s;
}

// The sale as its JSON text, or the message it fails with.
template <typename Decode>
QByteArray outcome(Decode decode)
{
    // Success and failure both become bytes, either the re-encoded JSON or "error: " plus the
    // message, so two decoders can be compared with one equality that includes the message text.
    try {
        return decode().toJson().toJson();
    } catch (const JsonError& error) {
        return QByteArray("error: ") + error.what();
    }
}

} // namespace

TEST(Order, RoundTripsThroughJsonWithExactDecimalsAndDates)
{
    const Order original = sampleOrder();
    // The check is on the encoded text, because the total must appear verbatim and not as a
    // rounded double.
    const QByteArray text = original.toJson().toJson();
    // Money keeps every digit (a double would not) and dates count from 2001.
    EXPECT_TRUE(text.contains("\"paidTotal\":12345678901234567890.123456789012345678")) << text.constData();
    // 10.5 is the sample date, 00:00:10.500 on 1 January 2001, written in seconds; the unit price
    // 10.50 is written as 10.5.
    EXPECT_TRUE(text.contains("\"date\":10.5")) << text.constData();
    EXPECT_TRUE(text.contains("\"unitPrice\":10.5")) << text.constData();
    expectSameOrder(Order::fromJson(JsonValue::parse(text)), original);
}

TEST(Order, ReadsDatesAsSecondsSince2001)
{
    JsonValue json = sampleOrder().toJson();
    // 0 maps to midnight UTC on 1 January 2001 and negative values reach earlier dates; a fraction
    // carries milliseconds, so 1.25 becomes 1 s and 250 ms.
    EXPECT_EQ(Order::fromJson(with(json, "date", JsonValue(0))).date, utc(2001, 1, 1));
    EXPECT_EQ(Order::fromJson(with(json, "date", JsonValue::numberLiteral("-978307200"))).date, utc(1970, 1, 1));
    EXPECT_EQ(Order::fromJson(with(json, "date", JsonValue::numberLiteral("1.25"))).date,
              utc(2001, 1, 1, 0, 0, 1, 250));
}

TEST(Order, OptionalFieldsAreLeftOutAndReadAsAbsentWhenMissingOrNull)
{
    Order bare = sampleOrder();
    bare.paidTotal.reset();
    bare.paidTax.reset();
    bare.serviceID.reset();
    bare.customerIdentifier.reset();
    const JsonValue json = bare.toJson();
    // For each optional key: encoding leaves it out when unset, and reading it back as null or
    // with the key removed both give an empty optional.
    for (const char* key : { "paidTotal", "paidTax", "serviceID", "customerIdentifier" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(json.find(QString::fromLatin1(key)), nullptr);
        const Order fromNull = Order::fromJson(with(sampleOrder().toJson(), QString::fromLatin1(key), JsonValue()));
        const Order fromMissing = Order::fromJson(without(sampleOrder().toJson(), QString::fromLatin1(key)));
        for (const Order& o : { fromNull, fromMissing }) {
            // Picks the field that belongs to the current key.
            const bool present = QLatin1String(key) == QLatin1String("paidTotal") ? o.paidTotal.has_value()
                : QLatin1String(key) == QLatin1String("paidTax")                  ? o.paidTax.has_value()
                : QLatin1String(key) == QLatin1String("serviceID")                ? o.serviceID.has_value()
                                                                                  : o.customerIdentifier.has_value();
            EXPECT_FALSE(present);
        }
    }
    // Unknown keys are ignored.
    EXPECT_NO_THROW(Order::fromJson(with(json, "somethingNew", JsonValue(1))));
}

TEST(Order, MissingRequiredKeyOrWrongTypeFailsTheRecord)
{
    const JsonValue json = sampleOrder().toJson();
    // Removing any one of these required keys must fail the whole order.
    for (const char* key : { "project", "customer", "countryCode", "number", "vatRate", "date", "provider", "items",
                             "motivation", "currency", "taxEstimated", "batchCount", "isRefund" }) {
        SCOPED_TRACE(key);
        EXPECT_THROW(Order::fromJson(without(json, QString::fromLatin1(key))), JsonError);
    }
    // A decimal given as a string, a fractional batch count and a number used as a boolean are
    // each rejected instead of converted.
    EXPECT_THROW(Order::fromJson(with(json, "vatRate", JsonValue("0.2"))), JsonError);
    EXPECT_THROW(Order::fromJson(with(json, "batchCount", JsonValue::numberLiteral("1.5"))), JsonError);
    EXPECT_THROW(Order::fromJson(with(json, "isRefund", JsonValue(0))), JsonError);
    JsonValue badItem = json;
    // A required key missing from a nested item also fails the order.
    badItem.insert("items", JsonValue(JsonValue::Array { without(sampleOrder().items[0].toJson(), u"quantity") }));
    EXPECT_THROW(Order::fromJson(badItem), JsonError);
}

TEST(Order, SubtotalPrefersThePaidTotal)
{
    struct Case {
        std::optional<Decimal> total, tax;
        std::vector<Order::Item> items;
        Decimal expected;
    } cases[] = {
        { dec("120"), std::nullopt, { { "X", 5, dec("99") } }, dec("120") },
        { dec("120"), dec("20"), {}, dec("100") },
        { std::nullopt, dec("20"), {}, dec("0") },
        { std::nullopt, std::nullopt, { { "A", 2, dec("10.50") }, { "B", 1, dec("3") } }, dec("24.00") },
    };
    // Paid total wins when present, so 120 stands against items worth 495, and 120 with 20 tax
    // gives 100; with no total and no items the result is 0; with neither total nor tax the items
    // are summed, 2 × 10.50 + 3 = 24.00.
    for (const Case& c : cases) {
        Order o = sampleOrder();
        o.paidTotal = c.total;
        o.paidTax = c.tax;
        o.items = c.items;
        EXPECT_EQ(o.subtotal(), c.expected);
    }
}

TEST(Order, DummyReadsTheStoredNames)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("d.conf"));

    // With an empty store the order gets the fallback project and product names and EUR, while the
    // provider comes from the argument.
    Order plain = Order::dummy("Polar", store);
    EXPECT_EQ(plain.project, "Tillory");
    ASSERT_EQ(plain.items.size(), 1u);
    EXPECT_EQ(plain.items[0].name, "Tillory Pro");
    EXPECT_EQ(plain.currency, "EUR");
    EXPECT_EQ(plain.provider, "Polar");
    EXPECT_EQ(plain.subtotal(), Decimal(49));
    EXPECT_EQ(plain.vatRate, dec("0.2"));
    EXPECT_EQ(plain.batchCount, 1);
    EXPECT_FALSE(plain.paidTotal || plain.serviceID || plain.customerIdentifier || plain.isRefund);
    EXPECT_TRUE(BuilderMessages::all().contains(plain.motivation));

    // An empty stored project name falls back to the default, but an empty stored currency is kept
    // as is.
    store.set(TilloryPreferences::projectName, QString());
    store.set(TilloryPreferences::productName, "Widget");
    store.set(TilloryPreferences::defaultCurrency, QString());
    const Order named = Order::dummy("Stripe", store);
    EXPECT_EQ(named.project, "Tillory"); // empty name falls back
    EXPECT_EQ(named.items[0].name, "Widget");
    EXPECT_EQ(named.currency, ""); // an empty stored currency is kept

    const QRegularExpression pattern("^#(\\d{4})-(\\d{4})$");
    // Over 200 random draws, both four-digit groups of the order number must be 1000 or above.
    for (int i = 0; i < 200; ++i) {
        const auto m = pattern.match(Order::dummy("Stripe", store).number);
        ASSERT_TRUE(m.hasMatch());
        EXPECT_GE(m.captured(1).toInt(), 1000);
        EXPECT_GE(m.captured(2).toInt(), 1000);
    }
}

TEST(BuilderMessages, HasTheTwentyLinesInOrder)
{
    // Pins the count, the order and the exact wording at both ends and at index 13; random must
    // return one of the listed messages.
    ASSERT_EQ(BuilderMessages::all().size(), 20);
    EXPECT_EQ(BuilderMessages::all().front(), "Build small. Dream big.");
    EXPECT_EQ(BuilderMessages::all().at(13), "Turn today's win into tomorrow's momentum.");
    EXPECT_EQ(BuilderMessages::all().back(), "Make something people love. Repeat.");
    EXPECT_TRUE(BuilderMessages::all().contains(BuilderMessages::random()));
}

TEST(RecordedSale, RoundTripsAndKeepsOptionalsApart)
{
    const RecordedSale sale = sampleSale();
    // Goes through text; taxEstimated false must come back as a present false, and unset provider
    // and serviceID must stay absent instead of turning into empty strings.
    const RecordedSale back = RecordedSale::fromJson(JsonValue::parse(sale.toJson().toJson()));
    EXPECT_EQ(back.date, sale.date);
    EXPECT_EQ(back.amount, sale.amount);
    EXPECT_EQ(back.tax, sale.tax);
    EXPECT_EQ(back.taxEstimated, std::optional<bool>(false));
    EXPECT_EQ(back.externalID, sale.externalID);
    EXPECT_FALSE(back.provider.has_value());
    EXPECT_FALSE(back.serviceID.has_value());
    ASSERT_TRUE(back.receiptOrder.has_value());
    expectSameOrder(*back.receiptOrder, *sale.receiptOrder);

    const JsonValue json = sale.toJson();
    EXPECT_EQ(json.find(u"provider"), nullptr);
    // A missing receiptOrder or a null tax reads as absent, while each of the five listed keys is
    // required.
    EXPECT_FALSE(RecordedSale::fromJson(without(json, u"receiptOrder")).receiptOrder.has_value());
    EXPECT_FALSE(RecordedSale::fromJson(with(json, "tax", JsonValue())).tax.has_value());
    for (const char* key : { "date", "amount", "customer", "country", "demo" }) {
        SCOPED_TRACE(key);
        EXPECT_THROW(RecordedSale::fromJson(without(json, QString::fromLatin1(key))), JsonError);
    }
}

TEST(RecordedSale, ReadFromParseEventsAsTheObjectReaderReadIt)
{
    // Every key of the sale, of its order and of an item: left out, null, of
    // another type, duplicated with a bad value first or last.
    std::vector<JsonValue> sales { sampleSale().toJson() };
    // For each member there are five variants: removed, set to null, given the wrong type (a
    // number for strings, a string otherwise), duplicated with an empty array after the good
    // value, and duplicated with the empty array before the good value.
    const auto variants = [](const JsonValue& object, const auto& place) {
        for (const auto& [key, value] : object.objectMembers()) {
            place(without(object, key));
            place(with(object, key, JsonValue()));
            place(with(object, key, value.isString() ? JsonValue(1) : JsonValue("x")));
            JsonValue twice = object;
            twice.objectMembers().emplace_back(key, JsonValue(JsonValue::array()));
            place(twice);
            twice = without(object, key);
            twice.objectMembers().emplace_back(key, JsonValue::array());
            twice.objectMembers().emplace_back(key, value);
            place(twice);
        }
    };
    const JsonValue sale = sampleSale().toJson();
    const JsonValue order = *sale.find(u"receiptOrder");
    const JsonValue item = order.find(u"items")->arrayItems().front();
    // Sale variants stand alone, order variants are put back into the sale, and item variants are
    // appended after the sample's own items.
    variants(sale, [&](JsonValue v) { sales.push_back(std::move(v)); });
    variants(order, [&](JsonValue v) { sales.push_back(with(sale, "receiptOrder", std::move(v))); });
    variants(item, [&](JsonValue v) {
        JsonValue items = *order.find(u"items");
        items.arrayItems().push_back(std::move(v));
        sales.push_back(with(sale, "receiptOrder", with(order, "items", std::move(items))));
    });
    // Numbers that do not convert, and items that are not objects.
    for (const JsonValue& odd :
         { with(item, "quantity", JsonValue::numberLiteral("1.5")),
           with(item, "quantity", JsonValue::numberLiteral("1e3")),
           with(item, "unitPrice", JsonValue::numberLiteral("1e99")), JsonValue(7), JsonValue() }) {
        JsonValue items = *order.find(u"items");
        // Odd items go at the front of the list, so they are met before the good item.
        items.arrayItems().insert(items.arrayItems().begin(), odd);
        sales.push_back(with(sale, "receiptOrder", with(order, "items", std::move(items))));
    }
    sales.push_back(with(sale, "date", JsonValue::numberLiteral("1e300")));
    // sales[1] is the sale without its first member, date; this pins the message wording that the
    // comparisons below depend on.
    EXPECT_EQ(outcome([&] { return RecordedSale::fromJson(sales[1]); }), "error: The key \"date\" is missing.");

    for (const JsonValue& json : sales) {
        const QByteArray text = json.toJson();
        SCOPED_TRACE(text.toStdString());
        // The reference reader's outcome is the expected result, and the direct decoder must match
        // it byte for byte, error text included.
        const QByteArray expected = outcome([&] { return saleFromReader(json); });
        EXPECT_EQ(outcome([&] { return RecordedSale::fromJson(json); }), expected);
        // In a history file, read in slices: the first bad sale fails the document with its own message.
        const QByteArray document = "{\"version\":2,\"sales\":[" + sale.toJson() + "," + text + "],\"delivered\":[]}";
        EXPECT_EQ(outcome([&] {
                      HistorySnapshot::Decoding decoding(document);
                      // An already expired deadline keeps each call short, so decoding proceeds
                      // over repeated calls until decodeUntil returns true.
                      while (!decoding.decodeUntil(QDeadlineTimer(0))) { }
                      return decoding.take().sales.back();
                  }),
                  expected);
    }
}

TEST(RecordedRefund, RoundTripsWithNullTaxAsAbsent)
{
    // The provider is the empty string, which must come back as empty and not as absent.
    RecordedRefund refund { "stripe:live:refund:re_1",
                            "stripe:live:ch_1",
                            utc(2026, 10, 5),
                            dec("12.30"),
                            dec("2.05"),
                            true,
                            "EUR",
                            "conn_1",
                            "Acme",
                            "" };
    const RecordedRefund back = RecordedRefund::fromJson(JsonValue::parse(refund.toJson().toJson()));
    EXPECT_EQ(back.id, refund.id);
    EXPECT_EQ(back.paymentID, refund.paymentID);
    EXPECT_EQ(back.amount, refund.amount);
    EXPECT_EQ(back.tax, refund.tax);
    EXPECT_TRUE(back.taxEstimated);
    EXPECT_EQ(back.provider, "");
    // A null tax reads as absent, while a missing serviceID fails the refund.
    EXPECT_FALSE(RecordedRefund::fromJson(with(refund.toJson(), "tax", JsonValue())).tax.has_value());
    EXPECT_THROW(RecordedRefund::fromJson(without(refund.toJson(), u"serviceID")), JsonError);
}

TEST(MilestoneReceipt, ArtworkFollowsTheExactTitle)
{
    // Titles match exactly: a change of case or of wording, or an empty title, falls back to the
    // 10-sales artwork.
    const std::pair<QString, QString> cases[] = {
        { "FIRST SALE", "first-sale" },
        { "10 SALES", "10-sales" },
        { "100 SALES", "100-sales" },
        { QStringLiteral("\u20AC1K EARNED"), "1k-earned" },
        { QStringLiteral("\u20AC1k earned"), "10-sales" },
        { "FIRST INTERNATIONAL SALE", "first-international" },
        { "10 COUNTRIES", "10-countries" },
        { "BEST DAY", "best-day" },
        { "BEST WEEK", "best-week" },
        { "best week", "10-sales" },
        { "", "10-sales" },
    };
    for (const auto& [title, id] : cases) {
        MilestoneReceipt m;
        m.title = title;
        EXPECT_EQ(m.artworkID(), id) << title.toStdString();
    }
    MilestoneReceipt m { "BEST DAY", "A new personal best. Keep going.", utc(2026, 10, 5), 7, dec("140.25"), "EUR",
                         "Acme" };
    // Round trip through text; service is a required key.
    const MilestoneReceipt back = MilestoneReceipt::fromJson(JsonValue::parse(m.toJson().toJson()));
    EXPECT_EQ(back.title, m.title);
    EXPECT_EQ(back.date, m.date);
    EXPECT_EQ(back.sales, 7);
    EXPECT_EQ(back.revenue, m.revenue);
    EXPECT_THROW(MilestoneReceipt::fromJson(without(m.toJson(), u"service")), JsonError);
}

TEST(HistorySnapshot, VersionOneDocumentGainsEmptyListsWhenWrittenBack)
{
    // A version 1 document has no refunds or subscriptionCollections keys; decoding fills both
    // with empty lists, keeps version 1 as read, and encoding writes both lists out.
    const QByteArray v1 = "{\"version\":1,\"sales\":[" + sampleSale().toJson().toJson()
        + "],\"delivered\":[\"first-sale\"]}";
    const HistorySnapshot snapshot = HistorySnapshot::decode(v1);
    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(snapshot.sales.size(), 1u);
    EXPECT_EQ(snapshot.delivered, std::set<QString> { "first-sale" });
    EXPECT_TRUE(snapshot.refunds.empty());
    EXPECT_TRUE(snapshot.subscriptionCollections.empty());
    const QByteArray written = snapshot.encode();
    EXPECT_TRUE(written.contains("\"refunds\":[]"));
    EXPECT_TRUE(written.contains("\"subscriptionCollections\":[]"));
    // A null refunds value also reads as an empty list.
    EXPECT_TRUE(
        HistorySnapshot::decode("{\"version\":2,\"sales\":[],\"delivered\":[],\"refunds\":null}").refunds.empty());
}

TEST(HistorySnapshot, ADamagedRecordOrMissingKeyFailsTheDocument)
{
    const QByteArray sale = sampleSale().toJson().toJson();
    // Missing delivered, missing version, missing sales, a non-string delivered entry, an object
    // where the refunds list belongs, and an empty object as the second sale must each fail the
    // whole document.
    const QByteArray bad[] = {
        "{\"version\":2,\"sales\":[]}",
        "{\"sales\":[],\"delivered\":[]}",
        "{\"version\":2,\"delivered\":[]}",
        "{\"version\":2,\"sales\":[],\"delivered\":[1]}",
        "{\"version\":2,\"sales\":[],\"delivered\":[],\"refunds\":{}}",
        "{\"version\":2,\"sales\":[" + sale + ",{}],\"delivered\":[]}",
    };
    for (const QByteArray& text : bad) {
        SCOPED_TRACE(text.left(80).constData());
        EXPECT_THROW(HistorySnapshot::decode(text), JsonError);
    }
    // A sale whose stored order lacks a required key makes the whole document unreadable.
    JsonValue saleJson = sampleSale().toJson();
    saleJson.insert("receiptOrder", without(sampleOrder().toJson(), u"isRefund"));
    EXPECT_THROW(HistorySnapshot::decode("{\"version\":2,\"sales\":[" + saleJson.toJson() + "],\"delivered\":[]}"),
                 JsonError);
}

// The last of duplicate keys counts: a later "sales" replaces the list, and a
// sale that failed in the list it replaced no longer fails the document.
TEST(HistorySnapshot, ALaterSalesKeyReplacesTheListAndWhatFailedInIt)
{
    const QByteArray sale = sampleSale().toJson().toJson();
    // The first sales list holds an empty, invalid sale, but a later sales key replaces it, so
    // decoding gives one sale; in the reverse order the surviving list holds the bad sale and
    // decoding fails.
    const HistorySnapshot replaced = HistorySnapshot::decode("{\"version\":2,\"sales\":[" + sale + ",{}],\"sales\":["
                                                             + sale + "],\"delivered\":[]}");
    ASSERT_EQ(replaced.sales.size(), 1u);
    EXPECT_EQ(replaced.sales[0].externalID, sampleSale().externalID);
    EXPECT_THROW(HistorySnapshot::decode("{\"version\":2,\"sales\":[" + sale + "],\"sales\":[{}],\"delivered\":[]}"),
                 JsonError);

    // A stored data file with duplicate keys; the assertions expect version 1 and every list empty
    // after decoding.
    QFile file(
        QStringLiteral(TILLORY_SOURCE_DIR "/tests/ledger/data/duplicate-keys/fuzz-bad-sale-in-replaced-list.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const HistorySnapshot found = HistorySnapshot::decode(file.readAll());
    EXPECT_EQ(found.version, 1);
    EXPECT_TRUE(found.sales.empty());
    EXPECT_TRUE(found.delivered.empty());
    EXPECT_TRUE(found.refunds.empty());
}

TEST(EncodedHistory, AssemblesTheSameBytesAsTheWholeDocument)
{
    HistorySnapshot snapshot;
    // Two sales, a delivered string that needs escaping, a refund without tax and a subscription
    // collection make every section non-empty, so any difference in how a section is assembled
    // shows.
    snapshot.sales = { sampleSale(), sampleSale() };
    snapshot.delivered = { "b\"quoted\"", "a" };
    snapshot.refunds = { { "r1", "p1", utc(2026, 1, 1), dec("1"), std::nullopt, false, "EUR", "s", "S", "" } };
    snapshot.subscriptionCollections = { { "conn", "Acme", "Stripe", utc(2026, 1, 2), {} } };
    // encode, EncodedHistory::document and toJson().toJson() must all give identical bytes for the
    // same snapshot.
    EXPECT_EQ(snapshot.encode(), snapshot.toJson().toJson());
    EXPECT_EQ(EncodedHistory::from(snapshot).document(), snapshot.toJson().toJson());
    const HistorySnapshot back = HistorySnapshot::decode(snapshot.encode());
    EXPECT_EQ(back.delivered, snapshot.delivered);
    EXPECT_EQ(back.refunds.size(), 1u);
    EXPECT_EQ(back.subscriptionCollections.size(), 1u);
    // An empty EncodedHistory still writes version 2 with all four lists present and empty.
    EXPECT_EQ(EncodedHistory().document(),
              "{\"version\":2,\"sales\":[],\"delivered\":[],\"refunds\":[],\"subscriptionCollections\":[]}");
}
