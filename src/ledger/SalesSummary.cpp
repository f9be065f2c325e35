/*
 * Gives SalesSummary its display helpers, demo data and JSON round trip. dateLabel and bars read
 * the summary's date in SummaryCalendar's time zone, and bars spreads revenue over a fixed
 * synthetic shape unless stored chart values exist. dummy builds a demo summary from fixed
 * per-period figures and the Defaults store. toJson and fromJson share one set of key constants,
 * so what one writes the other reads back; fromJson throws JsonError on an unknown period or a
 * mistyped list entry.
 */
#include "ledger/SalesSummary.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SummaryCalendar.h"

#include <QHash>
#include <QLocale>

namespace {
// Key names shared by toJson and fromJson; renaming one stops summaries already written from being
// read.
const QString kPeriod = QStringLiteral("period");
const QString kDate = QStringLiteral("date");
const QString kSales = QStringLiteral("sales");
const QString kRevenue = QStringLiteral("revenue");
const QString kUsers = QStringLiteral("users");
const QString kGrowth = QStringLiteral("growth");
const QString kService = QStringLiteral("service");
const QString kCurrency = QStringLiteral("currency");
const QString kServiceID = QStringLiteral("serviceID");
const QString kProviders = QStringLiteral("providers");
const QString kChartValues = QStringLiteral("chartValues");
const QString kIsDemo = QStringLiteral("isDemo");
const QString kGrossPaid = QStringLiteral("grossPaid");
const QString kTaxCollected = QStringLiteral("taxCollected");
const QString kRefunded = QStringLiteral("refunded");
const QString kTaxUnknown = QStringLiteral("taxUnknown");
const QString kTaxEstimated = QStringLiteral("taxEstimated");
const QString kAnalytics = QStringLiteral("analytics");
const QString kCustomStart = QStringLiteral("customStart");
const QString kCustomEnd = QStringLiteral("customEnd");

QString formatted(const QDateTime& date, const QTimeZone& zone, const QString& format)
{
    // A fixed US English locale keeps month names from "MMM" independent of the user's locale.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(date.toTimeZone(zone), format);
}

struct DemoFigures {
    std::int64_t sales;
    int revenue;
    std::int64_t users;
    std::vector<std::int64_t> growth;
};

// Fixed figures for each period of the demo summary; yearly breaks out of the switch to the last
// return.
DemoFigures demoFigures(SummaryPeriod period)
{
    switch (period) {
    case SummaryPeriod::daily:
        return { 142, 6958, 27, { 12, 18, 5, 23 } };
    case SummaryPeriod::weekly:
        return { 982, 48230, 186, { 16, 22, 5, 34 } };
    case SummaryPeriod::monthly:
        return { 4320, 211450, 892, { 28, 31, 2, 41 } };
    case SummaryPeriod::yearly:
        break;
    }
    return { 52000, 2548000, 9800, { 34, 38, 3, 46 } };
}

// Converts every element or throws with the key's name, so one non-number fails the whole read.
std::vector<double> numbers(const JsonValue& array, const QString& key)
{
    std::vector<double> out;
    out.reserve(array.arrayItems().size());
    for (const JsonValue& value : array.arrayItems()) {
        if (!value.isNumber())
            throw JsonError(QStringLiteral("\"%1\" holds a value that is not a number.").arg(key));
        out.push_back(value.toDouble());
    }
    return out;
}
} // namespace

namespace SummaryPeriods {

// These strings are the stored form of a period in JSON and the input to qHash.
QString rawValue(SummaryPeriod period)
{
    switch (period) {
    case SummaryPeriod::daily:
        return QStringLiteral("Daily");
    case SummaryPeriod::weekly:
        return QStringLiteral("Weekly");
    case SummaryPeriod::monthly:
        return QStringLiteral("Monthly");
    case SummaryPeriod::yearly:
        return QStringLiteral("Yearly");
    }
    return {};
}

std::optional<SummaryPeriod> fromRawValue(const QString& text)
{
    // Exact, case-sensitive match, so "daily" gives nullopt.
    for (SummaryPeriod period : all) {
        if (rawValue(period) == text)
            return period;
    }
    return std::nullopt;
}

} // namespace SummaryPeriods

size_t qHash(SummaryPeriod period, size_t seed) noexcept
{
    // Equal periods give equal raw strings and so equal hashes.
    return qHash(SummaryPeriods::rawValue(period), seed);
}

QString SalesSummary::dateLabel() const
{
    const QTimeZone zone = SummaryCalendar::timeZone();
    // A custom range takes precedence over the period and shows both ends as M/d/yy.
    if (customStart && customEnd) {
        const QString format = QStringLiteral("M/d/yy");
        return formatted(*customStart, zone, format) + QStringLiteral(" \u2013 ") + formatted(*customEnd, zone, format);
    }
    switch (period) {
    case SummaryPeriod::daily:
        return formatted(date, zone, QStringLiteral("dd.MM.yyyy"));
    case SummaryPeriod::weekly: {
        const QString format = QStringLiteral("dd.MM");
        const std::optional<QDateTime> start = SummaryCalendar::periodStart(SummaryPeriod::weekly, date, zone);
        const std::optional<QDateTime> end = SummaryCalendar::periodEnd(SummaryPeriod::weekly, date, zone);
        // When the calendar gives no bounds, only the summary's own date is shown.
        if (!start || !end)
            return formatted(date, zone, format);
        // The end is stepped back one day, so the label ends on the day before periodEnd's
        // instant.
        const QDateTime sunday = end->toTimeZone(zone).addDays(-1);
        return formatted(*start, zone, format) + QStringLiteral(" \u2013 ") + formatted(sunday, zone, format);
    }
    case SummaryPeriod::monthly:
        return formatted(date, zone, QStringLiteral("MMM yyyy"));
    case SummaryPeriod::yearly:
        return formatted(date, zone, QStringLiteral("yyyy"));
    }
    return {};
}

std::vector<double> SalesSummary::bars() const
{
    // Stored chart values are returned unchanged; the synthetic shape is only a fallback.
    if (chartValues)
        return *chartValues;

    int count = 0;
    switch (period) {
    case SummaryPeriod::daily:
        count = 24;
        break;
    case SummaryPeriod::weekly:
        count = 7;
        break;
    case SummaryPeriod::yearly:
        count = 12;
        break;
    case SummaryPeriod::monthly: {
        // A monthly chart has one bar per day of its month in the calendar zone, e.g. 28 for
        // February in a non-leap year, and 30 when the date is invalid.
        const QDate day = date.isValid() ? date.toTimeZone(SummaryCalendar::timeZone()).date() : QDate();
        count = day.isValid() ? day.daysInMonth() : 30;
        break;
    }
    }
    if (count <= 0)
        return {};

    // A fixed, uneven shape that sums to the revenue.
    std::vector<double> weights(static_cast<size_t>(count));
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        // Each weight is a rising ramp plus an uneven term; for i = 0 it is 0 + 11/45 + 0.2 ≈
        // 0.444. Scaling by total/sum then makes the bars add up to the revenue.
        weights[static_cast<size_t>(i)] = (static_cast<double>(i) / count) * 0.45
            + (static_cast<double>((11 + 17 * i) % 23) / 45 + 0.2);
        sum += weights[static_cast<size_t>(i)];
    }
    const double total = revenue.toDouble();
    for (double& w : weights)
        w = (w / sum) * total;
    return weights;
}

SalesSummary SalesSummary::dummy(SummaryPeriod period)
{
    return dummy(period, Defaults::standard());
}

SalesSummary SalesSummary::dummy(SummaryPeriod period, const Defaults& defaults)
{
    const DemoFigures figures = demoFigures(period);
    SalesSummary s;
    s.period = period;
    // The demo date is the current time.
    s.date = Clock::now();
    s.sales = figures.sales;
    s.revenue = Decimal(figures.revenue);
    s.users = figures.users;
    s.growth = figures.growth;
    s.service = currentService(defaults);
    s.currency = QStringLiteral("EUR");
    // The provider comes from the demoProvider state key, or "Stripe" when it is unset.
    s.providers = { defaults.string(TilloryPreferences::demoProvider).value_or(QStringLiteral("Stripe")) };
    s.isDemo = true;
    return s;
}

QString SalesSummary::currentService()
{
    return currentService(Defaults::standard());
}

QString SalesSummary::currentService(const Defaults& defaults)
{
    const std::optional<QString> name = defaults.string(TilloryPreferences::projectName);
    // An empty project name counts as unset and gives "Tillory".
    return name && !name->isEmpty() ? *name : QStringLiteral("Tillory");
}

JsonValue SalesSummary::toJson() const
{
    JsonValue::Array growthValues;
    growthValues.reserve(growth.size());
    for (std::int64_t value : growth)
        growthValues.emplace_back(value);
    JsonValue::Array providerValues;
    for (const QString& provider : providers)
        providerValues.emplace_back(provider);

    JsonObjectWriter w;
    w.set(kPeriod, SummaryPeriods::rawValue(period))
        .setDate(kDate, date)
        .set(kSales, JsonValue(sales))
        .set(kRevenue, revenue)
        .set(kUsers, JsonValue(users))
        .set(kGrowth, JsonValue(std::move(growthValues)))
        .set(kService, service)
        .set(kCurrency, currency)
        .setOptional(kServiceID, serviceID)
        .set(kProviders, JsonValue(std::move(providerValues)));
    // chartValues is written only when present, so a summary without it gets the synthetic bars
    // again after a round trip.
    if (chartValues) {
        JsonValue::Array chart;
        chart.reserve(chartValues->size());
        for (double value : *chartValues)
            chart.emplace_back(value);
        w.set(kChartValues, JsonValue(std::move(chart)));
    }
    w.set(kIsDemo, isDemo)
        .setOptional(kGrossPaid, grossPaid)
        .setOptional(kTaxCollected, taxCollected)
        .setOptional(kRefunded, refunded)
        .set(kTaxUnknown, taxUnknown)
        .set(kTaxEstimated, taxEstimated);
    if (analytics)
        w.set(kAnalytics, analytics->toJson());
    w.setOptionalDate(kCustomStart, customStart).setOptionalDate(kCustomEnd, customEnd);
    return w.take();
}

SalesSummary SalesSummary::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    SalesSummary s;
    const QString periodText = r.string(kPeriod);
    const std::optional<SummaryPeriod> period = SummaryPeriods::fromRawValue(periodText);
    // An unknown period text is an error rather than a default.
    if (!period)
        throw JsonError(QStringLiteral("\"period\" is not a known period."));
    s.period = *period;
    s.date = r.date(kDate);
    s.sales = r.integer(kSales);
    s.revenue = r.decimal(kRevenue);
    s.users = r.integer(kUsers);
    // Growth entries must be numbers; toInteger converts each one.
    s.growth = r.list(kGrowth, [](const JsonValue& value) {
        if (!value.isNumber())
            throw JsonError(QStringLiteral("\"growth\" holds a value that is not a number."));
        return value.toInteger();
    });
    s.service = r.string(kService);
    s.currency = r.string(kCurrency);
    s.serviceID = r.optionalString(kServiceID);
    for (const JsonValue& value : r.array(kProviders).arrayItems()) {
        if (!value.isString())
            throw JsonError(QStringLiteral("\"providers\" holds a value that is not text."));
        s.providers.append(value.stringValue());
    }
    // A missing chartValues array leaves chartValues empty, so bars() falls back to the synthetic
    // shape.
    if (const JsonValue* chart = r.optionalArray(kChartValues))
        s.chartValues = numbers(*chart, kChartValues);
    s.isDemo = r.boolean(kIsDemo);
    s.grossPaid = r.optionalDecimal(kGrossPaid);
    s.taxCollected = r.optionalDecimal(kTaxCollected);
    s.refunded = r.optionalDecimal(kRefunded);
    s.taxUnknown = r.boolean(kTaxUnknown);
    s.taxEstimated = r.boolean(kTaxEstimated);
    // The analytics report is parsed only when its object is present.
    if (const std::optional<JsonObjectReader> report = r.optionalObject(kAnalytics))
        s.analytics = AnalyticsDailyReport::fromJson(report->json());
    s.customStart = r.optionalDate(kCustomStart);
    s.customEnd = r.optionalDate(kCustomEnd);
    return s;
}
