/*
 * Benchmarks the core JSON tree and the Decimal type on synthetic sales histories. sale builds one
 * record through chained JsonObjectWriter calls, and history collects count of them into one
 * array. Each JSON benchmark builds a history, either inside the timed loop or once before it, and
 * then times building, serializing, parsing the serialized text, or reading fields back through
 * JsonObjectReader. Two benchmarks time Decimal arithmetic alone: a repeated multiply-and-add, and
 * one addition of values with very different scales.
 */
#include "core/Decimal.h"
#include "core/Json.h"

#include <benchmark/benchmark.h>

namespace {

// One stored sale, shaped like the history's records.
JsonValue sale(int i)
{
    // Each sale is i minutes after a fixed instant, so i = 3 gives 1,700,000,180,000 ms. The LL
    // suffixes keep the product 64-bit: for i = 100,000 it is 6,000,000,000, past the int range.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + i * 60'000LL, Qt::UTC);
    JsonValue item = JsonObjectWriter()
                         .set("name", "Pro licence")
                         .set("quantity", 1)
                         .set("unitPrice", *Decimal::fromString("49.00"))
                         .take();
    // Only number and date vary with i. Every other field holds the same text in each sale, so
    // document size grows linearly with count.
    return JsonObjectWriter()
        .set("project", "Shop")
        .set("customer", "someone@example.com")
        .set("countryCode", "SK")
        .set("number", QString::number(i))
        .set("vatRate", *Decimal::fromString("0.20"))
        .setDate("date", date)
        .set("provider", "Stripe")
        .set("items", JsonValue(JsonValue::Array { item }))
        .set("motivation", "Keep shipping. Keep growing.")
        .set("currency", "EUR")
        .set("paidTotal", *Decimal::fromString("58.80"))
        .set("paidTax", *Decimal::fromString("9.80"))
        .set("taxEstimated", false)
        .set("batchCount", 1)
        .set("isRefund", false)
        .take();
}

JsonValue history(int count)
{
    JsonValue list = JsonValue::array();
    // Reserving up front keeps the array from reallocating as up to 100,000 sales are appended.
    list.arrayItems().reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        list.append(sale(i));
    return list;
}

void BM_BuildSales(benchmark::State& state)
{
    // The whole history is rebuilt each iteration, so the time includes allocating every object.
    for (auto _ : state)
        benchmark::DoNotOptimize(history(int(state.range(0))));
    // Items are sales, so the reported rate is sales per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildSales)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WriteSales(benchmark::State& state)
{
    // Built once before the loop, so only toJson is timed.
    const JsonValue doc = history(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.toJson());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSales)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseSales(benchmark::State& state)
{
    // Serialized once. The throughput below is in bytes of JSON text, not sales.
    const QByteArray text = history(int(state.range(0))).toJson();
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonValue::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseSales)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_DecodeSales(benchmark::State& state)
{
    const JsonValue doc = history(int(state.range(0)));
    for (auto _ : state) {
        Decimal total;
        for (const JsonValue& item : doc.arrayItems()) {
            const JsonObjectReader r(item);
            // A missing paidTax is replaced with a default-constructed Decimal, the value total
            // also starts from. Each sale here adds 58.80 − 9.80 = 49.00.
            total += r.decimal(u"paidTotal") - r.optionalDecimal(u"paidTax").value_or(Decimal());
            // DoNotOptimize keeps the date and integer reads from being dropped as unused.
            benchmark::DoNotOptimize(r.date(u"date"));
            benchmark::DoNotOptimize(r.integer(u"batchCount"));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeSales)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_DecimalSum(benchmark::State& state)
{
    const Decimal a = *Decimal::fromString("12.34");
    const Decimal rate = *Decimal::fromString("0.19");
    for (auto _ : state) {
        Decimal total;
        for (int i = 0; i < 100'000; ++i)
            total += a * rate;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_DecimalSum);

void BM_DecimalMixedExponents(benchmark::State& state)
{
    // The big value has 38 digits and the small one has nine places after the point, so the exact
    // sum needs 47 significant digits.
    const Decimal big = *Decimal::fromString("12345678901234567890123456789012345678");
    const Decimal small = *Decimal::fromString("0.000000001");
    for (auto _ : state)
        benchmark::DoNotOptimize(big + small);
}
BENCHMARK(BM_DecimalMixedExponents);

} // namespace

// Supplies main. No QCoreApplication is created in this program.
BENCHMARK_MAIN();
