// Saving and loading the sales history against a plain write and read of the
// same bytes. Targets: a recorded sale (one full save) within 2x the atomic
// write of the document, a load within 3x reading it, the first sale after a
// load within the load itself.
#include "core/Defaults.h"
#include "core/Paths.h"
#include "ledger/HistoryRecords.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

Order makeOrder(int i)
{
    static const char* countries[] = { "SK", "DE", "FR", "US", "GB", "CZ", "AT", "PL" };
    Order order;
    order.project = QStringLiteral("Acme Studio");
    order.customer = QStringLiteral("customer%1@example.com").arg(i % 5000);
    order.countryCode = QString::fromLatin1(countries[i % 8]);
    order.number = QStringLiteral("#%1").arg(100000 + i);
    order.vatRate = dec("0.20");
    order.date = QDateTime(QDate(2024, 1, 1), QTime(9, 0), QTimeZone::utc()).addSecs(qint64(i) * 600);
    order.provider = QStringLiteral("Stripe");
    order.items = { { QStringLiteral("Acme Pro licence"), 1, dec("49.00") } };
    order.motivation = QStringLiteral("Keep shipping. Keep growing.");
    order.currency = QStringLiteral("EUR");
    order.paidTotal = dec("58.80");
    order.paidTax = dec("9.80");
    order.serviceID = QStringLiteral("8C2F6A1E-3B4D-4E5F-9A0B-1C2D3E4F5A6B");
    order.customerIdentifier = QStringLiteral("cus_%1").arg(i % 5000);
    return order;
}

RecordedSale makeSale(int i)
{
    const Order order = makeOrder(i);
    RecordedSale sale;
    sale.date = order.date;
    sale.amount = *order.paidTotal;
    sale.customer = order.customer;
    sale.country = order.countryCode;
    sale.service = order.project;
    sale.provider = order.provider;
    sale.currency = order.currency;
    sale.serviceID = order.serviceID;
    sale.externalID = QStringLiteral("stripe:live:ch_%1").arg(i);
    sale.tax = order.paidTax;
    sale.taxEstimated = false;
    sale.receiptOrder = order;
    sale.customerIdentifier = order.customerIdentifier;
    return sale;
}

// A history folder holding `count` sales, built once per size.
struct HistoryFolder {
    QTemporaryDir dir;
    QByteArray document;

    explicit HistoryFolder(int count)
    {
        HistorySnapshot snapshot;
        for (int i = 0; i < count; ++i)
            snapshot.sales.push_back(makeSale(i));
        snapshot.delivered = { QStringLiteral("8C2F6A1E-3B4D-4E5F-9A0B-1C2D3E4F5A6B:EUR:false:first-sale") };
        document = snapshot.encode();
        reset();
    }
    QString folder() const { return dir.path() + "/Coinpost"; }
    void reset() const
    {
        Paths::writeAtomically(folder() + "/history.json", document);
        Paths::writeAtomically(folder() + "/history.backup.json", document);
    }
};

HistoryFolder& folderOf(int count)
{
    static std::map<int, std::unique_ptr<HistoryFolder>> folders;
    std::unique_ptr<HistoryFolder>& folder = folders[count];
    if (!folder)
        folder = std::make_unique<HistoryFolder>(count);
    return *folder;
}

Defaults& benchDefaults()
{
    static QTemporaryDir dir;
    static Defaults defaults(dir.path() + "/prefs.conf");
    return defaults;
}

void BM_RecordSale(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    HistoryFolder& folder = folderOf(count);
    folder.reset();
    SalesHistory history(benchDefaults(), folder.folder());
    // The first save after loading encodes the loaded refunds and snapshots
    // once; that is not what each later sale pays, so it happens before timing.
    history.record(makeOrder(count), false, QStringLiteral("warm-up"), true);
    int next = count + 1;
    for (auto _ : state) {
        const Order order = makeOrder(next);
        benchmark::DoNotOptimize(history.record(order, false, QStringLiteral("stripe:live:ch_%1").arg(next), true));
        ++next;
    }
    state.counters["document_bytes"] = static_cast<double>(folder.document.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// The first sale after a load: its save writes every loaded sale back as the
// bytes it was read from.
void BM_FirstSaveAfterLoad(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    HistoryFolder& folder = folderOf(count);
    int next = count;
    std::unique_ptr<SalesHistory> history;
    for (auto _ : state) {
        state.PauseTiming();
        history.reset();
        folder.reset();
        history = std::make_unique<SalesHistory>(benchDefaults(), folder.folder());
        const Order order = makeOrder(next);
        state.ResumeTiming();
        history->record(order, false, QStringLiteral("stripe:live:ch_%1").arg(next++), true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

void BM_LoadHistory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    HistoryFolder& folder = folderOf(count);
    folder.reset();
    for (auto _ : state) {
        SalesHistory history(benchDefaults(), folder.folder());
        benchmark::DoNotOptimize(history.sales().data());
    }
    state.counters["document_bytes"] = static_cast<double>(folder.document.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// The load as the application does it: a slice per turn of the event loop.
void BM_LoadHistoryInSlices(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    HistoryFolder& folder = folderOf(count);
    folder.reset();
    for (auto _ : state) {
        SalesHistory history(benchDefaults(), folder.folder(), SalesHistory::LoadMode::inSlices);
        while (!history.isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(history.sales().data());
    }
    state.counters["document_bytes"] = static_cast<double>(folder.document.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// Baseline: one atomic write of the document, the way each history file is written.
void BM_RawWrite(benchmark::State& state)
{
    HistoryFolder& folder = folderOf(static_cast<int>(state.range(0)));
    const QString path = folder.dir.path() + "/raw.json";
    for (auto _ : state)
        benchmark::DoNotOptimize(Paths::writeAtomically(path, folder.document));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// Baseline: reading the document whole.
void BM_RawRead(benchmark::State& state)
{
    HistoryFolder& folder = folderOf(static_cast<int>(state.range(0)));
    const QString path = folder.dir.path() + "/raw.json";
    Paths::writeAtomically(path, folder.document);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// Baseline: RapidJSON building its own tree of the document, numbers kept as text.
void BM_RapidJsonDom(benchmark::State& state)
{
    HistoryFolder& folder = folderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseNumbersAsStringsFlag>(folder.document.constData(),
                                                              std::size_t(folder.document.size()));
        if (document.HasParseError())
            state.SkipWithError("baseline parse failed");
        benchmark::DoNotOptimize(document.MemberCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * folder.document.size());
}

// Resident memory of the process in bytes, from /proc.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Resident memory a loaded history adds, per sale: the process is measured
// before and after loading, with the file bytes already read once.
void BM_LoadedHistoryMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    HistoryFolder& folder = folderOf(count);
    folder.reset();
    double perSale = 0;
    double fileBytes = double(folder.document.size());
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double before = residentBytes();
        state.ResumeTiming();
        auto history = std::make_unique<SalesHistory>(benchDefaults(), folder.folder());
        state.PauseTiming();
        // What stays once a save has encoded every record.
        history->persist();
        malloc_trim(0);
        perSale = (residentBytes() - before) / count;
        history.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_sale"] = perSale;
    state.counters["file_bytes_per_sale"] = fileBytes / count;
}

// One sale's encoded form, as kept beside each record.
void BM_EncodeSale(benchmark::State& state)
{
    const RecordedSale sale = makeSale(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodedHistory::encodeRecord(sale));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EncodeSale);
BENCHMARK(BM_RawWrite)->Apply(sizes);
BENCHMARK(BM_RecordSale)->Apply(sizes);
BENCHMARK(BM_FirstSaveAfterLoad)->Apply(sizes)->Iterations(3);
BENCHMARK(BM_RawRead)->Apply(sizes);
BENCHMARK(BM_RapidJsonDom)->Apply(sizes);
BENCHMARK(BM_LoadHistory)->Apply(sizes);
BENCHMARK(BM_LoadHistoryInSlices)->Apply(sizes);
BENCHMARK(BM_LoadedHistoryMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TilloryPreferences::registerDefaults();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
