/*
 * Converts the daily website report and its top-list entries to and from JSON objects under fixed
 * keys. It also derives a date label in the report's zone and a SalesSummary that carries the
 * whole report with no money in it. fromJson reads every key through JsonObjectReader, checks
 * previous item by item, and parses pages and channels through Entry::fromJson.
 */
#include "ledger/AnalyticsDailyReport.h"

#include "ledger/SalesSummary.h"

#include <QTimeZone>

namespace {
// The keys are shared by toJson and fromJson; renaming one changes the stored format in both
// directions.
const QString kName = QStringLiteral("name");
const QString kValue = QStringLiteral("value");
const QString kDomain = QStringLiteral("domain");
const QString kDay = QStringLiteral("day");
const QString kTimeZone = QStringLiteral("timeZone");
const QString kUsers = QStringLiteral("users");
const QString kSessions = QStringLiteral("sessions");
const QString kPageViews = QStringLiteral("pageViews");
const QString kEngagementRate = QStringLiteral("engagementRate");
const QString kPrevious = QStringLiteral("previous");
const QString kPages = QStringLiteral("pages");
const QString kChannels = QStringLiteral("channels");
const QString kFetchedAt = QStringLiteral("fetchedAt");
const QString kQualityNote = QStringLiteral("qualityNote");

JsonValue entries(const std::vector<AnalyticsDailyReport::Entry>& list)
{
    JsonValue::Array out;
    out.reserve(list.size());
    for (const AnalyticsDailyReport::Entry& entry : list)
        out.push_back(entry.toJson());
    return JsonValue(std::move(out));
}
} // namespace

JsonValue AnalyticsDailyReport::Entry::toJson() const
{
    return JsonObjectWriter().set(kName, name).set(kValue, JsonValue(value)).take();
}

AnalyticsDailyReport::Entry AnalyticsDailyReport::Entry::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    return Entry { r.string(kName), r.integer(kValue) };
}

QString AnalyticsDailyReport::dateLabel() const
{
    // An unknown or empty zone id falls back to the system zone.
    QTimeZone zone(timeZone.toUtf8());
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    // The date is taken in the zone before any day is subtracted, so a fetch just after local
    // midnight names the local previous day.
    QDate day = fetchedAt.toTimeZone(zone).date();
    // Only the exact text "Yesterday" moves the date back; any other value, including an empty
    // one, keeps fetchedAt's day.
    if (this->day == QLatin1String("Yesterday"))
        day = day.addDays(-1);
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

SalesSummary AnalyticsDailyReport::summary() const
{
    SalesSummary s;
    s.period = SummaryPeriod::daily;
    s.date = fetchedAt;
    // Sales, revenue and all growth figures are zero, so the summary carries no money; the website
    // figures travel in `analytics`.
    s.sales = 0;
    s.revenue = Decimal();
    s.users = users;
    s.growth = { 0, 0, 0, 0 };
    s.service = domain;
    // The currency is fixed to EUR even though no amount is carried.
    s.currency = QStringLiteral("EUR");
    s.providers = { QStringLiteral("Google Analytics") };
    s.isDemo = false;
    s.taxUnknown = false;
    s.taxEstimated = false;
    s.analytics = *this;
    return s;
}

JsonValue AnalyticsDailyReport::toJson() const
{
    JsonValue::Array previousValues;
    previousValues.reserve(previous.size());
    // Values keep their positions, and a shorter list is written as it is.
    for (double value : previous)
        previousValues.emplace_back(value);
    return JsonObjectWriter()
        .set(kDomain, domain)
        .set(kDay, day)
        .set(kTimeZone, timeZone)
        .set(kUsers, JsonValue(users))
        .set(kSessions, JsonValue(sessions))
        .set(kPageViews, JsonValue(pageViews))
        .set(kEngagementRate, JsonValue(engagementRate))
        .set(kPrevious, JsonValue(std::move(previousValues)))
        .set(kPages, entries(pages))
        .set(kChannels, entries(channels))
        .setDate(kFetchedAt, fetchedAt)
        .setOptional(kQualityNote, qualityNote)
        .take();
}

AnalyticsDailyReport AnalyticsDailyReport::fromJson(const JsonValue& json)
{
    const JsonObjectReader r(json);
    AnalyticsDailyReport report;
    report.domain = r.string(kDomain);
    report.day = r.string(kDay);
    report.timeZone = r.string(kTimeZone);
    report.users = r.integer(kUsers);
    report.sessions = r.integer(kSessions);
    report.pageViews = r.integer(kPageViews);
    report.engagementRate = r.number(kEngagementRate);
    for (const JsonValue& value : r.array(kPrevious).arrayItems()) {
        // A single non-number item throws, which rejects the whole report rather than skipping the
        // item.
        if (!value.isNumber())
            throw JsonError(QStringLiteral("\"previous\" holds a value that is not a number."));
        report.previous.push_back(value.toDouble());
    }
    // Each item goes through Entry::fromJson, so a malformed entry throws JsonError out of this
    // call.
    report.pages = r.list(kPages, &Entry::fromJson);
    report.channels = r.list(kChannels, &Entry::fromJson);
    report.fetchedAt = r.date(kFetchedAt);
    report.qualityNote = r.optionalString(kQualityNote);
    return report;
}
