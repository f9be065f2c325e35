// Summaries of a range of whole days chosen by the user.
#include "ledger/SalesHistory.h"

#include "ledger/ServiceNames.h"
#include "ledger/SummaryCalendar.h"
#include "ledger/SummaryFigures.h"

#include <map>

// Both ends are snapped to the start of their day in the summary time zone, and the range runs to
// the end of the last day. One summary is built for each service and currency pair that has
// activity in the range.
std::vector<SalesSummary> SalesHistory::customSummaries(const QDateTime& from, const QDateTime& through) const
{
    const QString eur = QStringLiteral("EUR");
    const QTimeZone zone = SummaryCalendar::timeZone();
    const std::optional<QDateTime> rangeStart = SummaryCalendar::periodStart(SummaryPeriod::daily, from, zone);
    const std::optional<QDateTime> lastDay = SummaryCalendar::periodStart(SummaryPeriod::daily, through, zone);
    if (!rangeStart || !lastDay)
        return {};
    const std::optional<QDateTime> rangeEnd = SummaryCalendar::periodEnd(SummaryPeriod::daily, *lastDay, zone);
    // A missing day boundary, or a last day before the first, returns an empty list.
    if (!rangeEnd || *rangeEnd <= *rangeStart)
        return {};
    const qint64 start = rangeStart->toMSecsSinceEpoch();
    const qint64 end = rangeEnd->toMSecsSinceEpoch();
    // The same length of time just before the range, in plain seconds.
    const qint64 previousStart = start - (end - start);

    const ServiceNames names(defaults_);
    // The map is keyed by service key and currency, ordered by code points. emplace keeps the
    // first sale seen for each key, so each group's name and serviceID come from its earliest
    // entry in sales_. Demo sales never form a group.
    std::map<QString, const RecordedSale*, decltype(&SummaryFigures::codePointLess)> groups(
        &SummaryFigures::codePointLess);
    for (const RecordedSale& sale : sales_) {
        if (!sale.demo)
            groups.emplace(names.serviceKey(sale) + u'|' + sale.currency.value_or(eur), &sale);
    }

    std::vector<SalesSummary> result;
    for (const auto& [key, first] : groups) {
        const QString service = names.name(*first);
        const QString currency = first->currency.value_or(eur);
        const std::optional<QString>& serviceID = first->serviceID;
        const QString scopeKey = names.serviceKey(*first);

        const SummaryFigures::Activity activity = SummaryFigures::gather(sales_, refunds_, names, scopeKey, currency,
                                                                         serviceID, false, previousStart, start, end);
        // Groups are collected from the whole history, so pairs with no sales and no refunds in
        // the range are dropped here.
        if (activity.current.empty() && activity.currentRefunds.empty())
            continue;

        SalesSummary summary;
        summary.period = SummaryPeriod::daily;
        summary.date = *rangeStart;
        summary.service = service;
        summary.currency = currency;
        summary.serviceID = serviceID;
        summary.isDemo = false;
        SummaryFigures::fill(summary, activity, start, previousStart);

        // Sales by hour of day over the whole range.
        std::vector<double> bars(24, 0.0);
        // Each sale's local hour (0 to 23) in the summary zone picks its bar. Refunds subtract
        // their net amount, so a bar can end below zero.
        for (const RecordedSale* sale : activity.current)
            bars[static_cast<size_t>(sale->date.toTimeZone(zone).time().hour())]
                += SummaryFigures::net(sale->amount, sale->tax).toDouble();
        for (const RecordedRefund* refund : activity.currentRefunds)
            bars[static_cast<size_t>(refund->date.toTimeZone(zone).time().hour())]
                -= SummaryFigures::net(refund->amount, refund->tax).toDouble();
        summary.chartValues = std::move(bars);
        summary.customStart = *rangeStart;
        // customEnd is the start of the last day, not the end of the range.
        summary.customEnd = *lastDay;
        result.push_back(std::move(summary));
    }
    return result;
}
