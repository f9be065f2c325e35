#pragma once

#include "core/Json.h"
#include "ledger/AnalyticsDailyReport.h"

#include <QString>
#include <QStringList>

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

// What Google's Data and Admin API and token replies say, read and checked.
// Each takes a reply's top-level object and throws AnalyticsError for one it
// cannot use.
namespace AnalyticsReplies {

// Read access to Analytics: what every token is asked for and must carry.
inline const QString readOnlyScope = QStringLiteral("https://www.googleapis.com/auth/analytics.readonly");

// The metrics of a day's totals, in the order totals() returns them.
inline const QStringList dayMetrics { QStringLiteral("totalUsers"), QStringLiteral("sessions"),
                                      QStringLiteral("screenPageViews"), QStringLiteral("engagementRate") };

// totalUsers, sessions, screenPageViews and engagementRate of a one-row runReport reply (four values).
std::vector<double> totals(const JsonValue& reply);
// The first three rows of a runReport reply with one dimension.
std::vector<AnalyticsDailyReport::Entry> entries(const JsonValue& reply);
// GA4 limited the data behind this runReport reply (thresholds, sampling). Never throws.
bool isLimited(const JsonValue& reply);
// The property's time zone named in a runReport reply, or "Property time zone". Never throws.
QString timeZone(const JsonValue& reply);

// The access token of a token endpoint reply to a service account.
QString accessToken(const JsonValue& reply);

// The properties of one page of the Admin API's account summaries.
std::vector<AnalyticsPropertyChoice> properties(const JsonValue& page);
// The web streams of one page of a property's data streams; others are passed over.
std::vector<AnalyticsStreamChoice> streams(const JsonValue& page);
// The token of the listing's next page; empty on the last. Never throws.
QString nextPageToken(const JsonValue& page);

} // namespace AnalyticsReplies
