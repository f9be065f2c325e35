#pragma once

#include "core/Decimal.h"
#include "ledger/HistoryRecords.h"
#include "ledger/SalesSummary.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class ServiceNames;

// The figures every sales summary shares (money, new users, growth, providers,
// tax flags), for the calendar periods and the custom ranges alike.
namespace SummaryFigures {

// Amount less tax, an absent tax counting 0.
inline Decimal net(const Decimal& amount, const std::optional<Decimal>& tax)
{
    return tax ? amount - *tax : amount;
}

// Who bought: the service's customer id when present (even empty), else the
// customer text unless it is empty or the placeholder "Unknown customer".
std::optional<QString> customerKey(const RecordedSale& sale);

// Whole-number percentage change; 0 when `previous` is not above 0. Halves round
// away from zero; results beyond the 64-bit range are clamped to it.
std::int64_t growth(double current, double previous);

// Text order by Unicode code point (QString's own order is by UTF-16 unit).
bool codePointLess(const QString& a, const QString& b);

struct Activity {
    std::vector<const RecordedSale*> scopeSales; // every sale of the scope
    std::vector<const RecordedSale*> current;
    std::vector<const RecordedSale*> previous;
    std::vector<const RecordedRefund*> currentRefunds;
    std::vector<const RecordedRefund*> previousRefunds;
};

// The sales of one scope (its service key, `currency`, demo or not) and, when it
// has a service id and is not demo, that service's refunds in `currency`, sorted
// into the period [start, end) and the one before it from `previousStart`.
Activity gather(const std::vector<RecordedSale>& sales, const std::vector<RecordedRefund>& refunds,
                const ServiceNames& names, const QString& scopeKey, const QString& currency,
                const std::optional<QString>& serviceID, bool demo, qint64 previousStart, qint64 start, qint64 end);

// Fills sales, revenue, users, growth, providers, grossPaid, taxCollected,
// refunded, taxUnknown and taxEstimated. `start` is the period's first instant,
// `previousStart` the previous period's (milliseconds since 1970).
void fill(SalesSummary& summary, const Activity& activity, qint64 start, qint64 previousStart);

} // namespace SummaryFigures
