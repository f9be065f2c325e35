// Period summaries of the sales history: one scope, one calendar period.
#include "ledger/SalesHistory.h"

#include "ledger/ServiceNames.h"
#include "ledger/SummaryCalendar.h"
#include "ledger/SummaryFigures.h"

#include <map>

namespace {

// The currency assumed for a sale that records none. It is used both in the grouping key and as
// the summary's currency.
const QString eur = QStringLiteral("EUR");

// The chart's bucket count and the bucket of one date.
struct Chart {
    SummaryPeriod period;
    QTimeZone zone;
    int count = 0;

    // Maps a date to its bar in the summary zone: the hour 0..23 for daily, the weekday 0..6 for
    // weekly, the day of month from 0 for monthly, and the month 0..11 for yearly. For example,
    // 14:30 local time on a daily chart falls in bar 14.
    int index(const QDateTime& date) const
    {
        const QDateTime local = date.toTimeZone(zone);
        switch (period) {
        case SummaryPeriod::daily:
            return local.time().hour();
        case SummaryPeriod::weekly:
            return local.date().dayOfWeek() - 1; // Monday 0 ... Sunday 6
        case SummaryPeriod::monthly:
            return local.date().day() - 1;
        case SummaryPeriod::yearly:
            return local.date().month() - 1;
        }
        // Reached only for a period value outside the switch; the callers' range check skips -1.
        return -1;
    }
};

} // namespace

std::optional<SalesSummary> SalesHistory::summary(SummaryPeriod period, const QDateTime& endingAt,
                                                  const QString& service, const QString& currency,
                                                  const std::optional<QString>& serviceID, bool demo) const
{
    return summary(period, endingAt, service, currency, serviceID, demo, ServiceNames(defaults_));
}

std::optional<SalesSummary> SalesHistory::summary(SummaryPeriod period, const QDateTime& endingAt,
                                                  const QString& service, const QString& currency,
                                                  const std::optional<QString>& serviceID, bool demo,
                                                  const ServiceNames& names) const
{
    const QTimeZone zone = SummaryCalendar::timeZone();
    // Steps back one second, so an endingAt exactly on a boundary such as midnight summarizes the
    // period that just ended, not the one starting then.
    const QDateTime instant = endingAt.addSecs(-1);
    const std::optional<QDateTime> periodStart = SummaryCalendar::periodStart(period, instant, zone);
    const std::optional<QDateTime> periodEnd = SummaryCalendar::periodEnd(period, instant, zone);
    // No summary when the calendar cannot place the instant in a period.
    if (!periodStart || !periodEnd)
        return std::nullopt;
    const qint64 start = periodStart->toMSecsSinceEpoch();
    const qint64 end = periodEnd->toMSecsSinceEpoch();
    // The period before: the one that contains the instant just before this one starts.
    const std::optional<QDateTime> previous = SummaryCalendar::periodStart(period, periodStart->addMSecs(-1), zone);
    // Falls back to start when no previous period is found, which makes the previous span zero
    // length.
    const qint64 previousStart = previous ? previous->toMSecsSinceEpoch() : start;

    // A serviceID, when present, scopes the figures; otherwise the display name does.
    const QString& scopeKey = serviceID ? *serviceID : service;
    const SummaryFigures::Activity activity = SummaryFigures::gather(sales_, refunds_, names, scopeKey, currency,
                                                                     serviceID, demo, previousStart, start, end);
    // A period with neither sales nor refunds yields no summary, whatever happened in the previous
    // period.
    if (activity.current.empty() && activity.currentRefunds.empty())
        return std::nullopt;

    SalesSummary result;
    result.period = period;
    result.date = *periodStart;
    result.service = service;
    result.currency = currency;
    result.serviceID = serviceID;
    result.isDemo = demo;
    SummaryFigures::fill(result, activity, start, previousStart);

    Chart chart { period, zone, 0 };
    switch (period) {
    case SummaryPeriod::daily:
        chart.count = 24;
        break;
    case SummaryPeriod::weekly:
        chart.count = 7;
        break;
    case SummaryPeriod::monthly: {
        // Uses the length of the local month the period starts in, 28 to 31 bars. daysInMonth
        // gives 0 for an invalid date, and then 31 is used.
        const int days = periodStart->toTimeZone(zone).date().daysInMonth();
        chart.count = days > 0 ? days : 31;
        break;
    }
    case SummaryPeriod::yearly:
        chart.count = 12;
        break;
    }
    // Bars hold net amounts as doubles. Refunds subtract, so a bar can go negative.
    std::vector<double> bars(static_cast<size_t>(chart.count), 0.0);
    for (const RecordedSale* sale : activity.current) {
        const int i = chart.index(sale->date);
        // A date whose index falls outside the bar count is dropped.
        if (i >= 0 && i < chart.count)
            bars[static_cast<size_t>(i)] += SummaryFigures::net(sale->amount, sale->tax).toDouble();
    }
    for (const RecordedRefund* refund : activity.currentRefunds) {
        const int i = chart.index(refund->date);
        if (i >= 0 && i < chart.count)
            bars[static_cast<size_t>(i)] -= SummaryFigures::net(refund->amount, refund->tax).toDouble();
    }
    result.chartValues = std::move(bars);
    return result;
}

std::vector<SalesSummary> SalesHistory::summaries(SummaryPeriod period, const QDateTime& endingAt) const
{
    const ServiceNames names(defaults_);
    // First sale of every scope, by scope key in code-point order.
    std::map<QString, const RecordedSale*, decltype(&SummaryFigures::codePointLess)> scopes(
        &SummaryFigures::codePointLess);
    for (const RecordedSale& sale : sales_) {
        const QString key = names.serviceKey(sale) + u'|' + sale.currency.value_or(eur) + u'|'
            + (sale.demo ? QStringLiteral("true") : QStringLiteral("false"));
        scopes.emplace(key, &sale);
    }
    std::vector<SalesSummary> result;
    for (const auto& [key, first] : scopes) {
        // Each scope is summarized with its first sale's name, currency and serviceID. Scopes with
        // no activity in the period are left out, and the rest follow key order.
        std::optional<SalesSummary> one = summary(period, endingAt, names.name(*first), first->currency.value_or(eur),
                                                  first->serviceID, first->demo, names);
        if (one)
            result.push_back(std::move(*one));
    }
    return result;
}
