// Google as the analytics self-check plays it, driven by the real analytics
// request client: what each request is answered with, and what is recorded.
#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsReplies.h"
#include "checks/AnalyticsFixtures.h"

#include "AwaitTask.h"

#include <gtest/gtest.h>

namespace {

// The token endpoint URL is kept apart because the recording test compares the first recorded
// request's URL against it.
const QString tokenURL = QStringLiteral("https://oauth2.googleapis.com/token");

// Each test gets a fresh fixture, client and connection, so the fixture's recorded requests and
// response status start empty for every test.
class AnalyticsFixtureTest : public ::testing::Test {
protected:
    // The fixture is declared before the client, so it is already built when its address is handed
    // over as the client's transport.
    AnalyticsFixtureTest()
        : google(QStringLiteral("oauth2.googleapis.com"))
        , api(&google,
              AnalyticsEndpoints { QStringLiteral("https://accounts.google.com"), tokenURL,
                                   QStringLiteral("https://openidconnect.googleapis.com"),
                                   QStringLiteral("https://analyticsdata.googleapis.com"),
                                   QStringLiteral("https://analyticsadmin.googleapis.com") })
    {
        connection.id = QStringLiteral("C1");
        // This property ID is what the recorded report request's path must contain.
        connection.propertyID = QStringLiteral("123456");
        connection.domain = QStringLiteral("example.com");
    }

    // Passes false as the second argument of json, the flag the error test sets to true only for
    // the token request.
    JsonValue fetch(const QString& date, const QStringList& metrics, const std::optional<QString>& dimension = {})
    {
        return awaitTask(api.json(api.request(connection, QStringLiteral("t"), date, metrics, dimension, true), false));
    }

    // Keeps the array's order, so a comparison also checks the order in which the fixture
    // answered; an empty array gives an empty list.
    static QStringList texts(const JsonValue* list, QStringView key)
    {
        QStringList found;
        for (const JsonValue& item : list->arrayItems())
            found.append(item.find(key)->stringValue());
        return found;
    }

    AnalyticsFixture google;
    AnalyticsAPI api;
    AnalyticsConnection connection;
    // Four metrics in this order; the fixture answers them in reverse.
    const QStringList dayMetrics { QStringLiteral("totalUsers"), QStringLiteral("sessions"),
                                   QStringLiteral("screenPageViews"), QStringLiteral("engagementRate") };
};

TEST_F(AnalyticsFixtureTest, ReportFiguresShowWhichRequestAskedForThem)
{
    // Yesterday's totals come last-requested first; paired by name they read in order.
    const JsonValue yesterday = fetch(QStringLiteral("yesterday"), dayMetrics);
    // Headers come back reversed against the request order in dayMetrics.
    EXPECT_EQ(texts(yesterday.find(u"metricHeaders"), u"name"),
              (QStringList { "engagementRate", "screenPageViews", "sessions", "totalUsers" }));
    // Each value lines up with the reversed headers: engagementRate 0.65, screenPageViews 300,
    // sessions 200, totalUsers 140.
    EXPECT_EQ(texts(yesterday.find(u"rows")->arrayItems()[0].find(u"metricValues"), u"value"),
              (QStringList { "0.65", "300", "200", "140" }));
    // totals pairs values with headers by name and returns them in the order the request asked
    // for: 140 users, 200 sessions, 300 views, 0.65 engagement.
    EXPECT_EQ(AnalyticsReplies::totals(yesterday), (std::vector<double> { 140, 200, 300, 0.65 }));
    EXPECT_EQ(yesterday.find(u"metadata")->find(u"timeZone")->stringValue(), AnalyticsFixture::timeZone);

    // Any other start date, "Yesterday" included, is another day.
    for (const char* other : { "Yesterday", "2daysAgo", "today" })
        EXPECT_EQ(AnalyticsReplies::totals(fetch(QString::fromLatin1(other), dayMetrics)),
                  (std::vector<double> { 100, 150, 250, 0.55 }))
            << other;

    // One metric, sessions, broken down by the given dimension, for yesterday.
    const auto top = [&](const char* dimension) {
        return AnalyticsReplies::entries(fetch(QStringLiteral("yesterday"), QStringList(QStringLiteral("sessions")),
                                               QString::fromLatin1(dimension)));
    };
    ASSERT_EQ(top("pagePath").size(), 1u);
    EXPECT_EQ(top("pagePath")[0].name, QStringLiteral("/pricing"));
    EXPECT_EQ(top("pagePath")[0].value, 80);
    EXPECT_EQ(top("sessionDefaultChannelGroup")[0].name, QStringLiteral("Organic Search"));

    // Two metrics: both named, one value.
    const JsonValue two = fetch(QStringLiteral("yesterday"), QStringList { "sessions", "totalUsers" });
    // With two metrics the headers keep the request order but only one value comes back, so
    // pairing by position would leave totalUsers without a value.
    EXPECT_EQ(texts(two.find(u"metricHeaders"), u"name"), (QStringList { "sessions", "totalUsers" }));
    EXPECT_EQ(texts(two.find(u"rows")->arrayItems()[0].find(u"metricValues"), u"value"), QStringList { "80" });
}

TEST_F(AnalyticsFixtureTest, TokenRepliesErrorStatusesAndRecording)
{
    AnalyticsRequest tokenRequest = api.tokenRequest({ { QStringLiteral("grant_type"), QStringLiteral("x") } });
    // The second argument is true here because this is the token request.
    const JsonValue token = awaitTask(api.json(tokenRequest, true));
    EXPECT_EQ(token.toJson(),
              QByteArray(R"({"access_token":"dummy-cred-42","expires_in":3600,"token_type":"Bearer"})"));

    // An error status answers every request, the token endpoint's too.
    google.responseStatus = 500;
    // Runs once as the token request and once as a report request, so both paths must raise the
    // status.
    for (bool auth : { true, false }) {
        try {
            awaitTask(api.json(auth ? tokenRequest
                                    : api.request(connection, QStringLiteral("t"), "yesterday", dayMetrics, {}, true),
                               auth));
            // Reached only if json returned instead of throwing.
            ADD_FAILURE() << "500 accepted";
        } catch (const AnalyticsError& error) {
            EXPECT_EQ(error.status(), 500);
        }
    }
    // Restored so the later requests succeed; left at 500, the not-JSON request would throw too.
    google.responseStatus = 200;

    // A body that is not a JSON object asks for nothing.
    EXPECT_EQ(AnalyticsFixture::body("[1]").toJson(), QByteArray("{}"));
    EXPECT_EQ(AnalyticsFixture::body("{oops").toJson(), QByteArray("{}"));
    AnalyticsRequest empty = api.request(connection, QStringLiteral("t"), "yesterday", dayMetrics, {}, true);
    empty.body = "not json";
    const JsonValue bare = awaitTask(api.json(empty, false));
    // With a body that cannot be parsed, the fixture answers with no metric headers rather than
    // failing.
    EXPECT_TRUE(bare.find(u"metricHeaders")->arrayItems().empty());

    // Four requests: the first token fetch, the failing token fetch, the failing report, and the
    // not-JSON report. Requests answered with 500 are recorded too, and direct body() calls record
    // nothing.
    ASSERT_EQ(google.recorded().size(), 4u);
    EXPECT_EQ(google.recorded()[0].url, QUrl(tokenURL));
    EXPECT_EQ(google.recorded()[0].method, QStringLiteral("POST"));
    // The path carries propertyID 123456 from the fixture's connection.
    EXPECT_EQ(google.recorded()[2].url.path(), QStringLiteral("/v1beta/properties/123456:runReport"));
    EXPECT_EQ(AnalyticsFixture::body(google.recorded()[2].body)
                  .find(u"dateRanges")
                  ->arrayItems()[0]
                  .find(u"startDate")
                  ->stringValue(),
              QStringLiteral("yesterday"));
    // The body is recorded exactly as sent, even when it is not JSON.
    EXPECT_EQ(google.recorded()[3].body, QByteArray("not json"));
}

TEST(AnalyticsFixtureKeysTest, AFailingStoreSavesNothingAndStillRemoves)
{
    AnalyticsFixtureKeys keys;
    // The second argument is the stored key, as the later check for "A" shows.
    awaitTask(keys.save(QStringLiteral("one"), QStringLiteral("A")));
    keys.fail = true;
    try {
        awaitTask(keys.save(QStringLiteral("two"), QStringLiteral("B")));
        ADD_FAILURE() << "saved while failing";
    } catch (const AnalyticsError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Fixture keyring unavailable"));
        EXPECT_FALSE(error.status().has_value());
    }
    // The failed save of "B" added nothing.
    EXPECT_EQ(keys.items.keys(), QStringList { "A" });
    // Removing still works while fail is set.
    awaitTask(keys.remove(QStringLiteral("A")));
    EXPECT_TRUE(keys.items.isEmpty());
}

} // namespace
