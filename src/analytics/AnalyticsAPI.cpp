/*
 * Builds Google Analytics report requests and OAuth token requests, sends each through one
 * exchange with a timeout, no caching and a cap on reply size, and turns the replies into a daily
 * report or an access token. report sends four runReport requests, built by dailyRequest with
 * indexes 0 to 3, one after another through json. json turns a missing reply, a non-200 status, an
 * oversized body or a non-object document into an AnalyticsError. When users, sessions and views
 * are all zero, a fifth request for hosts feeds diagnosisNote. token posts a signed assertion as a
 * form body, and both coroutines copy the API object before their first wait.
 */
#include "AnalyticsAPI.h"

#include "analytics/AnalyticsCredential.h"
#include "analytics/AnalyticsReplies.h"
#include "core/DodoError.h"
#include "net/CancelToken.h"
#include "net/HTTPClient.h"
#include "net/ServiceURLs.h"

#include <QDateTime>
#include <QUrl>

// AnalyticsError is checked first, so its own message wins; cancellation comes next, and any other
// exception gets the shared request message.
QString analyticsErrorMessage(const std::exception& error)
{
    if (auto analytics = dynamic_cast<const AnalyticsError*>(&error))
        return analytics->message();
    if (dynamic_cast<const Cancelled*>(&error))
        return QStringLiteral("The request was cancelled.");
    return requestErrorMessage(error);
}

namespace AnalyticsDays {

QString rawValue(AnalyticsDay day)
{
    return day == AnalyticsDay::today ? QStringLiteral("Today") : QStringLiteral("Yesterday");
}

// Only the two exact, case-sensitive words that rawValue writes are accepted; any other text gives
// nullopt, so a stored day round-trips only through these spellings.
std::optional<AnalyticsDay> fromRawValue(const QString& text)
{
    if (text == QLatin1String("Yesterday"))
        return AnalyticsDay::yesterday;
    if (text == QLatin1String("Today"))
        return AnalyticsDay::today;
    return std::nullopt;
}

} // namespace AnalyticsDays

// Only the token base gets /token appended; the other service URLs are used as given.
AnalyticsEndpoints AnalyticsEndpoints::current()
{
    return { ServiceURLs::googleAuth(), ServiceURLs::googleToken() + QStringLiteral("/token"),
             ServiceURLs::googleUserinfo(), ServiceURLs::analyticsData(), ServiceURLs::analyticsAdmin() };
}

namespace {

// json uses this both for a body over the size cap and for a document that is not a JSON object.
const QString unexpectedResponse = QStringLiteral("Google Analytics returned an unexpected response.");
// Gives the day before the chosen one in GA's relative date words: today gives yesterday, and
// yesterday gives 2daysAgo.
QString previousDayWord(AnalyticsDay day)
{
    return day == AnalyticsDay::today ? QStringLiteral("yesterday") : QStringLiteral("2daysAgo");
}

} // namespace

QNetworkRequest AnalyticsAPI::prepared(const QUrl& url, const std::optional<QString>& token)
{
    return HTTPClient::prepared(url, std::chrono::milliseconds(timeoutMs), token);
}

// Maps an HTTP status to a user message and keeps the status in the error. Only 400 depends on
// auth: token calls pass true and report calls pass false. Any status not listed, for example 500,
// gives the generic text with that number.
AnalyticsError AnalyticsAPI::statusError(int status, bool auth)
{
    QString message;
    switch (status) {
    case 400:
        message = auth ? QStringLiteral("Google authorization failed. Reconnect the account; if using a service "
                                        "account, check its key and your computer's clock.")
                       : QStringLiteral("Google could not read this GA4 report. Check the Property ID and domain.");
        break;
    case 401:
        message = QStringLiteral("Google authorization expired or was revoked. Reconnect this account.");
        break;
    case 403:
        message = QStringLiteral("Access denied. Enable Google Analytics Data API and Admin API in the Cloud project "
                                 "and make sure this account has Viewer access to the GA4 property.");
        break;
    case 404:
        message = QStringLiteral("GA4 property not found. Check the numeric Property ID and Viewer access.");
        break;
    case 429:
        message = QStringLiteral("Google Analytics quota reached. Wait a minute and try again.");
        break;
    default:
        message = QStringLiteral("Google Analytics is unavailable (HTTP %1). Try again later.").arg(status);
    }
    return AnalyticsError(message, status);
}

QCoro::Task<JsonValue> AnalyticsAPI::json(AnalyticsRequest request, bool auth) const
{
    // Whatever the builder set: 30 s and never a cached answer.
    request.request.setTransferTimeout(timeoutMs);
    request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    const HTTPAnswer answer = co_await exchange(session(), request.request, request.method, request.body,
                                                maxReplyBytes);
    // The checks run in order (no status, then a non-200 status, then the size cap), so an error
    // status is reported even when its body was also too large.
    if (!answer.status)
        throw AnalyticsError(QStringLiteral("Google Analytics did not respond."));
    if (*answer.status != 200)
        throw statusError(*answer.status, auth);
    if (answer.bodyTooLarge)
        throw AnalyticsError(unexpectedResponse);
    // Errors from parse propagate unchanged; only a document that parses but is not an object
    // becomes the unexpected-response error.
    JsonValue document = JsonValue::parse(answer.body);
    if (!document.isObject())
        throw AnalyticsError(unexpectedResponse);
    co_return document;
}

AnalyticsRequest AnalyticsAPI::request(const AnalyticsConnection& connection, const QString& token, const QString& date,
                                       const QStringList& metrics, const std::optional<QString>& dimension,
                                       bool scopeToConnection, const std::optional<QString>& endDate) const
{
    const QString propertyID = AnalyticsConnection::checkedProperty(connection.propertyID);
    // Builds one runReport POST for the connection's property from date to endDate, which defaults
    // to date, so a single relative word such as today asks for exactly one day.
    const QUrl url(endpoints_.data + QStringLiteral("/v1beta/properties/") + propertyID + QStringLiteral(":runReport"));

    JsonValue range = JsonObjectWriter()
                          .set(QStringLiteral("startDate"), date)
                          .set(QStringLiteral("endDate"), endDate.value_or(date))
                          .take();
    JsonValue metricList = JsonValue::array();
    for (const QString& metric : metrics)
        metricList.append(JsonObjectWriter().set(QStringLiteral("name"), metric).take());
    JsonValue ranges = JsonValue::array();
    ranges.append(std::move(range));

    JsonObjectWriter body;
    // With a dimension the report returns up to 3 rows, the top entries; without one it returns a
    // single totals row.
    body.set(QStringLiteral("dateRanges"), std::move(ranges))
        .set(QStringLiteral("metrics"), std::move(metricList))
        .set(QStringLiteral("limit"), dimension ? QStringLiteral("3") : QStringLiteral("1"));
    if (scopeToConnection) {
        JsonValue values = JsonValue::array();
        QString field;
        if (connection.streamID) {
            field = QStringLiteral("streamId");
            values.append(*connection.streamID);
        } else {
            field = QStringLiteral("hostName");
            values.append(connection.domain);
            if (connection.includeWWW)
                values.append(QStringLiteral("www.") + connection.domain);
        }
        JsonValue inList = JsonObjectWriter()
                               .set(QStringLiteral("values"), std::move(values))
                               .set(QStringLiteral("caseSensitive"), false)
                               .take();
        JsonValue filter = JsonObjectWriter()
                               .set(QStringLiteral("fieldName"), field)
                               .set(QStringLiteral("inListFilter"), std::move(inList))
                               .take();
        body.set(QStringLiteral("dimensionFilter"),
                 JsonObjectWriter().set(QStringLiteral("filter"), std::move(filter)).take());
    }
    if (dimension) {
        JsonValue dimensions = JsonValue::array();
        dimensions.append(JsonObjectWriter().set(QStringLiteral("name"), *dimension).take());
        // Rows are sorted by the first metric, highest first; metrics.value(0) yields an empty
        // name when the list is empty.
        JsonValue orderBy = JsonObjectWriter()
                                .set(QStringLiteral("metric"),
                                     JsonObjectWriter().set(QStringLiteral("metricName"), metrics.value(0)).take())
                                .set(QStringLiteral("desc"), true)
                                .take();
        JsonValue orderBys = JsonValue::array();
        orderBys.append(std::move(orderBy));
        body.set(QStringLiteral("dimensions"), std::move(dimensions))
            .set(QStringLiteral("orderBys"), std::move(orderBys));
    }

    AnalyticsRequest result;
    result.request = prepared(url, token);
    result.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    result.method = "POST";
    result.body = body.take().toJson();
    return result;
}

namespace {

// The note for a day without traffic, from the hosts that had sessions in the
// last 28 days (nothing when that could not be found out).
QString diagnosisNote(const AnalyticsConnection& connection,
                      const std::optional<std::vector<AnalyticsDailyReport::Entry>>& hosts)
{
    // Without host data, for example when the hosts request failed, only the general
    // stream-and-hostname hint is given.
    if (!hosts)
        return QStringLiteral("No recent activity for ") + connection.domain
            + QStringLiteral(". Check the GA4 web stream and hostname.");
    const QString domain = connection.domain.toLower();
    QStringList expected { domain };
    if (connection.includeWWW)
        expected.append(QStringLiteral("www.") + domain);
    QStringList unexpected;
    bool expectedSeen = false;
    // Hosts with no sessions are skipped, and names compare lowercased. An unexpected host
    // outranks the expected ones: for domain a.test with hosts a.test at 5 and b.test at 2, the
    // note names b.test, and only the first unexpected host is named.
    for (const AnalyticsDailyReport::Entry& host : *hosts) {
        if (host.value <= 0)
            continue;
        if (expected.contains(host.name.toLower()))
            expectedSeen = true;
        else
            unexpected.append(host.name);
    }
    if (!unexpected.isEmpty())
        return QStringLiteral("This property has recent traffic on ") + unexpected.first();
    if (expectedSeen)
        return QStringLiteral("Recent traffic found for ") + connection.domain
            + QStringLiteral(", but none on this date.");
    return QStringLiteral("No GA4 traffic in the last 28 days. Check the GA tag.");
}

} // namespace

AnalyticsRequest AnalyticsAPI::dailyRequest(const AnalyticsConnection& connection, const QString& token,
                                            AnalyticsDay day, int index) const
{
    // The lowercased raw value gives today or yesterday, the relative date words the report
    // request takes.
    const QString word = AnalyticsDays::rawValue(day).toLower();
    switch (index) {
    case 0:
        return request(connection, token, word, AnalyticsReplies::dayMetrics, std::nullopt, true);
    case 1:
        return request(connection, token, previousDayWord(day), AnalyticsReplies::dayMetrics, std::nullopt, true);
    case 2:
        return request(connection, token, word, QStringList(QStringLiteral("screenPageViews")),
                       QStringLiteral("pagePath"), true);
    case 3:
        return request(connection, token, word, QStringList(QStringLiteral("sessions")),
                       QStringLiteral("sessionDefaultChannelGroup"), true);
    // Any index above 3 asks for sessions per host from 28daysAgo to yesterday. This request is
    // scoped only when a stream ID is set, since a host-name filter would hide the very hosts that
    // diagnosisNote looks for.
    default:
        return request(connection, token, QStringLiteral("28daysAgo"), QStringList(QStringLiteral("sessions")),
                       QStringLiteral("hostName"), connection.streamID.has_value(), QStringLiteral("yesterday"));
    }
}

QCoro::Task<AnalyticsDailyReport> AnalyticsAPI::report(AnalyticsConnection connection, QString token,
                                                       AnalyticsDay day) const
{
    const AnalyticsAPI api = *this; // the caller's copy may go while this waits
    // The four requests run one after another, and a failure in any of them ends the report with
    // that exception.
    const JsonValue current = co_await api.json(api.dailyRequest(connection, token, day, 0), false);
    const JsonValue before = co_await api.json(api.dailyRequest(connection, token, day, 1), false);
    const JsonValue pages = co_await api.json(api.dailyRequest(connection, token, day, 2), false);
    const JsonValue channels = co_await api.json(api.dailyRequest(connection, token, day, 3), false);

    // The totals are read by position (users, sessions, page views, engagement rate), as the
    // assignments below show.
    const std::vector<double> figures = AnalyticsReplies::totals(current);
    std::optional<QString> note;
    if (AnalyticsReplies::isLimited(current) || AnalyticsReplies::isLimited(before)
        || AnalyticsReplies::isLimited(pages) || AnalyticsReplies::isLimited(channels))
        note = QStringLiteral("GA4 applied reporting limits");
    // With no users, sessions or views, a fifth request looks at recent hosts, and its note
    // replaces any reporting-limits note set above.
    if (figures[0] == 0 && figures[1] == 0 && figures[2] == 0) {
        std::optional<std::vector<AnalyticsDailyReport::Entry>> hosts;
        try {
            hosts = AnalyticsReplies::entries(co_await api.json(api.dailyRequest(connection, token, day, 4), false));
        } catch (...) {
            // Only a hint for the user: any failure gives the general note.
        }
        note = diagnosisNote(connection, hosts);
    }

    AnalyticsDailyReport report;
    report.previous = AnalyticsReplies::totals(before);
    report.pages = AnalyticsReplies::entries(pages);
    report.channels = AnalyticsReplies::entries(channels);
    report.domain = connection.domain;
    report.day = AnalyticsDays::rawValue(day);
    report.timeZone = AnalyticsReplies::timeZone(current);
    // The counts arrive as doubles and are truncated toward zero when stored as integers.
    report.users = std::int64_t(figures[0]);
    report.sessions = std::int64_t(figures[1]);
    report.pageViews = std::int64_t(figures[2]);
    report.engagementRate = figures[3];
    report.fetchedAt = QDateTime::currentDateTimeUtc();
    report.qualityNote = note;
    co_return report;
}

// Joins name=value pairs with &, percent-encoding both sides. Example: a b and x&y give
// a%20b=x%26y, and an empty form gives an empty body.
QByteArray AnalyticsAPI::formBody(const QList<std::pair<QString, QString>>& form)
{
    // Characters a query may hold stay as they are; "&", "=", "+", "#" and "%"
    // inside a name or value are always escaped.
    static const QByteArray literal = "/:?@!$'()*,;";
    QByteArray body;
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name, literal) + '=' + QUrl::toPercentEncoding(value, literal);
    }
    return body;
}

AnalyticsRequest AnalyticsAPI::tokenRequest(const QList<std::pair<QString, QString>>& form) const
{
    AnalyticsRequest result;
    // Token requests are prepared without a token and carry the form encoding that formBody
    // produces.
    result.request = prepared(QUrl(endpoints_.token));
    result.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    result.method = "POST";
    result.body = formBody(form);
    return result;
}

AnalyticsRequest AnalyticsAPI::assertionRequest(const AnalyticsCredential& credential) const
{
    // The assertion is made at call time from the current UTC time and the token endpoint; the
    // JWT-bearer grant type tells the endpoint what kind of assertion follows.
    const QString assertion = credential.assertion(QDateTime::currentDateTimeUtc(), endpoints_.token);
    return tokenRequest(
        { { QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer") },
          { QStringLiteral("assertion"), assertion } });
}

QCoro::Task<QString> AnalyticsAPI::token(AnalyticsCredential credential) const
{
    const AnalyticsAPI api = *this;
    // auth is true, so a 400 from the token endpoint reports the authorization message rather than
    // the report one.
    const JsonValue reply = co_await api.json(api.assertionRequest(credential), true);
    co_return AnalyticsReplies::accessToken(reply);
}
