#include "GoogleAnalytics.h"

#include "core/Defaults.h"
#include "ledger/SalesSummary.h"

namespace AnalyticsDays {

QString rawValue(AnalyticsDay day)
{
    return day == AnalyticsDay::today ? QStringLiteral("Today") : QStringLiteral("Yesterday");
}

std::optional<AnalyticsDay> fromRawValue(const QString& text)
{
    if (text == QLatin1String("Yesterday"))
        return AnalyticsDay::yesterday;
    if (text == QLatin1String("Today"))
        return AnalyticsDay::today;
    return std::nullopt;
}

} // namespace AnalyticsDays

GoogleAnalytics::GoogleAnalytics(Defaults& defaults, std::shared_ptr<PaymentCredentials> keys, AnalyticsAPI api,
    QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , keys_(std::move(keys))
    , api_(api)
{
    if (const std::optional<QByteArray> stored = defaults_.data(connectionsKey)) {
        try {
            connections_ = AnalyticsConnection::decodeList(*stored);
        } catch (const JsonError&) {
            connections_.clear();
        }
    }
}

GoogleAnalytics::~GoogleAnalytics() = default;

QCoro::Task<void> GoogleAnalytics::printDaily(QString id, AnalyticsDay day)
{
    Q_UNUSED(id);
    Q_UNUSED(day);
    co_return;
}
