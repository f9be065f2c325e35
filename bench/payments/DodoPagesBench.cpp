// Dodo Payments' payment list of a first sync: 10,000 payments in 100 pages from
// a local server, fetched and decoded the way the sync reads them, next to
// fetching the same pages alone. Decoding should cost at most about as much
// again as fetching. (The sync's per-payment requests cost the same either way.)

#include "payments/PaymentAPI.h"
#include "payments/dodo/DodoRecords.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// 10,000 / 100 gives 100 pages, numbered 0 to 99. The server's page table and both fetch loops all
// rely on perPage dividing paymentCount evenly.
constexpr int paymentCount = 10'000;
constexpr int perPage = 100;

// An item of GET /payments with the members the source ignores, too.
JsonValue listedPayment(int i)
{
    // Customer ids and emails repeat every 700 payments, so payments 0 and 700 share cus_0.
    const JsonValue customer = JsonObjectWriter()
                                   .set(QStringLiteral("customer_id"), QStringLiteral("cus_%1").arg(i % 700))
                                   .set(QStringLiteral("email"), QStringLiteral("buyer%1@example.com").arg(i % 700))
                                   .set(QStringLiteral("name"), "Ada Lovelace")
                                   .take();
    // The time part is built from i: minutes are i / 60 % 60 and seconds are i % 60. For example,
    // i = 3725 gives 10:02:05, and the values repeat every 3600 payments. payment_id is
    // zero-padded to six digits, as in pay_000042.
    return JsonObjectWriter()
        .set(QStringLiteral("brand_id"), "bra_main")
        .set(QStringLiteral("business_id"), "bus_1")
        .set(QStringLiteral("created_at"),
             QStringLiteral("2025-06-01T10:%1:%2.000Z")
                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(i % 60, 2, 10, QLatin1Char('0')))
        .set(QStringLiteral("currency"), "EUR")
        .set(QStringLiteral("customer"), customer)
        .set(QStringLiteral("digital_products_delivered"), false)
        .set(QStringLiteral("disputes"), JsonValue::array())
        .set(QStringLiteral("metadata"), JsonValue::object())
        .set(QStringLiteral("payment_id"), QStringLiteral("pay_%1").arg(i, 6, 10, QLatin1Char('0')))
        .set(QStringLiteral("payment_method"), "card")
        .set(QStringLiteral("payment_method_type"), nullptr)
        .set(QStringLiteral("refunds"), JsonValue::array())
        .set(QStringLiteral("settlement_amount"), 4900)
        .set(QStringLiteral("settlement_currency"), "EUR")
        .set(QStringLiteral("status"), "succeeded")
        .set(QStringLiteral("subscription_id"), nullptr)
        .set(QStringLiteral("tax"), 817)
        .set(QStringLiteral("total_amount"), 4900)
        .take();
}

// Holds the pre-serialized page bodies and the server that answers with them. Building the bodies
// once keeps their serialization out of every timed loop.
struct LocalDodo {
    FixtureServer server;
    std::vector<QByteArray> pages;

    LocalDodo()
    {
        for (int p = 0; p < paymentCount / perPage; ++p) {
            JsonValue items = JsonValue::array();
            for (int i = p * perPage; i < (p + 1) * perPage; ++i)
                items.append(listedPayment(i));
            // Each page body is an object with a single items array.
            pages.push_back(JsonObjectWriter().set(QStringLiteral("items"), std::move(items)).take().toJson());
        }
        server.route("GET", "/payments", [this](const FixtureServer::Request& request) {
            // A missing page_number reads as "0", and QString::toInt also yields 0 for text that
            // is not a number. pages.at throws std::out_of_range for any page past 99, and a
            // negative number cast to size_t lands there too.
            const int page = request.queryValue(QStringLiteral("page_number")).value_or(QStringLiteral("0")).toInt();
            return FixtureServer::Response::json(pages.at(std::size_t(page)));
        });
    }
    static HTTPQuery query(int page)
    {
        // The page size sent matches perPage, the size the server's pages were built with.
        return { { QStringLiteral("page_size"), QString::number(perPage) },
                 { QStringLiteral("page_number"), QString::number(page) } };
    }
};

LocalDodo& localDodo()
{
    // A function-local static, built on the first call and then shared by all four benchmarks in
    // this run.
    static LocalDodo dodo;
    return dodo;
}

// Requests the pages strictly one after another and returns the summed body sizes, without
// decoding them.
QCoro::Task<qint64> fetchAll(const PaymentAPI& http, QString base)
{
    qint64 bytes = 0;
    for (int page = 0; page < paymentCount / perPage; ++page)
        bytes += (co_await http.getBody(QStringLiteral("payments"), base, QStringLiteral("key"),
                                        QStringLiteral("Dodo Payments"), LocalDodo::query(page)))
                     .size();
    co_return bytes;
}

// Decodes each page as the sync type DodoReply<DodoPaged<DodoPayment>> and counts the items. A
// full run yields 10,000.
QCoro::Task<std::size_t> fetchAndDecodeAll(const PaymentAPI& http, QString base)
{
    std::size_t count = 0;
    for (int page = 0; page < paymentCount / perPage; ++page) {
        const auto reply = co_await http.get<DodoReply<DodoPaged<DodoPayment>>>(
            QStringLiteral("payments"), base, QStringLiteral("key"), QStringLiteral("Dodo Payments"),
            LocalDodo::query(page));
        count += reply.record.items.size();
    }
    co_return count;
}

// Baseline: the 100 pages alone, bodies read and thrown away.
void BM_DodoFetchHundredPages(benchmark::State& state)
{
    LocalDodo& dodo = localDodo();
    QNetworkAccessManager manager;
    // PaymentAPI is given the manager's address, so the manager has to outlive http. Both are
    // local to this function.
    const PaymentAPI http(&manager);
    for (auto _ : state)
        benchmark::DoNotOptimize(awaitTask(fetchAll(http, dodo.server.baseUrl()), 600'000));
}
// Wall time is reported, since the fetch spends its time waiting on replies through the event
// loop.
BENCHMARK(BM_DodoFetchHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DodoFetchAndDecodeHundredPages(benchmark::State& state)
{
    LocalDodo& dodo = localDodo();
    QNetworkAccessManager manager;
    const PaymentAPI http(&manager);
    std::size_t count = 0;
    for (auto _ : state)
        count = awaitTask(fetchAndDecodeAll(http, dodo.server.baseUrl()), 600'000);
    // Holds the count from the last iteration only, as a check that all payments were decoded.
    state.counters["payments"] = double(count);
}
BENCHMARK(BM_DodoFetchAndDecodeHundredPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without the network: the whole-tree decoding next to decoding from the bytes.
void BM_DodoDecodeHundredPagesFromTree(benchmark::State& state)
{
    LocalDodo& dodo = localDodo();
    for (auto _ : state) {
        // Parses each body into a full tree first and then decodes it. The next benchmark decodes
        // the same bodies directly from the bytes.
        for (const QByteArray& body : dodo.pages)
            benchmark::DoNotOptimize(DodoReply<DodoPaged<DodoPayment>>::fromJson(JsonValue::parse(body)));
    }
}
BENCHMARK(BM_DodoDecodeHundredPagesFromTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DodoDecodeHundredPagesFromBytes(benchmark::State& state)
{
    LocalDodo& dodo = localDodo();
    for (auto _ : state) {
        for (const QByteArray& body : dodo.pages)
            benchmark::DoNotOptimize(DodoReply<DodoPaged<DodoPayment>>::fromBytes(body));
    }
}
BENCHMARK(BM_DodoDecodeHundredPagesFromBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Created before any benchmark runs, so the network manager and awaited tasks have an
    // application and event loop to run on.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
