#pragma once

// A local Google for the analytics tests: a token endpoint and runReport of the
// Data API on one FixtureServer, replies shaped like the Data API's RunReportResponse,
// and service-account key files around an RSA key made in the test.

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsCredential.h"

#include "AwaitTask.h"
#include "EventLoopWaits.h"
#include "FixtureServer.h"

#include "core/Json.h"

#include <QNetworkAccessManager>
#include <QSet>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <utility>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace analytics_test {

using testsupport::spin;
using testsupport::waitUntil;

// ---- keys ----

// A private key as PKCS#8 PEM ("BEGIN PRIVATE KEY"); the process keeps the key
// itself for checking signatures.
inline QByteArray pkcs8Pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, size);
    BIO_free(bio);
    return pem;
}

// One RSA key for the whole test binary (made once: key generation is slow).
inline EVP_PKEY* testKey()
{
    static EVP_PKEY* key = EVP_RSA_gen(2048);
    return key;
}

inline QString serviceEmail()
{
    return QStringLiteral("reporter@tiny-studio.iam.gserviceaccount.com");
}

// A service-account key file as Google hands it out.
inline QByteArray keyFile(const QByteArray& pem = pkcs8Pem(testKey()),
                          std::optional<QString> keyID = QStringLiteral("kid-1"), const QString& email = serviceEmail())
{
    JsonObjectWriter file;
    file.set(QStringLiteral("type"), QStringLiteral("service_account"))
        .set(QStringLiteral("project_id"), QStringLiteral("tiny-studio"))
        .setOptional(QStringLiteral("private_key_id"), keyID)
        .set(QStringLiteral("private_key"), QString::fromLatin1(pem))
        .set(QStringLiteral("client_email"), email)
        .set(QStringLiteral("client_id"), QStringLiteral("1234567890"))
        .set(QStringLiteral("token_uri"), QStringLiteral("https://oauth2.googleapis.com/token"));
    return file.take().toJson();
}

// ---- replies ----

inline JsonValue textValue(const QString& value)
{
    return JsonObjectWriter().set(QStringLiteral("value"), value).take();
}

inline JsonValue array(std::vector<JsonValue> items)
{
    JsonValue list = JsonValue::array();
    for (JsonValue& item : items)
        list.append(std::move(item));
    return list;
}

inline JsonValue metricHeaders(const QStringList& names)
{
    std::vector<JsonValue> headers;
    for (const QString& name : names)
        headers.push_back(JsonObjectWriter()
                              .set(QStringLiteral("name"), name)
                              .set(QStringLiteral("type"), QStringLiteral("TYPE_INTEGER"))
                              .take());
    return array(std::move(headers));
}

// A one-row totals reply of the four day metrics, value texts as given.
inline JsonValue totalsReply(const QStringList& values, const QString& timeZone = QStringLiteral("Europe/Bratislava"),
                             const QStringList& names = { QStringLiteral("totalUsers"), QStringLiteral("sessions"),
                                                          QStringLiteral("screenPageViews"),
                                                          QStringLiteral("engagementRate") })
{
    std::vector<JsonValue> metricValues;
    for (const QString& value : values)
        metricValues.push_back(textValue(value));
    std::vector<JsonValue> rows;
    rows.push_back(JsonObjectWriter().set(QStringLiteral("metricValues"), array(std::move(metricValues))).take());
    return JsonObjectWriter()
        .set(QStringLiteral("metricHeaders"), metricHeaders(names))
        .set(QStringLiteral("rows"), array(std::move(rows)))
        .set(QStringLiteral("rowCount"), JsonValue(std::int64_t(1)))
        .set(QStringLiteral("metadata"),
             JsonObjectWriter()
                 .set(QStringLiteral("currencyCode"), QStringLiteral("EUR"))
                 .set(QStringLiteral("timeZone"), timeZone)
                 .take())
        .set(QStringLiteral("kind"), QStringLiteral("analyticsData#runReport"))
        .take();
}

// A dimension reply: one row per (name, value text).
inline JsonValue rowsReply(const std::vector<std::pair<QString, QString>>& rows)
{
    std::vector<JsonValue> list;
    for (const auto& [name, value] : rows) {
        list.push_back(JsonObjectWriter()
                           .set(QStringLiteral("dimensionValues"), array({ textValue(name) }))
                           .set(QStringLiteral("metricValues"), array({ textValue(value) }))
                           .take());
    }
    return JsonObjectWriter()
        .set(QStringLiteral("rows"), array(std::move(list)))
        .set(QStringLiteral("rowCount"), JsonValue(std::int64_t(rows.size())))
        .take();
}

// A member of `object` replaced or added.
inline JsonValue with(JsonValue object, const QString& key, JsonValue value)
{
    object.insert(key, std::move(value));
    return object;
}

// What one runReport body asks for, read back from the request.
struct ReportAsk {
    QString startDate;
    QString endDate;
    QStringList metrics;
    QString dimension; // "" for totals
    JsonValue body;
};

inline ReportAsk readAsk(const QByteArray& body)
{
    ReportAsk ask;
    ask.body = JsonValue::parse(body);
    const JsonValue& range = ask.body.find(u"dateRanges")->arrayItems().front();
    ask.startDate = range.find(u"startDate")->stringValue();
    ask.endDate = range.find(u"endDate")->stringValue();
    for (const JsonValue& metric : ask.body.find(u"metrics")->arrayItems())
        ask.metrics.append(metric.find(u"name")->stringValue());
    if (const JsonValue* dimensions = ask.body.find(u"dimensions"))
        ask.dimension = dimensions->arrayItems().front().find(u"name")->stringValue();
    return ask;
}

// ---- the local Google ----

// Answers the token endpoint and runReport; the day's replies can be replaced
// per request kind. Records every request.
struct LocalGoogle {
    FixtureServer server;
    QNetworkAccessManager network;
    QString accessToken = QStringLiteral("ya29.test-token");
    FixtureServer::Response tokenResponse;
    // Replies by "startDate|dimension": "yesterday|" the totals of yesterday,
    // "2daysAgo|" those of the day before, "yesterday|pagePath" the top pages.
    QHash<QString, FixtureServer::Response> replies;
    // Authorization headers that runReport answers with 401.
    QSet<QByteArray> refused;

    static QString kind(const QString& startDate, const QString& dimension = {})
    {
        return startDate + QLatin1Char('|') + dimension;
    }
    void reply(const QString& kind, const JsonValue& body)
    {
        replies.insert(kind, FixtureServer::Response::json(body.toJson()));
    }

    LocalGoogle()
    {
        tokenResponse = FixtureServer::Response::json(
            JsonObjectWriter()
                .set(QStringLiteral("access_token"), accessToken)
                .set(QStringLiteral("expires_in"), JsonValue(std::int64_t(3599)))
                .set(QStringLiteral("token_type"), QStringLiteral("Bearer"))
                .take()
                .toJson());
        reply(kind("yesterday"), totalsReply({ "140", "200", "300", "0.65" }));
        reply(kind("2daysAgo"), totalsReply({ "100", "150", "250", "0.55" }));
        reply(kind("yesterday", "pagePath"),
              rowsReply({ { "/", "170" }, { "/pricing", "80" }, { "/download", "50" } }));
        reply(kind("yesterday", "sessionDefaultChannelGroup"),
              rowsReply({ { "Organic Search", "120" }, { "Direct", "60" }, { "Referral", "20" } }));
        reply(kind("28daysAgo", "hostName"), rowsReply({}));
        server.route("POST", "/token", [this](const FixtureServer::Request&) { return tokenResponse; });
        server.setFallback([this](const FixtureServer::Request& request) {
            if (request.method != "POST" || !request.path.endsWith(":runReport"))
                return FixtureServer::Response::withStatus(404, "{}");
            if (refused.contains(request.header("Authorization").value_or(QByteArray())))
                return FixtureServer::Response::withStatus(401, "{}");
            const ReportAsk ask = readAsk(request.body);
            return replies.value(kind(ask.startDate, ask.dimension), FixtureServer::Response::withStatus(500, "{}"));
        });
    }

    AnalyticsEndpoints endpoints() const
    {
        const QString base = server.baseUrl();
        return { base, base + QStringLiteral("/token"), base, base, base };
    }
    AnalyticsAPI api() { return AnalyticsAPI(&network, endpoints()); }

    QList<FixtureServer::Request> reports() const
    {
        QList<FixtureServer::Request> list;
        for (const FixtureServer::Request& request : server.requests()) {
            if (request.path.endsWith(":runReport"))
                list.append(request);
        }
        return list;
    }
};

} // namespace analytics_test
