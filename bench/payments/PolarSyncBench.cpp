// A first sync of 10,000 Polar orders (100 pages) from a local Polar into an
// empty recorder, next to fetching the same 100 pages alone.

#include "payments/polar/PolarPayments.h"

#include "AwaitTask.h"
#include "FixtureServer.h"
#include "SyncBenchSupport.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Gives 100 pages, numbered from 1 in Polar's requests.
constexpr int orderCount = 10'000;
constexpr int perPage = 100;
constexpr int pageCount = orderCount / perPage;
// A fixed instant, so order times, and any cutoff the sync computes from now, are the same on
// every run.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
// The same organization id appears in every order, in the page paths and in the organization
// route.
const QString organization = QStringLiteral("1dbfc517-0bbf-4301-9ba8-555ca42b9737");

// An order shaped like Polar's, with the members the source ignores.
JsonValue order(int index)
{
    // Every order shares this customer id. Only the email varies with index.
    const JsonValue customer = JsonObjectWriter()
                                   .set(QStringLiteral("id"), "b0c1d2e3-0000-4000-8000-000000000001")
                                   .set(QStringLiteral("created_at"), "2024-01-01T00:00:00Z")
                                   .set(QStringLiteral("metadata"), JsonValue::object())
                                   .set(QStringLiteral("external_id"), nullptr)
                                   .set(QStringLiteral("email"), QStringLiteral("buyer%1@example.com").arg(index))
                                   .set(QStringLiteral("email_verified"), true)
                                   .set(QStringLiteral("name"), "Ada Lovelace")
                                   .set(QStringLiteral("billing_address"), nullptr)
                                   .set(QStringLiteral("tax_id"), nullptr)
                                   .set(QStringLiteral("organization_id"), organization)
                                   .set(QStringLiteral("avatar_url"), "https://www.gravatar.com/avatar/x")
                                   .take();
    const JsonValue address = JsonObjectWriter()
                                  .set(QStringLiteral("line1"), "1 Main Street")
                                  .set(QStringLiteral("line2"), nullptr)
                                  .set(QStringLiteral("postal_code"), "10115")
                                  .set(QStringLiteral("city"), "Berlin")
                                  .set(QStringLiteral("state"), nullptr)
                                  .set(QStringLiteral("country"), "DE")
                                  .take();
    const JsonValue product = JsonObjectWriter()
                                  .set(QStringLiteral("id"), "c0c1d2e3-0000-4000-8000-000000000002")
                                  .set(QStringLiteral("created_at"), "2024-01-01T00:00:00Z")
                                  .set(QStringLiteral("name"), "Studio Pro")
                                  .set(QStringLiteral("description"), "Everything in the studio.")
                                  .set(QStringLiteral("recurring_interval"), nullptr)
                                  .set(QStringLiteral("is_recurring"), false)
                                  .set(QStringLiteral("is_archived"), false)
                                  .set(QStringLiteral("organization_id"), organization)
                                  .set(QStringLiteral("metadata"), JsonValue::object())
                                  .take();
    const JsonValue item = JsonObjectWriter()
                               .set(QStringLiteral("id"), "d0c1d2e3-0000-4000-8000-000000000003")
                               .set(QStringLiteral("created_at"), "2024-01-01T00:00:00Z")
                               .set(QStringLiteral("label"), "Studio Pro")
                               .set(QStringLiteral("amount"), 4000)
                               .set(QStringLiteral("tax_amount"), 800)
                               .set(QStringLiteral("proration"), false)
                               .set(QStringLiteral("product_price_id"), "e0c1d2e3-0000-4000-8000-000000000004")
                               .take();
    // Order 0 is exactly one day before now, and order 99 is 99 seconds earlier. The array is
    // therefore newest first, the order that sorting=-created_at asks for.
    const QDateTime created = now.addSecs(-86'400).addSecs(-index); // newest first
    return JsonObjectWriter()
        .set(QStringLiteral("id"), QStringLiteral("a0c1d2e3-0000-4000-8000-%1").arg(index, 12, 10, QLatin1Char('0')))
        .set(QStringLiteral("created_at"), created.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")))
        .set(QStringLiteral("modified_at"), nullptr)
        .set(QStringLiteral("status"), "paid")
        .set(QStringLiteral("paid"), true)
        .set(QStringLiteral("subtotal_amount"), 4000)
        .set(QStringLiteral("discount_amount"), 0)
        .set(QStringLiteral("net_amount"), 4000)
        .set(QStringLiteral("tax_amount"), 800)
        .set(QStringLiteral("total_amount"), 4800)
        .set(QStringLiteral("refunded_amount"), 0)
        .set(QStringLiteral("refunded_tax_amount"), 0)
        .set(QStringLiteral("currency"), "eur")
        .set(QStringLiteral("billing_reason"), "purchase")
        .set(QStringLiteral("billing_name"), "Ada Lovelace")
        .set(QStringLiteral("billing_address"), address)
        .set(QStringLiteral("invoice_number"), QStringLiteral("ACME-%1").arg(index))
        .set(QStringLiteral("is_invoice_generated"), false)
        .set(QStringLiteral("customer_id"), "b0c1d2e3-0000-4000-8000-000000000001")
        .set(QStringLiteral("product_id"), "c0c1d2e3-0000-4000-8000-000000000002")
        .set(QStringLiteral("discount_id"), nullptr)
        .set(QStringLiteral("subscription_id"), nullptr)
        .set(QStringLiteral("checkout_id"), nullptr)
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("customer"), customer)
        .set(QStringLiteral("product"), product)
        .set(QStringLiteral("discount"), nullptr)
        .set(QStringLiteral("subscription"), nullptr)
        .set(QStringLiteral("items"), JsonValue(JsonValue::Array { item }))
        .take();
}

// Wraps the items with pagination. total_count is always orderCount, and max_page is 100 for order
// pages and 1 for the empty refund and subscription pages.
QByteArray page(JsonValue items, int maxPage)
{
    const JsonValue pagination = JsonObjectWriter()
                                     .set(QStringLiteral("total_count"), orderCount)
                                     .set(QStringLiteral("max_page"), maxPage)
                                     .take();
    return JsonObjectWriter()
        .set(QStringLiteral("items"), std::move(items))
        .set(QStringLiteral("pagination"), pagination)
        .take()
        .toJson();
}

// A local Polar with 10,000 orders; page bodies are made once.
struct LocalPolar {
    FixtureServer server;
    // Index p holds the body that Polar's page p + 1 answers with.
    QList<QByteArray> pages; // page 1 first
    QStringList pagePaths; // the 100 request targets, in order

    LocalPolar()
    {
        for (int p = 0; p < pageCount; ++p) {
            JsonValue items = JsonValue::array();
            for (int i = p * perPage; i < (p + 1) * perPage; ++i)
                items.append(order(i));
            pages.append(page(std::move(items), pageCount));
            // The request target for page p + 1, used by the fetch-alone baseline so it requests
            // the same pages.
            pagePaths.append(
                QStringLiteral("/v1/orders/?organization_id=%1&page=%2&limit=100&paid=true&sorting=-created_at")
                    .arg(organization)
                    .arg(p + 1));
        }
        server.route("GET", "/v1/orders/", [this](const FixtureServer::Request& request) {
            // The route reads only page and ignores the other parameters. A missing page reads as
            // 1, and QList::value returns an empty QByteArray for an out-of-range index, so page 0
            // or page 101 gets an empty body.
            const int number = request.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
            return FixtureServer::Response::json(pages.value(number - 1));
        });
        // Refunds and subscriptions always answer with this one empty page whose max_page is 1, so
        // no further pages are requested for them.
        const QByteArray empty = page(JsonValue::array(), 1);
        server.route("GET", "/v1/refunds/", FixtureServer::Response::json(empty));
        server.route("GET", "/v1/subscriptions/", FixtureServer::Response::json(empty));
        const JsonValue org = JsonObjectWriter()
                                  .set(QStringLiteral("id"), organization)
                                  .set(QStringLiteral("default_tax_behavior"), "exclusive")
                                  .take();
        // The organization route path is the organization id itself, in UTF-8.
        server.route("GET", "/v1/organizations/" + organization.toUtf8(), FixtureServer::Response::json(org.toJson()));
        // Code that reads TILLORY_POLAR_URL is sent to the local server. The variable is set only
        // once localPolar() has run, so that call has to come before any sync.
        qputenv("TILLORY_POLAR_URL", server.baseUrl().toUtf8());
    }
};

LocalPolar& localPolar()
{
    // Built on first use, so the 100 pages are serialized once per process.
    static LocalPolar polar;
    return polar;
}

// The 100 pages alone: the same requests, bodies read and thrown away. The
// sync's further requests (refunds and subscriptions, both empty, and the
// organization) are made too, so both sides make the same requests.
void BM_PolarFetchHundredPages(benchmark::State& state)
{
    LocalPolar& polar = localPolar();
    QNetworkAccessManager manager;
    const QString query = QStringLiteral("?organization_id=%1&page=1&limit=100").arg(organization);
    // The 100 page paths, followed by the three further requests. Refunds and subscriptions ask
    // for page 1 only, since their one page says max_page is 1.
    const QStringList targets = polar.pagePaths
        + QStringList { QStringLiteral("/v1/refunds/") + query + QStringLiteral("&succeeded=true&sorting=-created_at"),
                        QStringLiteral("/v1/subscriptions/") + query + QStringLiteral("&active=true"),
                        QStringLiteral("/v1/organizations/") + organization };
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = awaitTask(fetchAll(manager, targets, polar.server.baseUrl(),
                                   { { "Authorization", "Bearer polar_oat_bench" }, { "Polar-Version", "2026-10" } }),
                          600'000);
    // Decimal megabytes: 5,000,000 bytes reads as 5.
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PolarFetchHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of any decoding: RapidJSON's reader over the same bodies, building nothing.
void BM_PolarScanHundredPages(benchmark::State& state)
{
    LocalPolar& polar = localPolar();
    // Scans the bodies without building anything, giving a lower bound for the two decoding
    // benchmarks.
    for (auto _ : state)
        scanAll(polar.pages);
}
BENCHMARK(BM_PolarScanHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bodies decoded straight from their bytes, the way the sync reads them.
void BM_PolarDecodeHundredPagesFromBytes(benchmark::State& state)
{
    LocalPolar& polar = localPolar();
    for (auto _ : state) {
        // std::as_const keeps the range-for from detaching the implicitly shared QList.
        for (const QByteArray& body : std::as_const(polar.pages))
            benchmark::DoNotOptimize(PolarPage<PolarOrder>::fromBytes(body));
    }
}
BENCHMARK(BM_PolarDecodeHundredPagesFromBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first sync of a new connection: 100 pages decoded, 10,000 orders imported.
void BM_PolarFirstSyncTenThousandOrders(benchmark::State& state)
{
    // Called only for its side effects: it builds the server and sets TILLORY_POLAR_URL before the
    // sync starts.
    localPolar();
    // The token is the one the fetch-alone baseline sends, and the same fixed now is passed both
    // to the connection and to the runner.
    runFirstSyncs<PolarPayments>(state, PolarConnection::make(QStringLiteral("Bench"), false, organization, now),
                                 PolarPayments::connectionsKey, QStringLiteral("polar_oat_bench"), now, "orders");
}
BENCHMARK(BM_PolarFirstSyncTenThousandOrders)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Created before any benchmark, so network requests and awaited tasks have an event loop to
    // run on.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
