/*
 * AnalyticsFixture plays Google for the analytics check: response() records each request, then
 * answers it with the forced status, the token reply or a runReport reply. The runReport reply is
 * built from the request's own body. Its metric names, first date range and first dimension choose
 * the figures, so each figure traces back to one request shape. reportReply depends on textObjects
 * and valueList to read and write the JSON lists. AnalyticsFixtureKeys adds one switch to the
 * in-memory keyring that makes every save throw.
 */
#include "AnalyticsFixtures.h"

#include "analytics/AnalyticsAPI.h"

#include <QNetworkRequest>

#include <algorithm>

namespace {

// The members of `value[key]` when it is a list of objects whose members are all
// strings; otherwise nothing.
std::vector<QHash<QString, QString>> textObjects(const JsonValue& value, QStringView key)
{
    // All or nothing: a missing key, a non-array, one item that is not an object, or one
    // non-string member gives an empty result, never a partial list.
    const JsonValue* list = value.find(key);
    if (!list || !list->isArray())
        return {};
    std::vector<QHash<QString, QString>> result;
    for (const JsonValue& item : list->arrayItems()) {
        if (!item.isObject())
            return {};
        QHash<QString, QString> fields;
        for (const auto& [name, field] : item.objectMembers()) {
            if (!field.isString())
                return {};
            fields.insert(name, field.stringValue());
        }
        result.push_back(std::move(fields));
    }
    return result;
}

// Each string becomes an object {"value": s}, in the order given; an empty list gives an empty
// array.
JsonValue valueList(const QStringList& values)
{
    JsonValue list = JsonValue::array();
    for (const QString& value : values)
        list.append(JsonObjectWriter().set(QStringLiteral("value"), value).take());
    return list;
}

JsonValue tokenReply()
{
    // A fixed bearer token valid for 3600 seconds, whatever the token request contained.
    return JsonObjectWriter()
        .set(QStringLiteral("access_token"), AnalyticsFixture::accessToken)
        .set(QStringLiteral("expires_in"), 3600)
        .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
        .take();
}

// A runReport answer to a request with this body.
JsonValue reportReply(const JsonValue& request)
{
    const std::vector<QHash<QString, QString>> dimensions = textObjects(request, u"dimensions");
    QStringList names;
    // Metric entries without a "name" member are skipped, so the header count is the number of
    // named metrics.
    for (const QHash<QString, QString>& metric : textObjects(request, u"metrics")) {
        if (metric.contains(QStringLiteral("name")))
            names.append(metric.value(QStringLiteral("name")));
    }
    // Only the first date range is read; no range, or one without startDate, leaves start empty
    // and selects the non-yesterday figures.
    std::optional<QString> start;
    if (const std::vector<QHash<QString, QString>> ranges = textObjects(request, u"dateRanges");
        !ranges.empty() && ranges.front().contains(QStringLiteral("startDate")))
        start = ranges.front().value(QStringLiteral("startDate"));

    QStringList values;
    // Four metrics mark a totals request: a start of "yesterday" gets 140/200/300/0.65, any other
    // start gets 100/150/250/0.55. For example, metrics a,b,c,d starting "yesterday" come back as
    // headers d,c,b,a with values 0.65,300,200,140, still paired by position.
    if (names.size() == 4) {
        values = start == u"yesterday" ? QStringList { "140", "200", "300", "0.65" }
                                       : QStringList { "100", "150", "250", "0.55" };
        // Last-requested first: a reader that pairs by position instead of by name shows it.
        std::reverse(names.begin(), names.end());
        std::reverse(values.begin(), values.end());
    } else {
        // Any other metric count, none included, is answered as a top-list row with the one figure
        // 80.
        values = QStringList { QStringLiteral("80") };
    }
    QStringList dimensionValues;
    // Only the first dimension counts: pagePath gets "/pricing", any other name gets "Organic
    // Search", and no dimension leaves the row without dimension values.
    if (!dimensions.empty())
        dimensionValues.append(dimensions.front().value(QStringLiteral("name")) == u"pagePath"
                                   ? QStringLiteral("/pricing")
                                   : QStringLiteral("Organic Search"));

    JsonValue headers = JsonValue::array();
    for (const QString& name : std::as_const(names))
        headers.append(JsonObjectWriter().set(QStringLiteral("name"), name).take());
    JsonValue rows = JsonValue::array();
    rows.append(JsonObjectWriter()
                    .set(QStringLiteral("metricValues"), valueList(values))
                    .set(QStringLiteral("dimensionValues"), valueList(dimensionValues))
                    .take());
    // Always exactly one row, with rowCount 1 and the fixture's time zone in the metadata.
    return JsonObjectWriter()
        .set(QStringLiteral("metricHeaders"), std::move(headers))
        .set(QStringLiteral("rowCount"), 1)
        .set(QStringLiteral("rows"), std::move(rows))
        .set(QStringLiteral("metadata"),
             JsonObjectWriter().set(QStringLiteral("timeZone"), AnalyticsFixture::timeZone).take())
        .take();
}

} // namespace

AnalyticsFixture::AnalyticsFixture(QString tokenHost, QObject* parent)
    : FixtureTransport(parent)
    , tokenHost_(std::move(tokenHost))
{
}

JsonValue AnalyticsFixture::body(const QByteArray& bytes)
{
    try {
        JsonValue parsed = JsonValue::parse(bytes);
        if (parsed.isObject())
            return parsed;
    } catch (const JsonError&) {
        // Answered as a request that asked for nothing.
    }
    // Bytes that fail to parse and JSON that is not an object both end here, so reportReply gets
    // the single-figure answer.
    return JsonValue::object();
}

FixtureResponse AnalyticsFixture::response(const QUrl& url, const QString& method, const QByteArray& body)
{
    // Recorded before the status test, so requests answered with a forced error also appear in
    // recorded().
    recorded_.push_back(Request { url, method, body });
    if (responseStatus != 200)
        return FixtureResponse { responseStatus, QByteArrayLiteral("{}"), {} };
    // A URL without a host never counts as the token endpoint, even when tokenHost_ is empty too.
    if (!url.host().isEmpty() && url.host() == tokenHost_)
        return FixtureResponse { 200, tokenReply().toJson(), {} };
    return FixtureResponse { 200, reportReply(AnalyticsFixture::body(body)).toJson(), {} };
}

FixtureResponse AnalyticsFixture::answer(const QNetworkRequest& request, const QString& method, const QByteArray& body)
{
    return response(request.url(), method, body);
}

QCoro::Task<void> AnalyticsFixtureKeys::save(QString value, QString id)
{
    // The throw comes before the base save, so a refused value leaves the keyring unchanged.
    if (fail)
        throw AnalyticsError(failureMessage);
    co_await MemoryCredentials::save(std::move(value), std::move(id));
}
