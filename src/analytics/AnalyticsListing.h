#pragma once

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsReplies.h"
#include "net/CancelToken.h"

#include <QCoroTask>
#include <QString>

#include <vector>

// The Admin API listings behind the property and website pickers, every page
// read (at most maxPages). Throw AnalyticsError, or Cancelled.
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
