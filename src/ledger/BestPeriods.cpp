// Best day and best week of a scope.
#include "ledger/SalesHistory.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/ServiceNames.h"
#include "ledger/SummaryCalendar.h"
#include "ledger/SummaryFigures.h"

#include <QLocale>

#include <map>

namespace {

// Seconds since 1970 in their shortest form that reads back, always with a fraction.
QString secondsText(const QDateTime& date)
{
    // Example: exactly 60 seconds prints as "60", which then becomes "60.0".
    const double seconds = static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

std::optional<MilestoneReceipt> SalesHistory::bestMilestone(SummaryPeriod period, const SalesSummary& summary,
                                                            const QDateTime& endingAt)
{
    // Drops the persistence-failure flag and keeps only the milestone.
    return evaluateBestPeriod(period, summary, endingAt).milestone;
}

SalesHistory::BestPeriodResult SalesHistory::evaluateBestPeriod(SummaryPeriod period, const SalesSummary& summary,
                                                                const QDateTime& endingAt)
{
    finishLoading();
    // With milestone receipts disabled, or for any period other than daily or weekly, the result
    // is empty with no failure flag.
    if (!defaults_.boolean(TilloryPreferences::milestoneReceipts))
        return {};
    if (period != SummaryPeriod::daily && period != SummaryPeriod::weekly)
        return {};

    const QString eur = QStringLiteral("EUR");
    const QTimeZone zone = SummaryCalendar::timeZone();
    const ServiceNames names(defaults_);
    // The scope is the service id when present, else the service name. Sales are matched against
    // it through ServiceNames::serviceKey.
    const QString& scopeKey = summary.serviceID ? *summary.serviceID : summary.service;
    const qint64 periodStart = summary.date.toMSecsSinceEpoch();

    // Net revenue of every earlier period of the scope that had any activity.
    std::map<qint64, Decimal> buckets;
    for (const RecordedSale& sale : sales_) {
        // A sale counts only when its demo flag and currency match (no currency counts as EUR), it
        // is strictly before this period's start, and it is in the scope.
        if (sale.demo != summary.isDemo || sale.currency.value_or(eur) != summary.currency
            || sale.date.toMSecsSinceEpoch() >= periodStart || names.serviceKey(sale) != scopeKey)
            continue;
        if (const std::optional<QDateTime> start = SummaryCalendar::periodStart(period, sale.date, zone))
            buckets[start->toMSecsSinceEpoch()] += SummaryFigures::net(sale.amount, sale.tax);
    }
    // Refunds reduce their period's net, but only for a scope with a service id and real data; a
    // refund alone can make a negative bucket.
    if (summary.serviceID && !summary.isDemo) {
        for (const RecordedRefund& refund : refunds_) {
            if (refund.serviceID != *summary.serviceID || refund.currency != summary.currency
                || refund.date.toMSecsSinceEpoch() >= periodStart)
                continue;
            if (const std::optional<QDateTime> start = SummaryCalendar::periodStart(period, refund.date, zone))
                buckets[start->toMSecsSinceEpoch()] -= SummaryFigures::net(refund.amount, refund.tax);
        }
    }
    // With no earlier period there is nothing to beat, so a first period is never a best.
    if (buckets.empty())
        return {};
    Decimal best = buckets.begin()->second;
    for (const auto& [start, value] : buckets) {
        if (value > best)
            best = value;
    }
    // Strictly greater: with earlier periods at 40 and 55, a current 55 gives nothing and 55.01
    // gives a milestone.
    if (!(summary.revenue > best))
        return {};

    // The id joins scope, currency, demo flag, period and period start, so each period is
    // announced at most once; a failed insert means it was already delivered.
    const QString id = QStringLiteral("best-") + scopeKey + u'-' + summary.currency + u'-'
        + (summary.isDemo ? QStringLiteral("true") : QStringLiteral("false")) + u'-' + SummaryPeriods::rawValue(period)
        + u'-' + secondsText(summary.date);
    if (!delivered_.insert(id).second)
        return {};
    try {
        // The id is stored before the milestone is handed out. On failure no milestone is
        // returned, and the flag reports the failure.
        persist();
    } catch (...) {
        // Not kept, so the same period can be produced when it is evaluated again.
        delivered_.erase(id);
        return { std::nullopt, true };
    }
    Q_EMIT changed();

    MilestoneReceipt milestone;
    milestone.title = period == SummaryPeriod::daily ? QStringLiteral("BEST DAY") : QStringLiteral("BEST WEEK");
    milestone.detail = QStringLiteral("A new personal best. Keep going.");
    // The receipt is dated endingAt, while the id uses the period's start.
    milestone.date = endingAt;
    milestone.sales = summary.sales;
    milestone.revenue = summary.revenue;
    milestone.currency = summary.currency;
    milestone.service = summary.service;
    return { std::move(milestone), false };
}
