#pragma once

#include "analytics/AnalyticsAPI.h"
#include "payments/PaymentSource.h"

#include <QCoroTask>
#include <QString>

#include <vector>

// One GA4 property the signed-in account can see.
struct AnalyticsPropertyChoice {
    QString id; // numeric property id
    QString name;
    QString account; // the holding account's name, or "Google Analytics"

    bool operator==(const AnalyticsPropertyChoice&) const = default;
};

// One web data stream of a property.
struct AnalyticsStreamChoice {
    QString id; // the stream's resource name, "properties/…/dataStreams/…"
    QString name;
    QString domain; // lower-case host of its default URI

    bool operator==(const AnalyticsStreamChoice&) const = default;
};

// The Admin API listings behind the property and website pickers, every page
// read (at most maxPages). Throw AnalyticsError, or PaymentCancelled.
namespace AnalyticsListing {

inline constexpr int maxPages = 1000;
inline constexpr int pageSize = 200;

// Every property, without repeats, sorted by name as the user's locale orders
// text, ignoring case.
QCoro::Task<std::vector<AnalyticsPropertyChoice>> properties(AnalyticsAPI api, QString token, CancelToken cancel = {});
// The property's web streams, sorted by domain (streams on one domain keep their order).
QCoro::Task<std::vector<AnalyticsStreamChoice>> streams(AnalyticsAPI api, QString property, QString token,
                                                        CancelToken cancel = {});

// The id reports filter a stream by: the last piece of its resource name
// ("properties/1/dataStreams/2" gives "2"), or the whole id without one.
QString streamID(const QString& resourceName);

} // namespace AnalyticsListing
