#pragma once

#include "core/Decimal.h"
#include "core/Json.h"
#include "ledger/AnalyticsDailyReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

#include <array>
#include <optional>
#include <vector>

class Defaults;

// The kinds of summary period. Raw values "Daily", "Weekly", "Monthly",
// "Yearly" name them everywhere (JSON, boundary keys, receipt titles).
enum class SummaryPeriod { daily, weekly, monthly, yearly };

namespace SummaryPeriods {
inline constexpr std::array<SummaryPeriod, 4> all { SummaryPeriod::daily, SummaryPeriod::weekly, SummaryPeriod::monthly,
                                                    SummaryPeriod::yearly };
QString rawValue(SummaryPeriod period);
// Exact, case-sensitive match of a raw value.
std::optional<SummaryPeriod> fromRawValue(const QString& text);
} // namespace SummaryPeriods

size_t qHash(SummaryPeriod period, size_t seed = 0) noexcept;

// One period's figures for one service and currency, as a summary receipt
// prints them. Amounts are in major units of `currency`.
struct SalesSummary {
    SummaryPeriod period = SummaryPeriod::daily;
    QDateTime date; // start of the period (fetch time for a website summary)
    std::int64_t sales = 0;
    Decimal revenue; // net of tax and refunds
    std::int64_t users = 0; // new customers
    std::vector<std::int64_t> growth; // sales, revenue, average sale, new users, in %
    QString service; // makers set it; currentService() when no name is known
    QString currency;
    std::optional<QString> serviceID;
    QStringList providers; // each once, ascending
    std::optional<std::vector<double>> chartValues;
    bool isDemo = false;
    std::optional<Decimal> grossPaid;
    std::optional<Decimal> taxCollected;
    std::optional<Decimal> refunded;
    bool taxUnknown = false;
    bool taxEstimated = false;
    std::optional<AnalyticsDailyReport> analytics;
    std::optional<QDateTime> customStart;
    std::optional<QDateTime> customEnd;

    // The period as printed in the receipt header, in the system time zone.
    QString dateLabel() const;
    // Bar chart values: chartValues when present, else a fixed shape summing to revenue.
    std::vector<double> bars() const;

    // Demo figures for previews, dated now.
    static SalesSummary dummy(SummaryPeriod period);
    static SalesSummary dummy(SummaryPeriod period, const Defaults& defaults);
    // "projectName" when set and not empty, else "Tillory".
    static QString currentService();
    static QString currentService(const Defaults& defaults);

    JsonValue toJson() const;
    static SalesSummary fromJson(const JsonValue& json); // throws JsonError
};
