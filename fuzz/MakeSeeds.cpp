// Writes the starting inputs of every fuzz target, each made by the program's
// own encoders: make-seeds <output folder> <Stripe example objects file>.
#include "analytics/AnalyticsConnection.h"
#include "analytics/GoogleOAuthRecords.h"
#include "core/Decimal.h"
#include "core/Defaults.h"
#include "core/Json.h"
#include "ledger/HistoryRecords.h"
#include "receipts/roll/ReceiptNotification.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

namespace {

// Root of the seed corpus, set once by main from the first argument before any seed is written;
// each target gets its own subfolder under it.
QString outFolder;

// Writes one seed at outFolder/target/name and creates the target folder on every call, so callers
// need no setup step. A file that cannot be opened or is written short prints its name and ends
// the program with status 1.
void seed(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(outFolder + u'/' + target);
    QFile file(outFolder + u'/' + target + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Parses a fixed literal into a Decimal by dereferencing the optional that fromString returns;
// callers pass only literals written in this file.
Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

// Builds a JSON object through JsonObjectWriter, adding members in the order listed and turning
// each UTF-8 key into a QString.
JsonValue object(std::initializer_list<std::pair<const char*, JsonValue>> members)
{
    JsonObjectWriter writer;
    for (const auto& [key, value] : members)
        writer.set(QString::fromUtf8(key), value);
    return writer.take();
}

JsonValue array(std::vector<JsonValue> items)
{
    return JsonValue(JsonValue::Array(std::move(items)));
}

HistorySnapshot history(const Defaults& defaults)
{
    // A fixed instant with 250 ms added, so the encoded dates carry a sub-second part; the refund
    // and subscription dates are offsets from it.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC).addMSecs(250);
    // The plain sale sets only date, amount and customer. The full sale starts as a copy of it and
    // sets the optional fields below, so one history holds both shapes.
    RecordedSale plain;
    plain.date = when;
    plain.amount = dec("12.50");
    plain.customer = QStringLiteral("ana@example.com");
    RecordedSale full = plain;
    full.country = QStringLiteral("DE");
    full.service = QStringLiteral("Shop");
    full.provider = QStringLiteral("Stripe");
    full.currency = QStringLiteral("JPY");
    full.serviceID = QStringLiteral("svc-1");
    full.externalID = QStringLiteral("stripe:live:ch_1");
    full.tax = dec("2.08");
    full.taxEstimated = true;
    // Order::dummy takes the defaults built in main, so the receipt order stored in the sale comes
    // from those fresh defaults.
    full.receiptOrder = Order::dummy(QStringLiteral("Stripe"), defaults);
    // The identifier starts with U+FEFF and holds a quote and a newline, so encoding it must
    // escape characters and keep a leading byte-order mark.
    full.customerIdentifier = QString(QChar(0xFEFF)) + QStringLiteral("cus_\"1\"\n");
    RecordedRefund refund;
    refund.id = QStringLiteral("re_1");
    // The refund's paymentID equals the full sale's externalID, and its service ID matches too,
    // which links the two records.
    refund.paymentID = QStringLiteral("stripe:live:ch_1");
    refund.date = when.addDays(1);
    refund.amount = dec("5");
    refund.tax = dec("0.83");
    refund.currency = QStringLiteral("EUR");
    refund.serviceID = QStringLiteral("svc-1");
    refund.service = QStringLiteral("Shop");
    // One subscription carries an amount and a cancel date; the other has neither and only an
    // exclusion reason, so both shapes sit in one collection.
    RecurringSubscription monthly;
    monthly.id = QStringLiteral("sub_1");
    monthly.currency = QStringLiteral("USD");
    monthly.monthlyAmount = dec("9.99");
    monthly.cancelAt = when.addMonths(2);
    RecurringSubscription excluded;
    excluded.id = QStringLiteral("sub_2");
    excluded.currency = QStringLiteral("USD");
    excluded.exclusionReason = QStringLiteral("Usage-based");
    SubscriptionCollection collection;
    collection.serviceID = QStringLiteral("svc-1");
    collection.service = QStringLiteral("Shop");
    collection.provider = QStringLiteral("Stripe");
    collection.updatedAt = when;
    collection.subscriptions = { monthly, excluded };

    HistorySnapshot snapshot;
    snapshot.sales = { plain, full };
    snapshot.delivered = { QStringLiteral("first-sale"), QStringLiteral("10-sales") };
    snapshot.refunds = { refund };
    snapshot.subscriptionCollections = { collection };
    return snapshot;
}

// Three history seeds: the default snapshot, the full one, and a copy with version set to 1 whose
// refunds and subscription collections are cleared before encoding.
void historySeeds(const Defaults& defaults)
{
    seed("history", "empty", HistorySnapshot().encode());
    const HistorySnapshot full = history(defaults);
    seed("history", "full", full.encode());
    HistorySnapshot older = full;
    older.version = 1;
    older.refunds.clear();
    older.subscriptionCollections.clear();
    seed("history", "version-1", older.encode());
}

void queueSeeds(const Defaults& defaults)
{
    const HistorySnapshot records = history(defaults);
    PendingSnapshot queue;
    // A refund order with an extra line of quantity 3 at 0.333, which has more decimals than any
    // other amount in these seeds.
    Order refund = Order::dummy(QStringLiteral("Dodo Payments"), defaults);
    refund.isRefund = true;
    refund.items.push_back({ QStringLiteral("Second line"), 3, dec("0.333") });
    SalesSummary summary = SalesSummary::dummy(SummaryPeriod::weekly, defaults);
    summary.chartValues = std::vector<double> { 1.5, 0, 2e10 };
    summary.grossPaid = dec("120");
    MilestoneReceipt milestone;
    milestone.title = QStringLiteral("10 SALES");
    milestone.detail = QStringLiteral("Ten sales");
    milestone.date = records.sales[0].date;
    milestone.sales = 10;
    milestone.revenue = dec("99.90");
    milestone.currency = QStringLiteral("EUR");
    milestone.service = QStringLiteral("Shop");
    // The sale notification uses sales[1], the full sale, because only that sale was given a
    // receipt order in history().
    queue.notifications = { ReceiptNotification::sale(*records.sales[1].receiptOrder),
                            ReceiptNotification::sale(refund), ReceiptNotification::summary(summary),
                            ReceiptNotification::milestone(milestone) };
    seed("queue", "empty", PendingSnapshot().encode());
    seed("queue", "full", queue.encode());
}

void jsonSeeds(const Defaults& defaults)
{
    seed("json", "history", history(defaults).encode());
    // Strings with a leading U+FEFF, a quote, a backslash, a newline, a tab and a control
    // character that need escaping, plus non-ASCII UTF-8 text and a run of 40 characters.
    seed("json", "strings",
         array({ QString(QChar(0xFEFF)) + QStringLiteral("id"), QStringLiteral("a\"b\\c\n\t\x01"),
                 QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), QString(40, u'x') })
             .toJson());
    // The smallest int64 is written as -9223372036854775807 - 1 because 9223372036854775808 does
    // not fit an int64 literal. numberLiteral keeps 1E+2 as its own text, which matters because
    // sameJson compares number text.
    seed("json", "numbers",
         array({ 0, JsonValue(std::int64_t(-9'223'372'036'854'775'807 - 1)), 0.1, 1e300, dec("-0.001"),
                 JsonValue::numberLiteral("1E+2"), true, false, nullptr, JsonValue::object() })
             .toJson());
}

void decimalSeeds()
{
    // Each literal passes through Decimal parsing and toString, so each seed holds Decimal's own
    // writing of the value; files are named 0 to 5 in list order, so 1e5 becomes file 4.
    const char* texts[] = { "0", "-12.50", "0.0000001", "12345678901234567890123456789.012345678", "1e5", "-1E-3" };
    int n = 0;
    for (const char* text : texts)
        seed("decimal", QString::number(n++), dec(text).toString().toUtf8());
}

void stripeSeeds(const QString& fixturesPath)
{
    // An unreadable example file stops the program with status 1, after the history, queue, json
    // and decimal seeds were already written.
    QFile file(fixturesPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fixturesPath));
        std::exit(1);
    }
    const JsonValue resources = *JsonValue::parse(file.readAll()).find(u"resources");
    // Wraps one record in a one-item list reply with has_more set to false.
    const auto page = [](const JsonValue& record) {
        return object({ { "object", "list" }, { "data", array({ record }) }, { "has_more", false } });
    };
    // Prefixes the body with its kind as one byte, matching replyOfKind, which splits off the
    // first byte and hands the rest to the decoder; kinds 0 to 7 follow the Stripe target's
    // switch.
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("stripe", QString::number(kind), char(kind) + body.toJson());
    };
    const JsonValue& charge = *resources.find(u"charge");
    const JsonValue& invoice = *resources.find(u"invoice");
    kindSeed(0, *resources.find(u"account"));
    kindSeed(1, page(charge));
    kindSeed(2, page(*resources.find(u"refund")));
    kindSeed(3, page(*resources.find(u"subscription")));
    kindSeed(4, page(invoice));
    kindSeed(5, page(*resources.find(u"checkout.session")));
    // Kinds 6 and 7 take the bare invoice and charge, the same objects that kinds 4 and 1 wrap in
    // a page.
    kindSeed(6, invoice);
    kindSeed(7, charge);
}

void dodoSeeds()
{
    // Seeds kinds 0 to 4 for the dodo folder: three one-item lists holding a payment, a refund or
    // a subscription, then a bare payment and a line-item object.
    const JsonValue customer = object(
        { { "customer_id", "cus_1" }, { "email", "ana@example.com" }, { "name", "Ana" } });
    // The timestamps take three shapes: fractional seconds with Z here, an offset on the refund,
    // and plain Z on the subscription. The amounts are integers.
    const JsonValue payment = object({ { "payment_id", "pay_1" },
                                       { "created_at", "2024-05-01T10:00:00.123Z" },
                                       { "currency", "EUR" },
                                       { "total_amount", 1250 },
                                       { "tax", 208 },
                                       { "customer", customer },
                                       { "billing", object({ { "country", "DE" } }) },
                                       { "status", "succeeded" },
                                       { "brand_id", "brand_1" } });
    const JsonValue refund = object({ { "refund_id", "ref_1" },
                                      { "payment_id", "pay_1" },
                                      { "brand_id", "brand_1" },
                                      { "created_at", "2024-05-02T10:00:00+02:00" },
                                      { "status", "succeeded" },
                                      { "amount", 500 },
                                      { "currency", "EUR" },
                                      { "is_partial", true } });
    const JsonValue subscription = object({ { "subscription_id", "sub_1" },
                                            { "currency", "USD" },
                                            { "recurring_pre_tax_amount", 999 },
                                            { "payment_frequency_count", 1 },
                                            { "payment_frequency_interval", "Month" },
                                            { "status", "active" },
                                            { "on_demand", false },
                                            { "tax_inclusive", false },
                                            { "trial_period_days", 0 },
                                            { "created_at", "2024-05-01T10:00:00Z" },
                                            { "cancel_at_next_billing_date", false },
                                            { "next_billing_date", "2024-06-01T10:00:00Z" } });
    const JsonValue lines = object(
        { { "currency", "EUR" },
          { "items", array({ object({ { "name", "Pro plan" }, { "amount", 1042 }, { "tax", 208 } }) }) } });
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("dodo", QString::number(kind), char(kind) + body.toJson());
    };
    kindSeed(0, object({ { "items", array({ payment }) } }));
    kindSeed(1, object({ { "items", array({ refund }) } }));
    kindSeed(2, object({ { "items", array({ subscription }) } }));
    kindSeed(3, payment);
    kindSeed(4, lines);
}

void polarSeeds()
{
    // Seeds kinds 0 to 3 in the order of the Polar target's decode switch: an organization, then
    // one-item pages of an order, a refund and a subscription.
    const auto page = [](JsonValue record) {
        return object({ { "items", array({ std::move(record) }) },
                        { "pagination", object({ { "total_count", 1 }, { "max_page", 1 } }) } });
    };
    // The order's amounts add up: 1000 net plus 200 tax gives the 1200 total.
    const JsonValue order = object(
        { { "id", "ord_1" },
          { "created_at", "2026-10-01T10:00:00Z" },
          { "paid", true },
          { "total_amount", 1200 },
          { "net_amount", 1000 },
          { "tax_amount", 200 },
          { "currency", "eur" },
          { "customer_id", "cus_1" },
          { "customer", object({ { "email", "ana@example.com" }, { "organization_id", "org_1" } }) },
          { "billing_address", object({ { "country", "DE" } }) },
          { "product", object({ { "name", "Pro" }, { "organization_id", "org_1" } }) },
          { "items", array({ object({ { "label", "Pro" }, { "amount", 1000 } }) }) } });
    const JsonValue refund = object({ { "id", "ref_1" },
                                      { "created_at", "2026-10-02T10:00:00Z" },
                                      { "status", "succeeded" },
                                      { "amount", 500 },
                                      { "tax_amount", 100 },
                                      { "currency", "eur" },
                                      { "organization_id", "org_1" },
                                      { "order_id", "ord_1" } });
    // Three fields are explicit nulls, so the subscription decoder meets null members and not only
    // missing ones.
    const JsonValue subscription = object(
        { { "id", "sub_1" },
          { "amount", 900 },
          { "currency", "usd" },
          { "status", "active" },
          { "recurring_interval", "month" },
          { "recurring_interval_count", 1 },
          { "cancel_at_period_end", false },
          { "current_period_end", "2026-11-01T10:00:00Z" },
          { "ends_at", nullptr },
          { "trial_end", nullptr },
          { "discount_id", nullptr },
          { "prices", array({ object({ { "amount_type", "fixed" }, { "tax_behavior", "exclusive" } }) }) } });
    const auto kindSeed = [](int kind, const JsonValue& body) {
        seed("polar", QString::number(kind), char(kind) + body.toJson());
    };
    kindSeed(0, object({ { "id", "org_1" }, { "default_tax_behavior", "location" } }));
    kindSeed(1, page(order));
    kindSeed(2, page(refund));
    kindSeed(3, page(subscription));
}

// A service-account key file around a fresh RSA key, as Google hands it out.
QByteArray serviceAccountKeyFile()
{
    // Generates a new 2048-bit RSA key on each run, so this seed differs between runs; a failed
    // key, buffer or PEM write stops the program with status 1.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    // Writes the key as PKCS#8 PEM with no cipher or passphrase into a memory BIO.
    if (!key || !bio || PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        std::fprintf(stderr, "cannot make an RSA key\n");
        std::exit(1);
    }
    char* pem = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the text is copied into a QString
    // before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &pem);
    const QString privateKey = QString::fromLatin1(pem, size);
    BIO_free(bio);
    EVP_PKEY_free(key);
    return object({ { "type", "service_account" },
                    { "project_id", "tiny-studio" },
                    { "private_key_id", "kid-1" },
                    { "private_key", privateKey },
                    { "client_email", "reporter@tiny-studio.iam.gserviceaccount.com" },
                    { "client_id", "1234567890" },
                    { "token_uri", "https://oauth2.googleapis.com/token" } })
        .toJson();
}

void analyticsSeeds()
{
    // Seeds kinds 0 to 12 for the analytics folder; some replies serve several kinds: the token
    // serves 2, 5 and 6, and the page report serves 1 and 8.
    const auto value = [](const char* text) { return object({ { "value", text } }); };
    const auto metricRow = [](std::vector<JsonValue> values) {
        return object({ { "metricValues", array(std::move(values)) } });
    };
    const JsonValue metadata = object(
        { { "currencyCode", "EUR" }, { "timeZone", "Europe/Bratislava" }, { "subjectToThresholding", true } });
    // Four metric headers and one row of four string values, with subjectToThresholding set in the
    // metadata.
    const JsonValue totals = object(
        { { "metricHeaders",
            array({ object({ { "name", "totalUsers" }, { "type", "TYPE_INTEGER" } }),
                    object({ { "name", "sessions" }, { "type", "TYPE_INTEGER" } }),
                    object({ { "name", "screenPageViews" }, { "type", "TYPE_INTEGER" } }),
                    object({ { "name", "engagementRate" }, { "type", "TYPE_FLOAT" } }) }) },
          { "rows", array({ metricRow({ value("12"), value("15"), value("40"), value("0.55") }) }) },
          { "rowCount", 1 },
          { "metadata", metadata },
          { "kind", "analyticsData#runReport" } });
    const auto dimensionRow = [&value](const char* name, const char* count) {
        return object({ { "dimensionValues", array({ value(name) }) }, { "metricValues", array({ value(count) }) } });
    };
    // The page rows include a count with a leading plus sign and a path that mixes a combining
    // accent with a precomposed letter; rowCount 4 matches the four rows.
    const JsonValue pages = object({ { "rows",
                                       array({ dimensionRow("/", "+12"), dimensionRow("/pricing", "7"),
                                               dimensionRow("/e\u0301t\u00e9", "3"), dimensionRow("/more", "1") }) },
                                     { "rowCount", 4 } });
    const JsonValue token = object({ { "access_token", "ya29.access" },
                                     { "expires_in", 3599 },
                                     { "token_type", "Bearer" },
                                     { "scope", "openid https://www.googleapis.com/auth/analytics.readonly email" },
                                     { "refresh_token", "1//refresh" } });
    // The second account summary has no display name and an empty property list, and nextPageToken
    // points to a further page.
    const JsonValue accounts = object(
        { { "accountSummaries",
            array({ object({ { "displayName", "Tiny Studio" },
                             { "propertySummaries",
                               array({ object({ { "property", "properties/42" }, { "displayName", "Shop" } }) }) } }),
                    object({ { "propertySummaries", array({}) } }) }) },
          { "nextPageToken", "page-2" } });
    const JsonValue streams = object(
        { { "dataStreams",
            array(
                { object({ { "name", "properties/42/dataStreams/7" },
                           { "type", "WEB_DATA_STREAM" },
                           { "displayName", "Shop site" },
                           { "webStreamData", object({ { "defaultUri", "https://WWW.Tiny.Studio/" } }) } }),
                  object({ { "name", "properties/42/dataStreams/8" }, { "type", "ANDROID_APP_DATA_STREAM" } }) }) } });
    const JsonValue identity = object(
        { { "sub", "1057" }, { "email", "ana@example.com" }, { "email_verified", true } });

    AnalyticsConnection keyed;
    keyed.id = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    keyed.propertyID = QStringLiteral("42");
    keyed.domain = QStringLiteral("tiny.studio");
    keyed.includeWWW = true;
    keyed.email = QStringLiteral("reporter@tiny-studio.iam.gserviceaccount.com");
    // The two connections differ only in auth method and stream ID: signedIn copies keyed and sets
    // both.
    AnalyticsConnection signedIn = keyed;
    signedIn.authMethod = QStringLiteral("oauth");
    signedIn.streamID = QStringLiteral("properties/42/dataStreams/7");
    const GoogleOAuthCredential credential { QStringLiteral("oauth"),
                                             QStringLiteral("1234-abc.apps.googleusercontent.com"),
                                             QStringLiteral("1//refresh"), QStringLiteral("ana@example.com"),
                                             QStringLiteral("1057") };
    const JsonValue clientFile = object({ { "installed",
                                            object({ { "client_id", "1234-abc.apps.googleusercontent.com" },
                                                     { "client_secret", "s3cr+t" },
                                                     { "redirect_uris", array({ "http://localhost" }) } }) } });

    // This body is already bytes, because kinds 9 and 11 come from functions that return a
    // QByteArray rather than a JsonValue.
    const auto kindSeed = [](int kind, const QByteArray& body) {
        seed("analytics", QString::number(kind), char(kind) + body);
    };
    kindSeed(0, totals.toJson());
    kindSeed(1, pages.toJson());
    kindSeed(2, token.toJson());
    kindSeed(3, accounts.toJson());
    kindSeed(4, streams.toJson());
    kindSeed(5, token.toJson());
    kindSeed(6, token.toJson());
    kindSeed(7, identity.toJson());
    kindSeed(8, pages.toJson());
    kindSeed(9, AnalyticsConnection::encodeList({ keyed, signedIn }));
    kindSeed(10, credential.toJson().toJson());
    kindSeed(11, serviceAccountKeyFile());
    kindSeed(12, clientFile.toJson());
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly two arguments are needed, and the program returns 2 otherwise. Defaults is given a
    // file path inside a temporary folder, which is removed when main returns.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <Stripe example objects file>\n", argv[0]);
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    const Defaults defaults(scratch.filePath(QStringLiteral("defaults.conf")));
    // The Stripe seeds are the only ones that read an input file, so a bad second argument fails
    // only after the history, queue, json and decimal seeds exist.
    historySeeds(defaults);
    queueSeeds(defaults);
    jsonSeeds(defaults);
    decimalSeeds();
    stripeSeeds(QString::fromLocal8Bit(argv[2]));
    dodoSeeds();
    polarSeeds();
    analyticsSeeds();
    return 0;
}
