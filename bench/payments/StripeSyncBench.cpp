// A first sync of 10,000 charges (100 pages) from a local Stripe into an empty
// recorder, next to fetching the same 100 pages alone. The sync should cost at
// most about twice the fetching.

#include "payments/stripe/StripePayments.h"

#include "AwaitTask.h"
#include "FixtureServer.h"
#include "SyncBenchSupport.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int chargeCount = 10'000;
constexpr int perPage = 100;
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

JsonValue exampleCharge()
{
    QFile file(QStringLiteral(TILLORY_SOURCE_DIR "/tests/payments/fixtures/stripe-fixtures-2024-06-20.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the Stripe fixtures file is missing");
    const JsonValue all = JsonValue::parse(file.readAll());
    return *all.find(u"resources")->find(u"charge");
}

// A local Stripe with 10,000 realistic charges; page bodies are made once.
struct LocalStripe {
    FixtureServer server;
    QHash<QString, QByteArray> pages; // cursor ("" for the first page) -> body
    QStringList pagePaths; // the 100 request targets, in order

    LocalStripe()
    {
        const JsonValue base = exampleCharge();
        QString cursor;
        for (int p = 0; p < chargeCount / perPage; ++p) {
            JsonValue data = JsonValue::array();
            QString last;
            for (int i = p * perPage; i < (p + 1) * perPage; ++i) {
                JsonValue charge = base;
                last = QStringLiteral("ch_bench_%1").arg(i, 5, 10, QLatin1Char('0'));
                charge.insert(QStringLiteral("id"), last);
                charge.insert(QStringLiteral("created"), JsonValue(std::int64_t(now.toSecsSinceEpoch() - 86'400 + i)));
                charge.insert(QStringLiteral("amount"), 4900);
                charge.insert(QStringLiteral("amount_captured"), 4900);
                charge.insert(QStringLiteral("currency"), "eur");
                charge.insert(QStringLiteral("status"), "succeeded");
                charge.insert(QStringLiteral("captured"), true);
                charge.insert(QStringLiteral("livemode"), false);
                data.append(std::move(charge));
            }
            const bool more = p + 1 < chargeCount / perPage;
            pages.insert(cursor,
                         JsonObjectWriter()
                             .set(QStringLiteral("object"), "list")
                             .set(QStringLiteral("data"), std::move(data))
                             .set(QStringLiteral("has_more"), more)
                             .set(QStringLiteral("url"), "/v1/charges")
                             .take()
                             .toJson());
            pagePaths.append(QStringLiteral("/v1/charges?limit=100")
                             + (cursor.isEmpty() ? QString() : QStringLiteral("&starting_after=") + cursor));
            cursor = last;
        }
        server.route("GET", "/v1/charges", [this](const FixtureServer::Request& request) {
            return FixtureServer::Response::json(
                pages.value(request.queryValue(QStringLiteral("starting_after")).value_or(QString())));
        });
        const QByteArray empty = R"({"object":"list","data":[],"has_more":false,"url":"/v1/x"})";
        server.route("GET", "/v1/refunds", FixtureServer::Response::json(empty));
        server.route("GET", "/v1/subscriptions", FixtureServer::Response::json(empty));
        qputenv("TILLORY_STRIPE_URL", server.baseUrl().toUtf8());
    }
};

LocalStripe& localStripe()
{
    static LocalStripe stripe;
    return stripe;
}

// The 100 pages alone: the same requests, bodies read and thrown away. The
// sync's two further lists (refunds, subscriptions; both empty) are fetched too,
// so both sides make the same requests.
void BM_FetchHundredPages(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    QNetworkAccessManager manager;
    const QStringList targets = stripe.pagePaths
        + QStringList { QStringLiteral("/v1/refunds?limit=100"),
                        QStringLiteral("/v1/subscriptions?limit=100&status=active") };
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = awaitTask(fetchAll(manager, targets, stripe.server.baseUrl(),
                                   { { "Authorization", "Bearer rk_test_bench" }, { "Stripe-Version", "2024-06-20" } }),
                          600'000);
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FetchHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pages through the request client: fetched and parsed, not decoded.
QCoro::Task<> fetchAndParseAll(QNetworkAccessManager& manager, QStringList targets, QString base)
{
    const PaymentAPI http(&manager);
    for (const QString& target : targets) {
        const qsizetype query = target.indexOf(u'?');
        HTTPQuery items;
        for (const QString& pair : target.mid(query + 1).split(u'&')) {
            const auto parts = pair.split(u'=');
            items.append({ parts[0], parts[1] });
        }
        benchmark::DoNotOptimize(co_await http.getJson(target.left(query).mid(1), base, QStringLiteral("rk_test_bench"),
                                                       QStringLiteral("Stripe"), items,
                                                       StripePayments::versionHeader()));
    }
}

void BM_FetchAndParseHundredPages(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    QNetworkAccessManager manager;
    for (auto _ : state)
        awaitTask(fetchAndParseAll(manager, stripe.pagePaths, stripe.server.baseUrl()), 600'000);
}
BENCHMARK(BM_FetchAndParseHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The share of the sync spent reading JSON: the same bodies parsed, then decoded
// into charge records, without the network.
void BM_ParseHundredPages(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    for (auto _ : state) {
        for (const QByteArray& body : std::as_const(stripe.pages))
            benchmark::DoNotOptimize(JsonValue::parse(body));
    }
}
BENCHMARK(BM_ParseHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeHundredPages(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    std::vector<JsonValue> parsed;
    for (const QByteArray& body : std::as_const(stripe.pages))
        parsed.push_back(JsonValue::parse(body));
    for (auto _ : state) {
        for (const JsonValue& page : parsed)
            benchmark::DoNotOptimize(StripePage<StripeCharge>::fromJson(page));
    }
}
BENCHMARK(BM_DecodeHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of any decoding: RapidJSON's reader over the same bodies, building nothing.
void BM_ScanHundredPages(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    for (auto _ : state)
        scanAll(std::as_const(stripe.pages));
}
BENCHMARK(BM_ScanHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bodies decoded straight from their bytes, the way the sync reads them.
void BM_DecodeHundredPagesFromBytes(benchmark::State& state)
{
    LocalStripe& stripe = localStripe();
    for (auto _ : state) {
        for (const QByteArray& body : std::as_const(stripe.pages))
            benchmark::DoNotOptimize(StripePage<StripeCharge>::fromBytes(body));
    }
}
BENCHMARK(BM_DecodeHundredPagesFromBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first sync of a new connection: 100 pages decoded, 10,000 charges imported.
void BM_FirstSyncTenThousandCharges(benchmark::State& state)
{
    localStripe();
    runFirstSyncs<StripePayments>(state,
                                  StripeConnection::make(QStringLiteral("Bench"), true, QStringLiteral("acct_b")),
                                  "stripeConnections", QStringLiteral("rk_test_bench"), now, "charges");
}
BENCHMARK(BM_FirstSyncTenThousandCharges)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
