/*
 * Gives the Dodo source tests JSON reply builders, a paging list handler and a fixture that points
 * the source at two local servers. The builders nest: listedPayment embeds customer, payment takes
 * a listed payment as its base through with, and items wraps any records in the envelope that
 * listHandler slices for each request. DodoTest sets the live and test base-URL environment
 * variables in SetUp, after the base setup, and clears them in TearDown. Its helpers chain too:
 * sale registers a payment's detail and line-item routes through servePayment and returns the list
 * item a test then hands to serveLists.
 */
#pragma once

// A local Dodo Payments for the source's tests: reply bodies shaped like the
// objects of Dodo's OpenAPI document (with the members the source ignores, too),
// lists that page by page_size and page_number, recording callbacks, and a
// source wired to all of it.

#include "payments/dodo/DodoPayments.h"

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"
#include "JsonEdits.h"
#include "PaymentTestSupport.h"

#include "core/Defaults.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Writes the bytes as they are between quotes, so a failing comparison of reply bodies shows their
// text instead of a byte dump.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace dodo_test {

// ---- reply bodies ----

using testsupport::with;
using testsupport::without;

// Only the email can vary; the ID and name are the same in every reply that embeds a customer.
inline JsonValue customer(const QString& email = QStringLiteral("ada@example.com"))
{
    return JsonObjectWriter()
        .set(QStringLiteral("customer_id"), "cus_ada")
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("name"), "Ada Lovelace")
        .take();
}

// One fixed address, shared by full payments and subscriptions.
inline JsonValue billing()
{
    return JsonObjectWriter()
        .set(QStringLiteral("city"), "Bratislava")
        .set(QStringLiteral("country"), "SK")
        .set(QStringLiteral("state"), "BA")
        .set(QStringLiteral("street"), "Main 1")
        .set(QStringLiteral("zipcode"), "81101")
        .take();
}

// An item of GET /payments: a succeeded payment of `total` minor units.
inline JsonValue listedPayment(const QString& id, const QString& createdAt, std::int64_t total,
                               const char* currency = "EUR", const char* brand = "bra_main")
{
    // The embedded customer always has the default email and status is always succeeded, so tests
    // vary only the ID, creation time, amount, currency and brand.
    return JsonObjectWriter()
        .set(QStringLiteral("brand_id"), brand)
        .set(QStringLiteral("created_at"), createdAt)
        .set(QStringLiteral("currency"), currency)
        .set(QStringLiteral("customer"), customer())
        .set(QStringLiteral("digital_products_delivered"), false)
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("payment_id"), id)
        .set(QStringLiteral("payment_method"), "card")
        .set(QStringLiteral("payment_method_type"), nullptr)
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("subscription_id"), nullptr)
        .set(QStringLiteral("total_amount"), JsonValue(total))
        .take();
}

// The reply of GET /payments/{id}: the listed payment with its billing address,
// tax and the rest of a full payment.
inline JsonValue payment(const QString& id, const QString& createdAt, std::int64_t total, JsonValue tax = nullptr,
                         const char* currency = "EUR", const char* brand = "bra_main")
{
    // The listed payment is the base, so the detail reply repeats every listed member.
    // settlement_amount equals total and settlement_currency equals currency, and tax stays null
    // unless the test passes one.
    return with(listedPayment(id, createdAt, total, currency, brand),
                { { "billing", billing() },
                  { "business_id", "bus_1" },
                  { "disputes", JsonValue::array() },
                  { "refunds", JsonValue::array() },
                  { "settlement_amount", JsonValue(total) },
                  { "settlement_currency", currency },
                  { "settlement_tax", nullptr },
                  { "tax", tax },
                  { "product_cart", nullptr } });
}

// refundable_amount repeats amount, so every item reads as not yet refunded. name and description
// are JsonValue so a test can pass null for either.
inline JsonValue lineItem(const QString& id, JsonValue name, JsonValue description, std::int64_t amount,
                          std::int64_t tax)
{
    return JsonObjectWriter()
        .set(QStringLiteral("amount"), JsonValue(amount))
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("items_id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("refundable_amount"), JsonValue(amount))
        .set(QStringLiteral("tax"), JsonValue(tax))
        .take();
}

// One currency covers all the items of a line-items reply.
inline JsonValue lines(const char* currency, std::vector<JsonValue> items)
{
    return JsonObjectWriter()
        .set(QStringLiteral("currency"), currency)
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array(std::move(items))))
        .take();
}

// An item of GET /refunds; `amount` and `currency` null unless given.
inline JsonValue refund(const QString& id, const QString& paymentID, const QString& createdAt, JsonValue amount,
                        JsonValue currency = "EUR", bool partial = false, const char* brand = "bra_main")
{
    // status is always succeeded and reason is always null; is_partial is false unless the test
    // passes partial.
    return JsonObjectWriter()
        .set(QStringLiteral("amount"), amount)
        .set(QStringLiteral("brand_id"), brand)
        .set(QStringLiteral("business_id"), "bus_1")
        .set(QStringLiteral("created_at"), createdAt)
        .set(QStringLiteral("currency"), currency)
        .set(QStringLiteral("is_partial"), partial)
        .set(QStringLiteral("payment_id"), paymentID)
        .set(QStringLiteral("reason"), nullptr)
        .set(QStringLiteral("refund_id"), id)
        .set(QStringLiteral("status"), "succeeded")
        .take();
}

// An item of GET /subscriptions: active, `amount` minor units before tax every
// `count` `interval`, created long ago without a trial.
inline JsonValue subscription(const QString& id, std::int64_t amount, const char* interval = "Month",
                              std::int64_t count = 1, const char* currency = "EUR")
{
    // The dates are fixed strings, not derived from the fixture's now, so they do not move when
    // the clock does. Only the amount, interval, count and currency vary.
    return JsonObjectWriter()
        .set(QStringLiteral("billing"), billing())
        .set(QStringLiteral("cancel_at_next_billing_date"), false)
        .set(QStringLiteral("cancelled_at"), nullptr)
        .set(QStringLiteral("created_at"), "2024-01-01T00:00:00.000Z")
        .set(QStringLiteral("currency"), currency)
        .set(QStringLiteral("customer"), customer())
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("next_billing_date"), "2025-07-01T00:00:00Z")
        .set(QStringLiteral("on_demand"), false)
        .set(QStringLiteral("payment_frequency_count"), JsonValue(count))
        .set(QStringLiteral("payment_frequency_interval"), interval)
        .set(QStringLiteral("previous_billing_date"), "2025-06-01T00:00:00Z")
        .set(QStringLiteral("product_id"), "pdt_1")
        .set(QStringLiteral("quantity"), 1)
        .set(QStringLiteral("recurring_pre_tax_amount"), JsonValue(amount))
        .set(QStringLiteral("status"), "active")
        .set(QStringLiteral("subscription_id"), id)
        .set(QStringLiteral("subscription_period_count"), 1)
        .set(QStringLiteral("subscription_period_interval"), "Year")
        .set(QStringLiteral("tax_inclusive"), false)
        .set(QStringLiteral("trial_period_days"), 0)
        .take();
}

// Serializes the records into the body that every list route returns: an object whose only member
// is items.
inline QByteArray items(std::vector<JsonValue> records)
{
    return JsonObjectWriter()
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array(std::move(records))))
        .take()
        .toJson();
}

// ---- the local service ----

// Serves `records` the way Dodo pages a list: page_size records (10 when not
// given) of page page_number (0 when not given).
inline FixtureServer::Handler listHandler(std::vector<JsonValue> records)
{
    // The records move into the handler, so every request slices the same captured list.
    return [records = std::move(records)](const FixtureServer::Request& request) {
        // toUInt gives 0 for a value that is not a number, so page_size=abc yields empty pages
        // rather than an error.
        const std::size_t size
            = request.queryValue(QStringLiteral("page_size")).value_or(QStringLiteral("10")).toUInt();
        const std::size_t number
            = request.queryValue(QStringLiteral("page_number")).value_or(QStringLiteral("0")).toUInt();
        // Clamping both ends keeps a page past the end empty instead of out of range. With 25
        // records and page_size 10, page_number 2 gives records 20 to 25, and page_number 3 gives
        // start 25 and end 25, an empty items list.
        const std::size_t start = std::min(records.size(), size * number);
        const std::size_t end = std::min(records.size(), start + size);
        // The offsets are cast to ptrdiff_t for the iterator arithmetic; the range copy leaves the
        // captured records unchanged.
        return FixtureServer::Response::json(items(
            std::vector<JsonValue>(records.begin() + std::ptrdiff_t(start), records.begin() + std::ptrdiff_t(end))));
    };
}

// A reply carrying only a status code and an optional body, for refusals such as 401.
inline FixtureServer::Response statusReply(int code, QByteArray bodyText = {})
{
    return FixtureServer::Response::withStatus(code, std::move(bodyText));
}

// Lists each query item as name=value in the order the request carries them, duplicates included,
// so a test can compare a request's parameters as plain strings.
inline QStringList queryOf(const FixtureServer::Request& request)
{
    QStringList out;
    for (const auto& [name, value] : request.queryItems)
        out.append(name + u'=' + value);
    return out;
}

using testsupport::Recorder;
using testsupport::spin;
using testsupport::TestCredentials;
using testsupport::waitUntil;

// Fixture for the Dodo source with a fixed clock, one server per environment, and helpers that
// fill the key store and the servers' routes.
class DodoTest : public testsupport::PaymentSourceTest<DodoPayments> {
protected:
    // The key that every connection made by connection() stores.
    static constexpr auto apiKey = "dodo_key_1";

    // live answers live-mode connections and test answers test-mode ones, through the base URLs
    // that SetUp exports.
    FixtureServer live;
    FixtureServer test;

    // 2025-06-15T15:13:20Z
    DodoTest()
        : PaymentSourceTest(QDateTime::fromSecsSinceEpoch(1'750'000'400, Qt::UTC))
    {
    }

    void SetUp() override
    {
        PaymentSourceTest::SetUp();
        // The URL variables stay set for the whole test, so every request the source makes reaches
        // one of these two servers.
        qputenv("TILLORY_DODO_LIVE_URL", live.baseUrl().toUtf8());
        qputenv("TILLORY_DODO_TEST_URL", test.baseUrl().toUtf8());
    }

    void TearDown() override
    {
        PaymentSourceTest::TearDown();
        // Clearing them keeps the next test from inheriting the URLs of servers that this
        // fixture's destruction takes down.
        qunsetenv("TILLORY_DODO_LIVE_URL");
        qunsetenv("TILLORY_DODO_TEST_URL");
    }

    // A moment relative to now as Dodo writes it.
    QString at(qint64 secondsFromNow, bool fraction = false) const
    {
        // Example: at(-60) is one minute before now. fraction adds milliseconds, the .000Z form
        // that subscription() also uses.
        const QDateTime moment = now.addSecs(secondsFromNow);
        return moment.toString(fraction ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")
                                        : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    }

    // A test-mode connection whose key is in the store.
    DodoConnection connection(const QString& name = QStringLiteral("Shop"), const QString& brand = {},
                              bool testMode = true)
    {
        // The key goes into the store under the connection's id, the same id a test later looks it
        // up by.
        DodoConnection c = DodoConnection::make(name, testMode, brand);
        keys->items.insert(c.id, QString::fromLatin1(apiKey));
        return c;
    }

    // The lists of the sync at `server`.
    void serveLists(FixtureServer& server, std::vector<JsonValue> payments, std::vector<JsonValue> refunds = {},
                    std::vector<JsonValue> subscriptions = {})
    {
        // Each list gets its own paging handler; a list that is not given is served empty.
        server.route("GET", "/payments", listHandler(std::move(payments)));
        server.route("GET", "/refunds", listHandler(std::move(refunds)));
        server.route("GET", "/subscriptions", listHandler(std::move(subscriptions)));
    }

    // One payment's object and line items at `server`.
    void servePayment(FixtureServer& server, const JsonValue& paymentObject, const JsonValue& lineItems)
    {
        // paymentObject must have a payment_id member, since its value builds both route paths.
        const QByteArray id = paymentObject.find(u"payment_id")->stringValue().toUtf8();
        server.route("GET", "/payments/" + id, FixtureServer::Response::json(paymentObject.toJson()));
        server.route("GET", "/payments/" + id + "/line-items", FixtureServer::Response::json(lineItems.toJson()));
    }

    // A listed payment and its object with one line item of the whole amount.
    JsonValue sale(FixtureServer& server, const QString& id, qint64 secondsFromNow, std::int64_t total,
                   JsonValue tax = nullptr)
    {
        // Both replies share one creation time, so the listed and full payment agree. The single
        // line item carries the whole total with zero tax and a null description.
        const QString created = at(secondsFromNow);
        servePayment(server, payment(id, created, total, tax),
                     lines("EUR", { lineItem(QStringLiteral("li_") + id, "Studio Pro", nullptr, total, 0) }));
        // The detail routes are already registered; the returned list item is meant for
        // serveLists.
        return listedPayment(id, created, total);
    }
};

} // namespace dodo_test
