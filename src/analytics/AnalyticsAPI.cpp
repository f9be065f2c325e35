#include "AnalyticsAPI.h"

#include "analytics/AnalyticsCredential.h"
#include "core/DodoError.h"
#include "payments/PaymentHTTP.h"
#include "payments/PaymentSource.h"
#include "payments/ServiceURLs.h"

#include <QDateTime>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <charconv>
#include <cmath>

AnalyticsError::AnalyticsError(QString message, std::optional<int> status)
    : message_(std::move(message)), status_(status), utf8_(message_.toUtf8())
{
}

QString analyticsErrorMessage(const std::exception& error)
{
    if (auto analytics = dynamic_cast<const AnalyticsError*>(&error))
        return analytics->message();
    if (dynamic_cast<const PaymentCancelled*>(&error))
        return QStringLiteral("The request was cancelled.");
    return paymentErrorMessage(error);
}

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

AnalyticsEndpoints AnalyticsEndpoints::current()
{
    return { ServiceURLs::googleAuth(), ServiceURLs::googleToken() + QStringLiteral("/token"),
             ServiceURLs::googleUserinfo(), ServiceURLs::analyticsData(), ServiceURLs::analyticsAdmin() };
}

namespace {

const QString unexpectedResponse = QStringLiteral("Google Analytics returned an unexpected response.");
const QStringList dayMetrics { QStringLiteral("totalUsers"), QStringLiteral("sessions"),
                               QStringLiteral("screenPageViews"), QStringLiteral("engagementRate") };

const JsonValue* member(const JsonValue& object, QStringView key)
{
    return object.find(key);
}

bool isArrayOfObjects(const JsonValue* value)
{
    if (!value || !value->isArray())
        return false;
    for (const JsonValue& item : value->arrayItems()) {
        if (!item.isObject())
            return false;
    }
    return true;
}

// An array of objects whose members are all strings.
bool isArrayOfTextObjects(const JsonValue* value)
{
    if (!isArrayOfObjects(value))
        return false;
    for (const JsonValue& item : value->arrayItems()) {
        for (const auto& field : item.objectMembers()) {
            if (!field.second.isString())
                return false;
        }
    }
    return true;
}

// "rowCount" when it is an integer other than 0.
bool hasRowsCounted(const JsonValue& reply)
{
    const JsonValue* count = member(reply, u"rowCount");
    if (!count || !count->isNumber())
        return false;
    try {
        return count->toInteger() != 0;
    } catch (const JsonError&) {
        return false;
    }
}

std::optional<QString> text(const JsonValue& object, QStringView key)
{
    const JsonValue* value = member(object, key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->stringValue();
}

bool isTrue(const JsonValue& object, QStringView key)
{
    const JsonValue* value = member(object, key);
    return value && value->isBool() && value->boolValue();
}

std::optional<double> parseDouble(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.startsWith('+') && !bytes.startsWith("+-"))
        bytes.remove(0, 1);
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.startsWith('+') && !bytes.startsWith("+-"))
        bytes.remove(0, 1);
    std::int64_t value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

// GA4 limited the data behind this reply.
bool isLimited(const JsonValue& reply)
{
    const JsonValue* metadata = member(reply, u"metadata");
    if (!metadata || !metadata->isObject())
        return false;
    return isTrue(*metadata, u"subjectToThresholding") || isTrue(*metadata, u"dataLossFromOtherRow")
        || member(*metadata, u"samplingMetadatas") != nullptr;
}

QString previousDayWord(AnalyticsDay day)
{
    return day == AnalyticsDay::today ? QStringLiteral("yesterday") : QStringLiteral("2daysAgo");
}

} // namespace

QNetworkRequest AnalyticsAPI::prepared(const QUrl& url, const std::optional<QString>& token)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry the token elsewhere; a 3xx is reported as a status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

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
    const HTTPAnswer answer =
        co_await exchange(session_, request.request, request.method, request.body, maxReplyBytes);
    if (!answer.status)
        throw AnalyticsError(QStringLiteral("Google Analytics did not respond."));
    if (*answer.status != 200)
        throw statusError(*answer.status, auth);
    if (answer.bodyTooLarge)
        throw AnalyticsError(unexpectedResponse);
    JsonValue document = JsonValue::parse(answer.body);
    if (!document.isObject())
        throw AnalyticsError(unexpectedResponse);
    co_return document;
}

AnalyticsRequest AnalyticsAPI::request(const AnalyticsConnection& connection, const QString& token,
                                       const QString& date, const QStringList& metrics,
                                       const std::optional<QString>& dimension, bool scopeToConnection,
                                       const std::optional<QString>& endDate) const
{
    const QString propertyID = property(connection.propertyID);
    const QUrl url(endpoints_.data + QStringLiteral("/v1beta/properties/") + propertyID
                   + QStringLiteral(":runReport"));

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
        JsonValue inList =
            JsonObjectWriter().set(QStringLiteral("values"), std::move(values)).set(QStringLiteral("caseSensitive"), false).take();
        JsonValue filter = JsonObjectWriter()
                               .set(QStringLiteral("fieldName"), field)
                               .set(QStringLiteral("inListFilter"), std::move(inList))
                               .take();
        body.set(QStringLiteral("dimensionFilter"), JsonObjectWriter().set(QStringLiteral("filter"), std::move(filter)).take());
    }
    if (dimension) {
        JsonValue dimensions = JsonValue::array();
        dimensions.append(JsonObjectWriter().set(QStringLiteral("name"), *dimension).take());
        JsonValue orderBy = JsonObjectWriter()
                                .set(QStringLiteral("metric"),
                                     JsonObjectWriter().set(QStringLiteral("metricName"), metrics.value(0)).take())
                                .set(QStringLiteral("desc"), true)
                                .take();
        JsonValue orderBys = JsonValue::array();
        orderBys.append(std::move(orderBy));
        body.set(QStringLiteral("dimensions"), std::move(dimensions)).set(QStringLiteral("orderBys"), std::move(orderBys));
    }

    AnalyticsRequest result;
    result.request = prepared(url, token);
    result.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    result.method = "POST";
    result.body = body.take().toJson();
    return result;
}

std::vector<double> AnalyticsAPI::totals(const JsonValue& reply)
{
    const JsonValue* rows = member(reply, u"rows");
    const bool hasRows = isArrayOfObjects(rows) && !rows->arrayItems().empty();
    const JsonValue* headers = member(reply, u"metricHeaders");
    // A day without rows reads as zeros, unless the reply counted rows it left out.
    const auto quietDay = [&reply] {
        if (hasRowsCounted(reply))
            throw AnalyticsError(QStringLiteral("Google returned incomplete report data."));
        return std::vector<double>(4, 0.0);
    };
    // Headers are checked also on a day without rows: a reply for other metrics
    // must not read as a quiet day.
    if (!hasRows && !headers)
        return quietDay();

    bool named = isArrayOfObjects(headers);
    QStringList names;
    if (named) {
        for (const JsonValue& header : headers->arrayItems()) {
            const std::optional<QString> name = text(header, u"name");
            named = named && name.has_value();
            names.append(name.value_or(QString()));
        }
    }
    QStringList sortedNames = names;
    QStringList sortedExpected = dayMetrics;
    sortedNames.sort();
    sortedExpected.sort();
    if (!named || sortedNames != sortedExpected)
        throw AnalyticsError(QStringLiteral("Google returned unexpected report metrics."));
    if (!hasRows)
        return quietDay();

    const JsonValue::Array& rowList = rows->arrayItems();
    const JsonValue* values = rowList.size() == 1 ? member(rowList.front(), u"metricValues") : nullptr;
    if (!isArrayOfTextObjects(values) || values->arrayItems().size() != 4)
        throw AnalyticsError(QStringLiteral("Google returned incomplete report data."));

    std::vector<double> result(4, 0.0);
    for (int i = 0; i < 4; ++i) {
        const qsizetype index = names.indexOf(dayMetrics[i]);
        const std::optional<QString> valueText = text(values->arrayItems()[std::size_t(index)], u"value");
        const std::optional<double> value = valueText ? parseDouble(*valueText) : std::nullopt;
        if (!value || !std::isfinite(*value) || *value < 0 || *value >= 9223372036854775808.0 || (i == 3 && *value > 1))
            throw AnalyticsError(QStringLiteral("Google returned invalid metric values."));
        result[std::size_t(i)] = *value;
    }
    return result;
}

std::vector<AnalyticsDailyReport::Entry> AnalyticsAPI::entries(const JsonValue& reply)
{
    const JsonValue* rows = member(reply, u"rows");
    if (!isArrayOfObjects(rows)) {
        if (hasRowsCounted(reply))
            throw AnalyticsError(QStringLiteral("Google returned incomplete page or channel data."));
        return {};
    }
    std::vector<AnalyticsDailyReport::Entry> result;
    for (const JsonValue& row : rows->arrayItems()) {
        if (result.size() == 3)
            break;
        const JsonValue* dimensions = member(row, u"dimensionValues");
        const JsonValue* metrics = member(row, u"metricValues");
        std::optional<QString> name;
        std::optional<std::int64_t> value;
        if (isArrayOfTextObjects(dimensions) && !dimensions->arrayItems().empty())
            name = text(dimensions->arrayItems().front(), u"value");
        if (isArrayOfTextObjects(metrics) && !metrics->arrayItems().empty()) {
            if (const std::optional<QString> valueText = text(metrics->arrayItems().front(), u"value"))
                value = parseInteger(*valueText);
        }
        if (!name || !value || *value < 0)
            throw AnalyticsError(QStringLiteral("Google returned invalid page or channel data."));
        result.push_back({ firstCharacters(*name, 200), *value });
    }
    return result;
}

namespace {

// The note for a day without traffic, from the hosts that had sessions in the
// last 28 days (nothing when that could not be found out).
QString diagnosisNote(const AnalyticsConnection& connection,
                      const std::optional<std::vector<AnalyticsDailyReport::Entry>>& hosts)
{
    if (!hosts)
        return QStringLiteral("No recent activity for ") + connection.domain
            + QStringLiteral(". Check the GA4 web stream and hostname.");
    const QString domain = connection.domain.toLower();
    QStringList expected { domain };
    if (connection.includeWWW)
        expected.append(QStringLiteral("www.") + domain);
    QStringList unexpected;
    bool expectedSeen = false;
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
        return QStringLiteral("Recent traffic found for ") + connection.domain + QStringLiteral(", but none on this date.");
    return QStringLiteral("No GA4 traffic in the last 28 days. Check the GA tag.");
}

QString timeZoneOf(const JsonValue& reply)
{
    if (const JsonValue* metadata = member(reply, u"metadata"); metadata && metadata->isObject()) {
        if (const std::optional<QString> zone = text(*metadata, u"timeZone"))
            return *zone;
    }
    return QStringLiteral("Property time zone");
}

} // namespace

AnalyticsRequest AnalyticsAPI::dailyRequest(const AnalyticsConnection& connection, const QString& token,
                                            AnalyticsDay day, int index) const
{
    const QString word = AnalyticsDays::rawValue(day).toLower();
    switch (index) {
    case 0:
        return request(connection, token, word, dayMetrics, std::nullopt, true);
    case 1:
        return request(connection, token, previousDayWord(day), dayMetrics, std::nullopt, true);
    case 2:
        return request(connection, token, word, QStringList(QStringLiteral("screenPageViews")),
                       QStringLiteral("pagePath"), true);
    case 3:
        return request(connection, token, word, QStringList(QStringLiteral("sessions")),
                       QStringLiteral("sessionDefaultChannelGroup"), true);
    default:
        return request(connection, token, QStringLiteral("28daysAgo"), QStringList(QStringLiteral("sessions")),
                       QStringLiteral("hostName"), connection.streamID.has_value(), QStringLiteral("yesterday"));
    }
}

QCoro::Task<AnalyticsDailyReport> AnalyticsAPI::report(AnalyticsConnection connection, QString token,
                                                       AnalyticsDay day) const
{
    const AnalyticsAPI api = *this; // the caller's copy may go while this waits
    const JsonValue current = co_await api.json(api.dailyRequest(connection, token, day, 0), false);
    const JsonValue before = co_await api.json(api.dailyRequest(connection, token, day, 1), false);
    const JsonValue pages = co_await api.json(api.dailyRequest(connection, token, day, 2), false);
    const JsonValue channels = co_await api.json(api.dailyRequest(connection, token, day, 3), false);

    const std::vector<double> figures = totals(current);
    std::optional<QString> note;
    if (isLimited(current) || isLimited(before) || isLimited(pages) || isLimited(channels))
        note = QStringLiteral("GA4 applied reporting limits");
    if (figures[0] == 0 && figures[1] == 0 && figures[2] == 0) {
        std::optional<std::vector<AnalyticsDailyReport::Entry>> hosts;
        try {
            hosts = entries(co_await api.json(api.dailyRequest(connection, token, day, 4), false));
        } catch (...) {
            // Only a hint for the user: any failure gives the general note.
        }
        note = diagnosisNote(connection, hosts);
    }

    AnalyticsDailyReport report;
    report.previous = totals(before);
    report.pages = entries(pages);
    report.channels = entries(channels);
    report.domain = connection.domain;
    report.day = AnalyticsDays::rawValue(day);
    report.timeZone = timeZoneOf(current);
    report.users = std::int64_t(figures[0]);
    report.sessions = std::int64_t(figures[1]);
    report.pageViews = std::int64_t(figures[2]);
    report.engagementRate = figures[3];
    report.fetchedAt = QDateTime::currentDateTimeUtc();
    report.qualityNote = note;
    co_return report;
}

QString AnalyticsAPI::domain(const QString& website)
{
    const AnalyticsError refused(QStringLiteral("Enter a domain such as example.com, without a path or query."));
    QString text = website.trimmed().toLower();
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        throw refused;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasQuery()
        || url.hasFragment() || text.contains(QLatin1Char('@')))
        throw refused;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != u"/")
        throw refused;
    const QString host = url.host();
    if (host.isEmpty() || host.size() > 253 || !host.contains(QLatin1Char('.')))
        throw refused;
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            throw refused;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'))
                throw refused;
        }
    }
    return host.toLower();
}

QString AnalyticsAPI::property(const QString& id)
{
    const QString trimmed = id.trimmed();
    bool digits = !trimmed.isEmpty() && trimmed.size() <= 20;
    for (QChar c : trimmed)
        digits = digits && c.unicode() >= '0' && c.unicode() <= '9';
    if (!digits)
        throw AnalyticsError(QStringLiteral("Enter the numeric GA4 Property ID from Admin \u2192 Property details. A G- "
                                            "Measurement ID cannot be used."));
    return trimmed;
}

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
    result.request = prepared(QUrl(endpoints_.token));
    result.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    result.method = "POST";
    result.body = formBody(form);
    return result;
}

AnalyticsRequest AnalyticsAPI::assertionRequest(const AnalyticsCredential& credential) const
{
    const QString assertion = credential.assertion(QDateTime::currentDateTimeUtc(), endpoints_.token);
    return tokenRequest({ { QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer") },
                          { QStringLiteral("assertion"), assertion } });
}

QCoro::Task<QString> AnalyticsAPI::token(AnalyticsCredential credential) const
{
    const AnalyticsAPI api = *this;
    const JsonValue reply = co_await api.json(api.assertionRequest(credential), true);
    const std::optional<QString> token = text(reply, u"access_token");
    if (!token || token->isEmpty())
        throw AnalyticsError(QStringLiteral("Google did not return an access token."));
    co_return *token;
}
