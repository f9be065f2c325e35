/*
 * Runs a local HTTP fixture server that answers like Stripe's list API, and gives each test a
 * payment source fixture pointed at it. listHandler serves a fixed set of records one page at a
 * time, using limit and starting_after. serve, serveObject, serveEmptyAccount and serveConnectable
 * install such routes on the fixture's server. testConnection builds a connection and stores its
 * key under the connection's id in the fixture's key store. SetUp exports the server's base URL
 * after the base fixture is ready, and TearDown unsets it so later tests in the process do not
 * inherit it.
 */
#pragma once

// A local Stripe for the source's tests: list endpoints that page like Stripe's,
// recording callbacks, and a source wired to both.

#include "payments/stripe/StripePayments.h"

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"
#include "PaymentTestSupport.h"
#include "StripeFixtures.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace stripe_test {

using namespace stripe_fixtures;

using testsupport::Recorder;
using testsupport::TestCredentials;

// A reply with only a status (and an optional body).
inline FixtureServer::Response statusReply(int code, QByteArray bodyText = {})
{
    FixtureServer::Response response;
    response.status = code;
    response.body = std::move(bodyText);
    return response;
}

// Serves `records` at `path` the way Stripe pages a list: `limit` records after
// the `starting_after` id, with has_more when more follow.
inline FixtureServer::Handler listHandler(std::vector<JsonValue> records, QByteArray url)
{
    return [records = std::move(records), url](const FixtureServer::Request& request) {
        // A missing limit means 10. A non-numeric one reads as 0, which yields an empty page that
        // still reports has_more whenever any records exist.
        const int limit = request.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("10")).toInt();
        std::size_t start = 0;
        // Every record is scanned, so with duplicate ids the last match wins. An id that matches
        // nothing leaves start at 0, and the first page is served again.
        if (auto after = request.queryValue(QStringLiteral("starting_after"))) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i].find(u"id")->stringValue() == *after)
                    start = i + 1;
            }
        }
        // With 25 records, limit 10 and starting_after the 10th id, start is 10, end is 20 and
        // has_more is true. After the 20th id, end is 25 and has_more is false.
        const std::size_t end = std::min(records.size(), start + std::size_t(limit));
        std::vector<JsonValue> slice(records.begin() + std::ptrdiff_t(start), records.begin() + std::ptrdiff_t(end));
        return FixtureServer::Response::json(body(page(std::move(slice), end < records.size(), url.constData())));
    };
}

// Renders each query item as name=value, in the order received, so tests can assert on exactly
// what the source asked for.
inline QStringList queryOf(const FixtureServer::Request& request)
{
    QStringList items;
    for (const auto& [name, value] : request.queryItems)
        items.append(name + u'=' + value);
    return items;
}

using testsupport::spin;
using testsupport::waitUntil;

class StripeTest : public testsupport::PaymentSourceTest<StripePayments> {
protected:
    static constexpr auto testKey = "rk_test_abc";
    static constexpr auto liveKey = "rk_live_abc";

    FixtureServer server;

    // Hands the base fixture a fixed instant so time-dependent results repeat from run to run.
    StripeTest()
        : PaymentSourceTest(QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC))
    {
    }

    void SetUp() override
    {
        PaymentSourceTest::SetUp();
        // Runs after the base SetUp so the variable holds this test's server port.
        qputenv("TILLORY_STRIPE_URL", server.baseUrl().toUtf8());
    }

    void TearDown() override
    {
        PaymentSourceTest::TearDown();
        qunsetenv("TILLORY_STRIPE_URL");
    }

    StripeConnection testConnection(const QString& name = QStringLiteral("Shop"))
    {
        StripeConnection c = StripeConnection::make(name, true, QStringLiteral("acct_test"));
        // Keyed by the connection's id, which lets a source built on this connection find its key.
        keys->items.insert(c.id, QString::fromLatin1(testKey));
        return c;
    }

    // Empty lists at every endpoint the sync reads.
    void serveEmptyAccount()
    {
        // These routes are registered without a query, so they answer whatever paging query the
        // sync sends.
        server.route("GET", "/v1/charges", listHandler({}, "/v1/charges"));
        server.route("GET", "/v1/refunds", listHandler({}, "/v1/refunds"));
        server.route("GET", "/v1/subscriptions", listHandler({}, "/v1/subscriptions"));
    }

    // An account `accountID` whose key passes every connect probe. The probes'
    // routes match their exact queries, so the sync's list routes stay as they are.
    void serveConnectable(const char* accountID)
    {
        serveObject("/v1/account", with(resource(QStringLiteral("account")), { { "id", accountID } }));
        const QString one = QStringLiteral("limit=1");
        // Each probe route answers only the exact limit=1 query, with a single record, and leaves
        // the query-free list routes free for the sync.
        server.route("GET", "/v1/charges", one,
                     listHandler({ charge(QStringLiteral("ch_probe"), 1, 100) }, "/v1/charges"));
        server.route("GET", "/v1/refunds", one, listHandler({ resource(QStringLiteral("refund")) }, "/v1/refunds"));
        // The subscription probe's query includes the expand parameters, so a probe that sent a
        // different query would not reach this route.
        server.route("GET", "/v1/subscriptions",
                     QStringLiteral("limit=1&expand[]=data.discounts&expand[]=data.items.data.discounts"),
                     listHandler({ resource(QStringLiteral("subscription")) }, "/v1/subscriptions"));
        server.route("GET", "/v1/invoices", one, listHandler({ resource(QStringLiteral("invoice")) }, "/v1/invoices"));
        server.route("GET", "/v1/checkout/sessions", one,
                     listHandler({ resource(QStringLiteral("checkout.session")) }, "/v1/checkout/sessions"));
    }

    void serve(const QByteArray& path, std::vector<JsonValue> records)
    {
        server.route("GET", path, listHandler(std::move(records), path));
    }

    // Answers every GET to the path with the same single object rather than a paged list.
    void serveObject(const QByteArray& path, const JsonValue& object)
    {
        server.route("GET", path, FixtureServer::Response::json(body(object)));
    }
};

} // namespace stripe_test
