#include "analytics/AnalyticsListing.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

struct LocalAdmin {
    AnalyticsAPI api()
    {
        const QString base = server.baseUrl();
        return AnalyticsAPI(&network, { base, base + QStringLiteral("/token"), base, base, base });
    }
    FixtureServer server;
    QNetworkAccessManager network;
};

template <typename T>
QString failure(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AnalyticsError& e) {
        return e.message();
    }
    return {};
}

QString propertyMessage()
{
    try {
        AnalyticsConnection::checkedProperty(QStringLiteral("G-12"));
    } catch (const AnalyticsError& e) {
        return e.message();
    }
    return {};
}

const QByteArray accounts = "/v1beta/accountSummaries";

} // namespace

TEST(AnalyticsListing, PropertiesComeFromEveryPageOnceEachSortedByNameIgnoringCase)
{
    LocalAdmin admin;
    admin.server.route("GET", accounts, QStringLiteral("pageSize=200"), FixtureServer::Response::json(R"({
        "accountSummaries": [
            {"displayName": "Studio", "propertySummaries": [
                {"property": "properties/3", "displayName": "beta"},
                {"property": "properties/1", "displayName": "Zeta"}]},
            {"propertySummaries": [{"property": "properties/2", "displayName": "alpha"}]},
            {"displayName": "Empty"},
            {}],
        "nextPageToken": "p2/+x"})"));
    admin.server.route("GET", accounts, QStringLiteral("pageSize=200&pageToken=p2/+x"),
                       FixtureServer::Response::json(R"({
        "accountSummaries": [
            {"displayName": "Studio", "propertySummaries": [{"property": "properties/3", "displayName": "beta"}]},
            {"displayName": "Other", "propertySummaries": [
                {"property": "properties/3", "displayName": "beta"},
                {"property": "properties/4", "displayName": "Alpha"}]}],
        "nextPageToken": ""})"));
    const auto choices = awaitTask(AnalyticsListing::properties(admin.api(), QStringLiteral("tok")));
    const std::vector<AnalyticsPropertyChoice> expected {
        { "2", "alpha", "Google Analytics" },
        { "4", "Alpha", "Other" },
        { "3", "beta", "Studio" },
        { "3", "beta", "Other" },
        { "1", "Zeta", "Studio" },
    };
    ASSERT_EQ(choices.size(), expected.size());
    // Equal names in either case sit together before later letters; their own order is not fixed.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(choices[i].name.toLower(), expected[i].name.toLower()) << i;
    for (const auto& choice : expected)
        EXPECT_NE(std::find(choices.begin(), choices.end(), choice), choices.end()) << choice.id.toStdString();
    const auto requests = admin.server.requests(accounts);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(requests[1].rawQuery, "pageSize=200&pageToken=p2/%2Bx");
}

TEST(AnalyticsListing, PagingGuardsAndBadPropertiesAbandonTheWholeListing)
{
    const struct {
        QByteArray page;
        QString error;
    } cases[] = {
        { R"({"nextPageToken":"again"})", QStringLiteral("Google returned a repeated property page.") },
        { R"({"accountSummaries":[{"propertySummaries":[{"property":"properties/1"}]}]})",
          QStringLiteral("Google returned an invalid property list.") },
        { R"({"accountSummaries":[{"propertySummaries":[{"property":"1","displayName":"a"}]}]})",
          QStringLiteral("Google returned an invalid property list.") },
        { R"({"accountSummaries":[{"propertySummaries":[{}]}]})",
          QStringLiteral("Google returned an invalid property list.") },
        { R"({"accountSummaries":[{"propertySummaries":[{"property":"properties/G-12","displayName":"a"}]}]})",
          propertyMessage() },
    };
    for (const auto& c : cases) {
        LocalAdmin admin;
        admin.server.route("GET", accounts, FixtureServer::Response::json(c.page));
        EXPECT_EQ(failure(AnalyticsListing::properties(admin.api(), QStringLiteral("tok"))), c.error)
            << c.page.constData();
    }

    // A listing that never ends stops after the last page it may ask for.
    LocalAdmin admin;
    int pages = 0;
    admin.server.route("GET", "/v1beta/properties/42/dataStreams", [&pages](const FixtureServer::Request&) {
        return FixtureServer::Response::json(R"({"nextPageToken":"t)" + QByteArray::number(++pages) + "\"}");
    });
    EXPECT_EQ(failure(AnalyticsListing::streams(admin.api(), QStringLiteral(" 42 "), QStringLiteral("tok"))),
              QStringLiteral("Too many Google Analytics websites to load."));
    EXPECT_EQ(pages, AnalyticsListing::maxPages);
    admin.server.clearRequests();
    EXPECT_FALSE(
        failure(AnalyticsListing::streams(admin.api(), QStringLiteral("G-1"), QStringLiteral("tok"))).isEmpty());
    EXPECT_TRUE(admin.server.requests().isEmpty());
}

TEST(AnalyticsListing, StreamsAreTheWebStreamsWithADomainInDomainOrder)
{
    LocalAdmin admin;
    const QByteArray path = "/v1beta/properties/42/dataStreams";
    admin.server.route("GET", path, QStringLiteral("pageSize=200"), FixtureServer::Response::json(R"({
        "dataStreams": [
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/1", "displayName": "Shop",
             "webStreamData": {"defaultUri": "https://Shop.Example.com:8443/path?q=1"}},
            {"type": "ANDROID_APP_DATA_STREAM", "name": "properties/42/dataStreams/2", "displayName": "App"},
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/3",
             "webStreamData": {"defaultUri": "example.com"}},
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/4", "webStreamData": {}},
            {"type": "WEB_DATA_STREAM", "webStreamData": {"defaultUri": "https://nameless.com"}},
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/5",
             "webStreamData": {"defaultUri": "https://blog.example.com"}}],
        "nextPageToken": "n"})"));
    admin.server.route("GET", path, QStringLiteral("pageSize=200&pageToken=n"), FixtureServer::Response::json(R"({
        "dataStreams": [
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/6", "displayName": "Shop again",
             "webStreamData": {"defaultUri": "http://shop.example.com"}},
            {"type": "WEB_DATA_STREAM", "name": "properties/42/dataStreams/7", "displayName": "Bad",
             "webStreamData": {"defaultUri": "https://-bad-.com"}}]})"));
    const auto streams = awaitTask(AnalyticsListing::streams(admin.api(), QStringLiteral("42"), QStringLiteral("tok")));
    const std::vector<AnalyticsStreamChoice> expected {
        { "properties/42/dataStreams/5", "blog.example.com", "blog.example.com" },
        { "properties/42/dataStreams/1", "Shop", "shop.example.com" },
        { "properties/42/dataStreams/6", "Shop again", "shop.example.com" },
    };
    EXPECT_EQ(streams, expected);

    // The same page token twice.
    admin.server.route("GET", path, QStringLiteral("pageSize=200&pageToken=n"),
                       FixtureServer::Response::json(R"({"nextPageToken":"n"})"));
    EXPECT_EQ(failure(AnalyticsListing::streams(admin.api(), QStringLiteral("42"), QStringLiteral("tok"))),
              QStringLiteral("Google returned a repeated website page."));
}

TEST(AnalyticsListing, AStreamIsReportedByTheLastPieceOfItsName)
{
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("properties/42/dataStreams/7"), QStringLiteral("7") },
        { QStringLiteral("1234567"), QStringLiteral("1234567") },
        { QStringLiteral("properties/42/dataStreams/7/"), QStringLiteral("7") },
        { QStringLiteral("/"), QStringLiteral("/") },
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(AnalyticsListing::streamID(name), id) << name.toStdString();
}
