/*
 * Gives Polar tests JSON builders for orders, refunds, subscriptions, prices and organizations, a
 * paging list handler, and a PolarTest fixture that owns two FixtureServer instances, one for
 * production and one for sandbox. SetUp points the source's two base-URL environment variables at
 * those servers, and TearDown clears them, so every request a test provokes lands on a local
 * route. A test usually calls connection() to put a token in the key store and serve() to route
 * the three lists and the organization object, then drives the source. PolarConnectingTest does
 * that serving in SetUp, with empty lists on both servers.
 */
#pragma once

// A local Polar for the source's tests: reply bodies shaped like the objects of
// Polar's OpenAPI document (with members the source ignores, too), lists that
// page by page and limit with a max_page, recording callbacks, and a source
// wired to all of it.

#include "payments/polar/PolarPayments.h"

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"
#include "JsonEdits.h"
#include "PaymentTestSupport.h"

#include "core/Defaults.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// GoogleTest looks for a PrintTo overload when it prints the values of a failed assertion; this
// one shows a QString as its UTF-8 text between double quotes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace polar_test {

using testsupport::Recorder;
using testsupport::TestCredentials;
using testsupport::waitUntil;
using testsupport::with;
using testsupport::without;

// Organization id that connection(), serve(), organizationObject() and the record builders use by
// default; serve() also puts it in the path of the single-organization route.
inline const QString organization = QStringLiteral("1dbfc517-0bbf-4301-9ba8-555ca42b9737");
// A second id, different from organization, for building records whose organization_id does not
// match the connection's.
inline const QString otherOrganization = QStringLiteral("9e0a4f1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b");

// Wraps items into a JSON array value; the builders below use it for list members such as items
// and prices, and for the items of a page.
inline JsonValue array(std::vector<JsonValue> items)
{
    return JsonValue(JsonValue::Array(std::move(items)));
}

// An item of GET /v1/orders/: paid, `net` + `tax` minor units in "usd", one line.
inline JsonValue order(const QString& id, const QString& createdAt, std::int64_t net, std::int64_t tax = 0,
                       const QString& org = organization)
{
    // The nested customer and product both carry `org` as organization_id, so an order built with
    // otherOrganization belongs elsewhere in both places; the order object itself has no
    // organization_id member.
    const JsonValue customer = JsonObjectWriter()
                                   .set(QStringLiteral("id"), "cus_1")
                                   .set(QStringLiteral("email"), "ada@example.com")
                                   .set(QStringLiteral("name"), "Ada Lovelace")
                                   .set(QStringLiteral("organization_id"), org)
                                   .take();
    const JsonValue address = JsonObjectWriter()
                                  .set(QStringLiteral("line1"), nullptr)
                                  .set(QStringLiteral("postal_code"), "10115")
                                  .set(QStringLiteral("city"), "Berlin")
                                  .set(QStringLiteral("country"), "DE")
                                  .take();
    const JsonValue product = JsonObjectWriter()
                                  .set(QStringLiteral("id"), "prod_1")
                                  .set(QStringLiteral("name"), "Studio Pro")
                                  .set(QStringLiteral("is_recurring"), false)
                                  .set(QStringLiteral("organization_id"), org)
                                  .take();
    // The single line holds the whole net and tax, so the line sums equal the order's net_amount
    // and tax_amount.
    const JsonValue item = JsonObjectWriter()
                               .set(QStringLiteral("id"), "item_1")
                               .set(QStringLiteral("label"), "Studio Pro")
                               .set(QStringLiteral("amount"), JsonValue(net))
                               .set(QStringLiteral("tax_amount"), JsonValue(tax))
                               .set(QStringLiteral("proration"), false)
                               .take();
    // total_amount is derived as net + tax, with discount and refunded amounts fixed at 0:
    // order(id, at, 1000, 190) gives subtotal 1000, net 1000, tax 190 and total 1190.
    return JsonObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("created_at"), createdAt)
        .set(QStringLiteral("modified_at"), nullptr)
        .set(QStringLiteral("status"), "paid")
        .set(QStringLiteral("paid"), true)
        .set(QStringLiteral("subtotal_amount"), JsonValue(net))
        .set(QStringLiteral("discount_amount"), 0)
        .set(QStringLiteral("net_amount"), JsonValue(net))
        .set(QStringLiteral("tax_amount"), JsonValue(tax))
        .set(QStringLiteral("total_amount"), JsonValue(net + tax))
        .set(QStringLiteral("refunded_amount"), 0)
        .set(QStringLiteral("currency"), "usd")
        .set(QStringLiteral("billing_reason"), "purchase")
        .set(QStringLiteral("billing_address"), address)
        .set(QStringLiteral("customer_id"), "cus_1")
        .set(QStringLiteral("product_id"), "prod_1")
        .set(QStringLiteral("customer"), customer)
        .set(QStringLiteral("product"), product)
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("items"), array({ item }))
        .take();
}

// An item of GET /v1/refunds/: succeeded, of `order`.
inline JsonValue refund(const QString& id, const QString& orderID, const QString& createdAt, std::int64_t amount,
                        std::int64_t tax = 0, const char* currency = "usd", const QString& org = organization)
{
    // amount and tax_amount are independent arguments, so a test makes a partial refund by
    // choosing both against the order's net and tax; currency and org default to the same "usd"
    // and organization as order().
    return JsonObjectWriter()
        .set(QStringLiteral("created_at"), createdAt)
        .set(QStringLiteral("modified_at"), nullptr)
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("reason"), "customer_request")
        .set(QStringLiteral("amount"), JsonValue(amount))
        .set(QStringLiteral("tax_amount"), JsonValue(tax))
        .set(QStringLiteral("currency"), currency)
        .set(QStringLiteral("organization_id"), org)
        .set(QStringLiteral("order_id"), orderID)
        .set(QStringLiteral("subscription_id"), nullptr)
        .set(QStringLiteral("customer_id"), "cus_1")
        .set(QStringLiteral("revoke_benefits"), false)
        .take();
}

// A fixed, tax-exclusive price.
inline JsonValue price(JsonValue taxBehavior = "exclusive", const char* amountType = "fixed")
{
    // taxBehavior is a JsonValue, so a test can pass null as well as a string; price_amount stays
    // 1000 whatever amount the enclosing subscription has.
    return JsonObjectWriter()
        .set(QStringLiteral("id"), "price_1")
        .set(QStringLiteral("amount_type"), amountType)
        .set(QStringLiteral("price_currency"), "usd")
        .set(QStringLiteral("price_amount"), 1000)
        .set(QStringLiteral("tax_behavior"), taxBehavior)
        .set(QStringLiteral("is_archived"), false)
        .take();
}

// An item of GET /v1/subscriptions/: active, `amount` minor units every `count` `interval`.
inline JsonValue subscription(const QString& id, std::int64_t amount, const char* interval = "month",
                              std::int64_t count = 1)
{
    // Status, periods and the price are the same on every call, and only id, amount, interval and
    // count vary: subscription("s", 12000, "year") is 12000 minor units once a year.
    return JsonObjectWriter()
        .set(QStringLiteral("created_at"), "2024-01-01T00:00:00Z")
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("amount"), JsonValue(amount))
        .set(QStringLiteral("currency"), "usd")
        .set(QStringLiteral("recurring_interval"), interval)
        .set(QStringLiteral("recurring_interval_count"), JsonValue(count))
        .set(QStringLiteral("status"), "active")
        .set(QStringLiteral("current_period_start"), "2025-06-01T00:00:00Z")
        .set(QStringLiteral("current_period_end"), "2025-07-01T00:00:00Z")
        .set(QStringLiteral("trial_start"), nullptr)
        .set(QStringLiteral("trial_end"), nullptr)
        .set(QStringLiteral("cancel_at_period_end"), false)
        .set(QStringLiteral("canceled_at"), nullptr)
        .set(QStringLiteral("started_at"), "2024-01-01T00:00:00Z")
        .set(QStringLiteral("ends_at"), nullptr)
        .set(QStringLiteral("ended_at"), nullptr)
        .set(QStringLiteral("customer_id"), "cus_1")
        .set(QStringLiteral("product_id"), "prod_1")
        .set(QStringLiteral("discount_id"), nullptr)
        .set(QStringLiteral("prices"), array({ price() }))
        .take();
}

// One organization object, used both for GET /v1/organizations/<id> and as the only item of
// serveOrganizations()' list; taxBehavior fills default_tax_behavior.
inline JsonValue organizationObject(const QString& id = organization, const char* taxBehavior = "exclusive")
{
    return JsonObjectWriter()
        .set(QStringLiteral("created_at"), "2024-01-01T00:00:00Z")
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), "Acme")
        .set(QStringLiteral("slug"), "acme")
        .set(QStringLiteral("default_tax_behavior"), taxBehavior)
        .take();
}

// Serializes one page of a list reply: total_count is the number of records handed in, and
// max_page defaults to 1, so a plain page(...) call describes a one-page list.
inline QByteArray page(std::vector<JsonValue> records, std::int64_t maxPage = 1)
{
    const JsonValue pagination = JsonObjectWriter()
                                     .set(QStringLiteral("total_count"), JsonValue(std::int64_t(records.size())))
                                     .set(QStringLiteral("max_page"), JsonValue(maxPage))
                                     .take();
    return JsonObjectWriter()
        .set(QStringLiteral("items"), array(std::move(records)))
        .set(QStringLiteral("pagination"), pagination)
        .take()
        .toJson();
}

// Serves `records` the way Polar pages a list: `limit` records (10 when not
// given) of page `page` (from 1), with the number of the last page.
inline FixtureServer::Handler listHandler(std::vector<JsonValue> records)
{
    // The lambda takes its own copy of the records by move, so the route keeps the list it was
    // given for as long as the handler lives.
    return [records = std::move(records)](const FixtureServer::Request& request) {
        // A missing limit falls back to 10 and a missing page to 1.
        const std::size_t limit = request.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("10")).toUInt();
        const std::size_t number = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toUInt();
        // Pages count from 1, so page n starts at limit*(n-1); clamping start and end to the size
        // turns a page past the end into an empty page rather than an out-of-range slice. With 25
        // records and limit 10, page 2 is records 10 to 19, page 3 is records 20 to 24 and page 4
        // is empty.
        const std::size_t start = std::min(records.size(), limit * (number - 1));
        const std::size_t end = std::min(records.size(), start + limit);
        // Rounds up: 25 records at limit 10 give max_page 3, 20 records give 2, and an empty list
        // gives 0.
        const std::int64_t maxPage = std::int64_t((records.size() + limit - 1) / limit);
        return FixtureServer::Response::json(
            page(std::vector<JsonValue>(records.begin() + std::ptrdiff_t(start), records.begin() + std::ptrdiff_t(end)),
                 maxPage));
    };
}

// Flattens the request's query into name=value strings, in the order queryItems yields them, so a
// test can compare all the parameters with one EXPECT_EQ.
inline QStringList queryOf(const FixtureServer::Request& request)
{
    QStringList out;
    for (const auto& [name, value] : request.queryItems)
        out.append(name + u'=' + value);
    return out;
}

// Fixture base for PolarPayments: PaymentSourceTest supplies members such as now, keys and
// source(), and this class adds the two Polar servers and the helpers built on them.
class PolarTest : public testsupport::PaymentSourceTest<PolarPayments> {
protected:
    // Token that connection() stores for each connection it makes; tests compare the stored key
    // against it.
    static constexpr auto token = "polar_oat_1";

    // Each environment gets its own server, so a test can tell from requests() which environment
    // the source called.
    FixtureServer production;
    FixtureServer sandbox;

    // 2025-06-15T15:13:20Z
    PolarTest()
        : PaymentSourceTest(QDateTime::fromSecsSinceEpoch(1'750'000'400, Qt::UTC))
    {
    }

    // The environment variables are set only after the base SetUp has run.
    void SetUp() override
    {
        PaymentSourceTest::SetUp();
        qputenv("TILLORY_POLAR_URL", production.baseUrl().toUtf8());
        qputenv("TILLORY_POLAR_SANDBOX_URL", sandbox.baseUrl().toUtf8());
    }

    // Unsetting both variables keeps them from carrying over into a later test.
    void TearDown() override
    {
        PaymentSourceTest::TearDown();
        qunsetenv("TILLORY_POLAR_URL");
        qunsetenv("TILLORY_POLAR_SANDBOX_URL");
    }

    // A moment relative to now as Polar writes it.
    QString at(qint64 secondsFromNow) const
    {
        // Formats now plus the offset in UTC, with milliseconds and a literal Z; because now holds
        // whole seconds, the fraction reads .000 unless a test changes now to something else.
        return now.addSecs(secondsFromNow).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
    }

    // A sandbox connection made now, its token in the store.
    PolarConnection connection(const QString& name = QStringLiteral("Books"), bool testMode = true)
    {
        // The helper only puts the token into the key store under the new id; tests hand the
        // returned connection to storeConnections() when the source must find it.
        PolarConnection c = PolarConnection::make(name, testMode, organization, now);
        keys->items.insert(c.id, QString::fromLatin1(token));
        return c;
    }

    // The lists and the organization of a sync at `server`.
    void serve(FixtureServer& server, std::vector<JsonValue> orders, std::vector<JsonValue> refunds = {},
               std::vector<JsonValue> subscriptions = {}, const char* taxBehavior = "exclusive")
    {
        // Each list gets its own listHandler, so paging works per resource; the organization route
        // always answers the same object, with default_tax_behavior taken from taxBehavior.
        server.route("GET", "/v1/orders/", listHandler(std::move(orders)));
        server.route("GET", "/v1/refunds/", listHandler(std::move(refunds)));
        server.route("GET", "/v1/subscriptions/", listHandler(std::move(subscriptions)));
        server.route("GET", "/v1/organizations/" + organization.toUtf8(),
                     FixtureServer::Response::json(organizationObject(organization, taxBehavior).toJson()));
    }

    // Both environments list the one organization a token sees.
    void serveOrganizations()
    {
        // Both servers get the same one-item page, which lists organization with the default tax
        // behavior.
        for (FixtureServer* server : { &sandbox, &production })
            server->route("GET", "/v1/organizations/", FixtureServer::Response::json(page({ organizationObject() })));
    }
};

// Both environments answer with empty lists and list the one organization: what a connect needs.
class PolarConnectingTest : public PolarTest {
protected:
    // Empty orders, refunds and subscriptions on both servers mean that a sync following a connect
    // finds nothing, whichever environment the connect chose.
    void SetUp() override
    {
        PolarTest::SetUp();
        serve(sandbox, {});
        serve(production, {});
        serveOrganizations();
    }
};

} // namespace polar_test
