/*
 * Reads Google's report, token and Admin listing replies into plain values and choice structs,
 * checking their shape as it goes. Helpers in the anonymous namespace look up members, test shapes
 * such as arrays of objects whose members are all strings, pull out strings and booleans, and
 * parse numbers strictly with std::from_chars. The public functions combine these helpers and
 * throw AnalyticsError when a reply they need has the wrong shape or out-of-range values, while
 * isLimited, timeZone and nextPageToken fall back quietly. Listings are read one page per call,
 * and the caller follows nextPageToken.
 */
#include "AnalyticsReplies.h"

#include "analytics/AnalyticsConnection.h"
#include "analytics/AnalyticsError.h"

#include <QTextBoundaryFinder>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace {

// Callers treat a null result as a missing member.
const JsonValue* member(const JsonValue& object, QStringView key)
{
    return object.find(key);
}

bool isArrayOfObjects(const JsonValue* value)
{
    // An empty array passes this check, so callers that need rows test for emptiness themselves,
    // as totals does.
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
    // A number that toInteger rejects with JsonError counts as no count at all, so it never fails
    // the reply on its own.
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

// from_chars takes no leading '+', so a single one is stripped first, while "+-" is kept so it
// still fails. For example, "+12.5" gives 12.5; "+-3", "", " 7" and "12abc" give nothing, the last
// because parsing stops before the end.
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

// The same rules as parseDouble: "+40" gives 40, "1.5" fails at the '.', and a value out of range
// fails with result_out_of_range.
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
    // size() counts UTF-16 units, and no string has more graphemes than units, so a string this
    // short is returned whole without a boundary search.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // Each boundary found ends one grapheme, so the count-th boundary is where the cut goes. A
    // letter written as a base letter plus a combining mark counts once.
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace

namespace AnalyticsReplies {

std::vector<double> totals(const JsonValue& reply)
{
    const JsonValue* rows = member(reply, u"rows");
    // Rows count only as a non-empty array of objects; a missing "rows" member or an empty list is
    // a day without rows.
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

    // named stays true only if every header has a string name. A missing name appends an empty
    // string so that names keeps the same positions as metricValues.
    bool named = isArrayOfObjects(headers);
    QStringList names;
    if (named) {
        for (const JsonValue& header : headers->arrayItems()) {
            const std::optional<QString> name = text(header, u"name");
            named = named && name.has_value();
            names.append(name.value_or(QString()));
        }
    }
    // The lists are compared sorted, so headers may come in any order, but each expected metric
    // must appear exactly once. For example, "sessions" twice in place of "totalUsers" gives
    // different lists and throws.
    QStringList sortedNames = names;
    QStringList sortedExpected = dayMetrics;
    sortedNames.sort();
    sortedExpected.sort();
    if (!named || sortedNames != sortedExpected)
        throw AnalyticsError(QStringLiteral("Google returned unexpected report metrics."));
    if (!hasRows)
        return quietDay();

    const JsonValue::Array& rowList = rows->arrayItems();
    // Exactly one row is accepted; with two rows values stays null and the reply is reported as
    // incomplete.
    const JsonValue* values = rowList.size() == 1 ? member(rowList.front(), u"metricValues") : nullptr;
    if (!isArrayOfTextObjects(values) || values->arrayItems().size() != 4)
        throw AnalyticsError(QStringLiteral("Google returned incomplete report data."));

    std::vector<double> result(4, 0.0);
    for (int i = 0; i < 4; ++i) {
        // The sorted comparison above guarantees each metric is found, so index lies in 0–3. For
        // example, headers [sessions, totalUsers, engagementRate, screenPageViews] fill result[0]
        // from values[1].
        const qsizetype index = names.indexOf(dayMetrics[i]);
        const std::optional<QString> valueText = text(values->arrayItems()[std::size_t(index)], u"value");
        const std::optional<double> value = valueText ? parseDouble(*valueText) : std::nullopt;
        // Every value must be finite, non-negative and below the fixed bound; slot 3,
        // engagementRate, must also be at most 1.
        if (!value || !std::isfinite(*value) || *value < 0 || *value >= 9223372036854775808.0 || (i == 3 && *value > 1))
            throw AnalyticsError(QStringLiteral("Google returned invalid metric values."));
        result[std::size_t(i)] = *value;
    }
    return result;
}

std::vector<AnalyticsDailyReport::Entry> entries(const JsonValue& reply)
{
    const JsonValue* rows = member(reply, u"rows");
    // Without a rows array, the reply reads as no entries unless rowCount says rows were left out.
    if (!isArrayOfObjects(rows)) {
        if (hasRowsCounted(reply))
            throw AnalyticsError(QStringLiteral("Google returned incomplete page or channel data."));
        return {};
    }
    std::vector<AnalyticsDailyReport::Entry> result;
    for (const JsonValue& row : rows->arrayItems()) {
        // Only the first three rows are read and checked; rows past them are ignored even if they
        // are malformed.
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
        // A row needs its first dimension as a string and its first metric as a whole,
        // non-negative number; "12.0" fails parseInteger and throws.
        if (!name || !value || *value < 0)
            throw AnalyticsError(QStringLiteral("Google returned invalid page or channel data."));
        result.push_back({ firstCharacters(*name, 200), *value });
    }
    return result;
}

bool isLimited(const JsonValue& reply)
{
    const JsonValue* metadata = member(reply, u"metadata");
    if (!metadata || !metadata->isObject())
        return false;
    // samplingMetadatas counts by its presence alone, whatever value it holds.
    return isTrue(*metadata, u"subjectToThresholding") || isTrue(*metadata, u"dataLossFromOtherRow")
        || member(*metadata, u"samplingMetadatas") != nullptr;
}

QString timeZone(const JsonValue& reply)
{
    if (const JsonValue* metadata = member(reply, u"metadata"); metadata && metadata->isObject()) {
        if (const std::optional<QString> zone = text(*metadata, u"timeZone"))
            return *zone;
    }
    return QStringLiteral("Property time zone");
}

QString accessToken(const JsonValue& reply)
{
    const std::optional<QString> token = text(reply, u"access_token");
    // An empty token is treated the same as a missing one.
    if (!token || token->isEmpty())
        throw AnalyticsError(QStringLiteral("Google did not return an access token."));
    return *token;
}

std::vector<AnalyticsPropertyChoice> properties(const JsonValue& page)
{
    std::vector<AnalyticsPropertyChoice> choices;
    const JsonValue* accounts = member(page, u"accountSummaries");
    // A page without an accountSummaries array gives no choices rather than an error.
    if (!isArrayOfObjects(accounts))
        return choices;
    for (const JsonValue& account : accounts->arrayItems()) {
        const JsonValue* properties = member(account, u"propertySummaries");
        // Accounts that are empty or have no propertySummaries array are skipped. A bad property,
        // by contrast, fails the whole page.
        if (account.objectMembers().empty() || !isArrayOfObjects(properties))
            continue;
        const QString accountName = text(account, u"displayName").value_or(QStringLiteral("Google Analytics"));
        for (const JsonValue& property : properties->arrayItems()) {
            const std::optional<QString> resource = text(property, u"property");
            const std::optional<QString> name = text(property, u"displayName");
            if (property.objectMembers().empty() || !resource || !resource->startsWith(u"properties/") || !name)
                throw AnalyticsError(QStringLiteral("Google returned an invalid property list."));
            // The id is the text after "properties/", passed through checkedProperty.
            choices.push_back({ AnalyticsConnection::checkedProperty(resource->mid(int(qstrlen("properties/")))), *name,
                                accountName });
        }
    }
    return choices;
}

std::vector<AnalyticsStreamChoice> streams(const JsonValue& page)
{
    std::vector<AnalyticsStreamChoice> choices;
    const JsonValue* streams = member(page, u"dataStreams");
    if (!isArrayOfObjects(streams))
        return choices;
    for (const JsonValue& stream : streams->arrayItems()) {
        // Streams that aren't web streams are skipped, as are those without a default URI, a name
        // or a host that checkedDomain accepts; none of these fails the page.
        if (stream.objectMembers().empty() || text(stream, u"type") != QStringLiteral("WEB_DATA_STREAM"))
            continue;
        const JsonValue* web = member(stream, u"webStreamData");
        const std::optional<QString> uri = web && web->isObject() ? text(*web, u"defaultUri") : std::nullopt;
        const std::optional<QString> name = text(stream, u"name");
        if (!uri || !name)
            continue;
        // EncodeUnicode gives an internationalized host in its ASCII (ACE) form before
        // checkedDomain sees it.
        const QString host = QUrl(*uri).host(QUrl::EncodeUnicode);
        if (host.isEmpty())
            continue;
        QString domain;
        try {
            domain = AnalyticsConnection::checkedDomain(host);
        } catch (const AnalyticsError&) {
            continue;
        }
        // A stream without a display name is labelled by its domain.
        choices.push_back({ *name, text(stream, u"displayName").value_or(domain), domain });
    }
    return choices;
}

QString nextPageToken(const JsonValue& page)
{
    // A missing or non-string token reads as empty, which the listing takes as its last page.
    return text(page, u"nextPageToken").value_or(QString());
}

} // namespace AnalyticsReplies
