#pragma once

#include "ledger/SalesSummary.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

// The calendar every summary uses: Gregorian in the system time zone (read anew
// at each call), weeks from Monday, ISO week numbering. Periods are half-open.
namespace SummaryCalendar {

QTimeZone timeZone();

// First instant of the day, week, month or year that contains `date`.
std::optional<QDateTime> periodStart(SummaryPeriod period, const QDateTime& date, const QTimeZone& zone = timeZone());
// First instant of the following period.
std::optional<QDateTime> periodEnd(SummaryPeriod period, const QDateTime& date, const QTimeZone& zone = timeZone());

} // namespace SummaryCalendar
