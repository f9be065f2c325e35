/*
 * Finds half-open period bounds: the instant's local date in the given zone is snapped back to its
 * period's first day, and the bound is the start of that day, or of the next period's first day,
 * in the same zone. Invalid input or results yield nothing.
 */
#include "ledger/SummaryCalendar.h"

namespace SummaryCalendar {

namespace {
    std::optional<QDate> firstDay(SummaryPeriod period, const QDate& day)
    {
        switch (period) {
        case SummaryPeriod::daily:
            return day;
        case SummaryPeriod::weekly:
            // Qt numbers Monday 1 to Sunday 7, so a Thursday moves back 3 days and a Sunday back
            // 6.
            return day.addDays(1 - day.dayOfWeek()); // Monday
        case SummaryPeriod::monthly:
            return QDate(day.year(), day.month(), 1);
        case SummaryPeriod::yearly:
            return QDate(day.year(), 1, 1);
        }
        // Reached only for a value outside the enum.
        return std::nullopt;
    }

    QDate nextFirstDay(SummaryPeriod period, const QDate& first)
    {
        switch (period) {
        case SummaryPeriod::daily:
            return first.addDays(1);
        case SummaryPeriod::weekly:
            return first.addDays(7);
        case SummaryPeriod::monthly:
            return first.addMonths(1);
        case SummaryPeriod::yearly:
            return first.addYears(1);
        }
        return {};
    }
} // namespace

QTimeZone timeZone()
{
    return QTimeZone::systemTimeZone();
}

std::optional<QDateTime> periodStart(SummaryPeriod period, const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid())
        return std::nullopt;
    const std::optional<QDate> first = firstDay(period, date.toTimeZone(zone).date());
    if (!first || !first->isValid())
        return std::nullopt;
    // startOfDay gives the first valid instant when the zone skips midnight on that day.
    const QDateTime start = first->startOfDay(zone);
    return start.isValid() ? std::optional<QDateTime>(start) : std::nullopt;
}

std::optional<QDateTime> periodEnd(SummaryPeriod period, const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid())
        return std::nullopt;
    const std::optional<QDate> first = firstDay(period, date.toTimeZone(zone).date());
    if (!first || !first->isValid())
        return std::nullopt;
    // Stepping from the period's first day keeps months aligned: any date in January starts from 1
    // January and ends at 1 February, whatever the month lengths.
    const QDateTime end = nextFirstDay(period, *first).startOfDay(zone);
    return end.isValid() ? std::optional<QDateTime>(end) : std::nullopt;
}

} // namespace SummaryCalendar
