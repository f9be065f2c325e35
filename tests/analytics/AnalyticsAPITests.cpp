// The analytics request client: input rules, runReport bodies, the status
// table, reply checks, the assembled daily report and its date label.

#include "AnalyticsTestSupport.h"

#include "analytics/AnalyticsReplies.h"
#include "net/HTTPClient.h"

#include <QTimeZone>

using namespace analytics_test;

namespace {

// Runs the callable and returns the AnalyticsError message it throws. It returns an empty string
// if nothing is thrown. Any other exception type is not caught here.
QString failure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const AnalyticsError& error) {
        return error.message();
    }
    return {};
}

const QString domainMessage = QStringLiteral("Enter a domain such as example.com, without a path or query.");
const QString propertyMessage = QStringLiteral(
    "Enter the numeric GA4 Property ID from Admin \u2192 Property details. A G- Measurement ID cannot be used.");

AnalyticsConnection site(std::optional<QString> streamID = std::nullopt, bool includeWWW = true)
{
    AnalyticsConnection connection;
    connection.id = QStringLiteral("C0FFEE00-0000-4000-8000-000000000001");
    connection.propertyID = QStringLiteral("123");
    connection.domain = QStringLiteral("tiny.studio");
    connection.includeWWW = includeWWW;
    connection.email = serviceEmail();
    connection.streamID = std::move(streamID);
    return connection;
}

} // namespace

TEST(AnalyticsInputTest, WebsitesReduceToTheirHostOrAreRefused)
{
    // A 63-character label is the longest one DNS allows, and the accepted table shows it passing.
    const QString label63(63, QLatin1Char('a'));
    const std::vector<std::pair<QString, QString>> accepted {
        { "  Tiny.Studio  ", "tiny.studio" },
        { "https://Tiny.Studio/", "tiny.studio" },
        { "HTTP://www.tiny.studio", "www.tiny.studio" },
        { "shop.tiny.studio\n", "shop.tiny.studio" },
        { label63 + ".com", label63 + ".com" },
        // Internationalised names are kept in their ASCII form, whichever spelling is typed.
        { "B\u00dcCHER.de", "xn--bcher-kva.de" },
        { "https://www.b\u00fccher.de/", "www.xn--bcher-kva.de" },
        { "XN--BCHER-KVA.DE", "xn--bcher-kva.de" },
    };
    for (const auto& [typed, host] : accepted)
        EXPECT_EQ(AnalyticsConnection::checkedDomain(typed), host) << typed.toStdString();

    // Four labels, each within the 63 limit, but 254 characters in all. That is one more than a
    // DNS name may hold, so this host fails on total length alone.
    const QString host254 = QString(63, 'a') + '.' + QString(63, 'b') + '.' + QString(63, 'c') + '.' + QString(62, 'd');
    ASSERT_EQ(host254.size(), 254);
    for (const QString typed :
         { "tiny.studio/pricing", "tiny.studio:8080", "tiny.studio?x=1", "tiny.studio#top", "user:pass@tiny.studio",
           "ftp://tiny.studio", "localhost", "tiny..studio", "tiny.studio.", "-tiny.studio", "tiny-.studio",
           "*.tiny.studio", "", "b\u00fc cher.de" }) {
        EXPECT_EQ(failure([&] { AnalyticsConnection::checkedDomain(typed); }), domainMessage) << typed.toStdString();
    }
    // One letter past the 63-character label limit, while the accepted label63 case passes.
    EXPECT_EQ(failure([&] { AnalyticsConnection::checkedDomain(QString(64, 'a') + ".com"); }), domainMessage);
    EXPECT_EQ(failure([&] { AnalyticsConnection::checkedDomain(host254); }), domainMessage);
    // Label lengths count the ASCII form: 60 letters "\u00fc" make a label of more than 63.
    EXPECT_EQ(failure([&] { AnalyticsConnection::checkedDomain(QString(60, QChar(0xfc)) + ".de"); }), domainMessage);
}

TEST(AnalyticsInputTest, PropertyIdsAreOneToTwentyAsciiDigits)
{
    // Surrounding spaces and newlines are trimmed, but leading zeros stay.
    EXPECT_EQ(AnalyticsConnection::checkedProperty(QStringLiteral(" 00123 \n")), u"00123");
    EXPECT_EQ(AnalyticsConnection::checkedProperty(QString(20, '9')), QString(20, '9'));
    // Refused: 21 digits, empty input, a G- Measurement ID, a decimal point, a sign, and fullwidth
    // digits (non-ASCII digits do not count).
    for (const QString& typed : { QString(21, '9'), QString(), QStringLiteral("G-ABC123"), QStringLiteral("12.3"),
                                  QStringLiteral("-123"), QStringLiteral("\uFF11\uFF12") })
        EXPECT_EQ(failure([&] { AnalyticsConnection::checkedProperty(typed); }), propertyMessage)
            << typed.toStdString();
}

TEST(AnalyticsRequestTest, BodiesCarryTheirExactShape)
{
    QNetworkAccessManager network;
    const AnalyticsAPI api(&network, { "https://a", "https://t/token", "https://u", "https://data.test", "https://m" });

    const AnalyticsRequest totals = api.dailyRequest(site(), QStringLiteral("tok"), AnalyticsDay::yesterday, 0);
    EXPECT_EQ(totals.method, "POST");
    EXPECT_EQ(totals.request.url().toString(), u"https://data.test/v1beta/properties/123:runReport");
    EXPECT_EQ(totals.request.rawHeader("Authorization"), "Bearer tok");
    EXPECT_EQ(totals.request.header(QNetworkRequest::ContentTypeHeader).toString(), u"application/json");
    EXPECT_EQ(JsonValue::parse(totals.body).toJson(),
              JsonValue::parse(R"({"dateRanges":[{"startDate":"yesterday","endDate":"yesterday"}],)"
                               R"("metrics":[{"name":"totalUsers"},{"name":"sessions"},{"name":"screenPageViews"},)"
                               R"({"name":"engagementRate"}],"limit":"1","dimensionFilter":{"filter":{"fieldName":)"
                               R"("hostName","inListFilter":{"values":["tiny.studio","www.tiny.studio"],)"
                               R"("caseSensitive":false}}}})")
                  .toJson());

    // With a stream id, the filter moves from hostName to streamId. Kind 2 asks for page views by
    // pagePath, sorted in descending order, with limit "3", which is the same three entries that
    // AnalyticsReplies::entries keeps.
    const AnalyticsRequest pages = api.dailyRequest(site(QStringLiteral("42")), QStringLiteral("tok"),
                                                    AnalyticsDay::today, 2);
    EXPECT_EQ(JsonValue::parse(pages.body).toJson(),
              JsonValue::parse(R"({"dateRanges":[{"startDate":"today","endDate":"today"}],)"
                               R"("metrics":[{"name":"screenPageViews"}],"limit":"3","dimensionFilter":{"filter":)"
                               R"({"fieldName":"streamId","inListFilter":{"values":["42"],"caseSensitive":false}}},)"
                               R"("dimensions":[{"name":"pagePath"}],"orderBys":[{"metric":{"metricName":)"
                               R"("screenPageViews"},"desc":true}]})")
                  .toJson());

    // The diagnosis covers four weeks; only a stream narrows it.
    const ReportAsk unscoped = readAsk(api.dailyRequest(site(), {}, AnalyticsDay::today, 4).body);
    // Kind 4 is the traffic diagnosis. It covers 28daysAgo through yesterday and is grouped by
    // hostName. With no stream it carries no filter, so every host of the property comes back.
    EXPECT_EQ(unscoped.startDate, u"28daysAgo");
    EXPECT_EQ(unscoped.endDate, u"yesterday");
    EXPECT_EQ(unscoped.dimension, u"hostName");
    EXPECT_EQ(unscoped.body.find(u"dimensionFilter"), nullptr);
    EXPECT_NE(readAsk(api.dailyRequest(site(QStringLiteral("42")), {}, AnalyticsDay::today, 4).body)
                  .body.find(u"dimensionFilter"),
              nullptr);

    // dailyRequest checks the property id itself, so a G- id already stored in a connection fails
    // with the input message and no request is built.
    AnalyticsConnection bad = site();
    bad.propertyID = QStringLiteral("G-1");
    EXPECT_EQ(failure([&] { api.dailyRequest(bad, {}, AnalyticsDay::today, 0); }), propertyMessage);
}

TEST(AnalyticsRequestTest, AnswersOtherThan200AndOddBodiesFail)
{
    LocalGoogle google;
    const AnalyticsAPI api = google.api();
    // Serves the given response at /probe and sends a prepared request through api.json with the
    // auth flag. It reduces the outcome to a message and an optional status. AnalyticsError
    // supplies both; JSON and transport errors become marker strings with no status. An empty
    // message means the body was accepted.
    auto fetch = [&](FixtureServer::Response response, bool auth) {
        google.server.route("GET", "/probe", response);
        AnalyticsRequest request;
        request.request = AnalyticsAPI::prepared(QUrl(google.server.baseUrl() + "/probe"));
        std::optional<int> status;
        QString message;
        try {
            awaitTask(api.json(request, auth));
        } catch (const AnalyticsError& error) {
            message = error.message();
            status = error.status();
        } catch (const JsonError&) {
            message = QStringLiteral("json");
        } catch (const TransportError& error) {
            message = QStringLiteral("transport: ") + error.message();
        }
        return std::pair(message, status);
    };
    const QString unavailable = QStringLiteral("Google Analytics is unavailable (HTTP %1). Try again later.");
    // The auth flag only changes the text for 400: a 400 at sign-in blames credentials or the
    // clock, while a 400 on a report blames the property or domain. Every status not listed,
    // including 204 and redirects, gets the generic text with its code.
    const std::vector<std::tuple<int, bool, QString>> table {
        { 400, true,
          "Google authorization failed. Reconnect the account; if using a service account, check its key "
          "and your computer's clock." },
        { 400, false, "Google could not read this GA4 report. Check the Property ID and domain." },
        { 401, false, "Google authorization expired or was revoked. Reconnect this account." },
        { 403, false,
          "Access denied. Enable Google Analytics Data API and Admin API in the Cloud project and make "
          "sure this account has Viewer access to the GA4 property." },
        { 404, false, "GA4 property not found. Check the numeric Property ID and Viewer access." },
        { 429, false, "Google Analytics quota reached. Wait a minute and try again." },
        { 402, false, unavailable.arg(402) },
        { 500, false, unavailable.arg(500) },
        { 204, false, unavailable.arg(204) },
        { 302, false, unavailable.arg(302) },
    };
    for (const auto& [status, auth, message] : table) {
        FixtureServer::Response response = FixtureServer::Response::withStatus(status, "{}");
        // A 302 gets a real Location on the same server, so the check after the loop can show that
        // the redirect was not followed.
        if (status == 302)
            response.header("Location", google.server.baseUrl().toUtf8() + "/elsewhere");
        EXPECT_EQ(fetch(response, auth), std::pair(message, std::optional<int>(status))) << status;
    }
    EXPECT_TRUE(google.server.requests("/elsewhere").isEmpty());

    const QString unexpected = QStringLiteral("Google Analytics returned an unexpected response.");
    // 8 bytes of prefix, 1,999,989 x's and 2 closing bytes make 1,999,999 bytes, one below the
    // size at which a body is refused.
    QByteArray justUnder = "{\"pad\":\"" + QByteArray(1'999'999 - 10, 'x') + "\"}";
    ASSERT_EQ(justUnder.size(), 1'999'999);
    EXPECT_EQ(fetch(FixtureServer::Response::json(justUnder), false).first, u"");
    // A single extra byte reaches 2,000,000 and is refused as unexpected with no HTTP status, even
    // though it is still valid JSON.
    EXPECT_EQ(fetch(FixtureServer::Response::json(justUnder + ' '), false),
              std::pair(unexpected, std::optional<int>()));
    // A JSON array is well-formed but is not an object, so it is refused the same way as an
    // oversized body. Unparsable text instead escapes as JsonError.
    EXPECT_EQ(fetch(FixtureServer::Response::json("[1,2]"), false), std::pair(unexpected, std::optional<int>()));
    EXPECT_EQ(fetch(FixtureServer::Response::json("{not json"), false).first, u"json");
    EXPECT_EQ(fetch(FixtureServer::Response::dropped(), false).first, u"transport: The network connection was lost.");
}

TEST(AnalyticsReplyTest, TotalsAreCheckedAndPairedByName)
{
    const QStringList shuffled { "engagementRate", "totalUsers", "screenPageViews", "sessions" };
    // Values are paired with metricHeaders by name, not by position. The shuffled headers give
    // 0.5, 7, 9 and 8, and these come out in the fixed order users, sessions, page views, rate: 7,
    // 8, 9, 0.5.
    EXPECT_EQ(AnalyticsReplies::totals(totalsReply({ "0.5", "7", "9", "8" }, {}, shuffled)),
              (std::vector<double> { 7, 8, 9, 0.5 }));
    EXPECT_EQ(AnalyticsReplies::totals(totalsReply({ "1", "2", "3", "1" })), (std::vector<double> { 1, 2, 3, 1 }));

    // A reply with rowCount 0, an empty object, or the four expected headers with no rows all read
    // as a quiet day of four zeros.
    const JsonValue noRows = JsonObjectWriter().set("rowCount", JsonValue(std::int64_t(0))).take();
    EXPECT_EQ(AnalyticsReplies::totals(noRows), (std::vector<double> { 0, 0, 0, 0 }));
    EXPECT_EQ(AnalyticsReplies::totals(JsonValue::object()), (std::vector<double> { 0, 0, 0, 0 }));
    const JsonValue quietDay = JsonObjectWriter()
                                   .set(
                                       "metricHeaders",
                                       metricHeaders({ "totalUsers", "sessions", "screenPageViews", "engagementRate" }))
                                   .take();
    EXPECT_EQ(AnalyticsReplies::totals(quietDay), (std::vector<double> { 0, 0, 0, 0 }));

    const QString metrics = QStringLiteral("Google returned unexpected report metrics.");
    const QString incomplete = QStringLiteral("Google returned incomplete report data.");
    const QString invalid = QStringLiteral("Google returned invalid metric values.");
    const JsonValue good = totalsReply({ "1", "2", "3", "0.5" });
    // The same first row repeated twice, so the only change from good is the row count.
    const JsonValue twoRows = with(good, "rows",
                                   array({ good.find(u"rows")->arrayItems()[0], good.find(u"rows")->arrayItems()[0] }));
    // Rows that do not match rowCount, or a missing value, count as incomplete. Headers naming
    // another metric, a repeated metric, no names or the wrong count are refused as metrics. A
    // rate above 1, a negative count, NaN, 2^63 (one past the int64 maximum) and text are refused
    // as invalid.
    const std::vector<std::pair<JsonValue, QString>> table {
        { with(noRows, "rowCount", JsonValue(std::int64_t(3))), incomplete },
        { twoRows, incomplete },
        { totalsReply({ "1", "2", "3" }), incomplete },
        { with(good, "metricHeaders", metricHeaders({ "totalUsers", "sessions", "screenPageViews", "bounceRate" })),
          metrics },
        { with(good, "metricHeaders",
               metricHeaders({ "totalUsers", "totalUsers", "screenPageViews", "engagementRate" })),
          metrics },
        { with(good, "metricHeaders",
               array({ JsonValue::object(), JsonValue::object(), JsonValue::object(), JsonValue::object() })),
          metrics },
        // No rows, but headers of other metrics: not a quiet day.
        { with(noRows, "metricHeaders", array({})), metrics },
        { with(quietDay, "metricHeaders", metricHeaders({ "sessions" })), metrics },
        { totalsReply({ "1", "2", "3", "1.01" }), invalid },
        { totalsReply({ "-0.5", "2", "3", "0.5" }), invalid },
        { totalsReply({ "NaN", "2", "3", "0.5" }), invalid },
        { totalsReply({ "9223372036854775808", "2", "3", "0.5" }), invalid },
        { totalsReply({ "many", "2", "3", "0.5" }), invalid },
    };
    for (const auto& [reply, message] : table)
        EXPECT_EQ(failure([&] { AnalyticsReplies::totals(reply); }), message) << reply.toJson().toStdString();
}

TEST(AnalyticsReplyTest, EntriesAreTheFirstThreeRowsWithWholeCounts)
{
    // Only the first three rows are read. Names are cut to 200 characters (250 é become 200), and
    // "+12" is read as 12 while "0" is allowed. The fourth row's "bad" count is never parsed, so
    // it raises no error.
    const auto entries = AnalyticsReplies::entries(
        rowsReply({ { QString(250, QChar(u'\u00e9')), "+12" }, { "/b", "0" }, { "/c", "3" }, { "/d", "bad" } }));
    ASSERT_EQ(entries.size(), 3u); // the fourth row is never read
    EXPECT_EQ(entries[0].name, QString(200, QChar(u'\u00e9')));
    EXPECT_EQ(entries[0].value, 12);
    EXPECT_EQ(entries[2].name, u"/c");

    // A page path cut at 200 user-perceived characters keeps its accents with their letters.
    const QString decomposed = QString(QStringLiteral("e\u0301")).repeated(201);
    // Each e plus combining accent is two QChars. Cutting at 200 clusters keeps 400 QChars, so the
    // cut counts user-perceived characters, not code units.
    EXPECT_EQ(AnalyticsReplies::entries(rowsReply({ { decomposed, "1" } }))[0].name, decomposed.left(400));

    const JsonValue emptyButCounted
        = JsonObjectWriter().set("rows", JsonValue::array()).set("rowCount", JsonValue(std::int64_t(3))).take();
    // An empty "rows" array is an empty result even when rowCount says 3. Only a reply with no
    // "rows" key and a non-zero rowCount is incomplete.
    EXPECT_TRUE(AnalyticsReplies::entries(emptyButCounted).empty());
    EXPECT_TRUE(AnalyticsReplies::entries(JsonValue::object()).empty());
    EXPECT_EQ(failure([&] {
                  AnalyticsReplies::entries(JsonObjectWriter().set("rowCount", JsonValue(std::int64_t(2))).take());
              }),
              u"Google returned incomplete page or channel data.");
    // Whole, non-negative counts that fit are required: "12.0", "-1", an empty string and a
    // 20-digit number are all refused.
    for (const char* value : { "12.0", "-1", "", "99999999999999999999" })
        EXPECT_EQ(failure([&] {
                      AnalyticsReplies::entries(rowsReply({ { "/a", value } }));
                  }),
                  u"Google returned invalid page or channel data.")
            << value;
}

TEST(AnalyticsReportTest, FourRequestsMakeTheDaysReport)
{
    LocalGoogle google;
    // Only the 2daysAgo totals are overridden, and the thresholding flag in their metadata is what
    // produces the quality note checked below.
    google.reply(LocalGoogle::kind("2daysAgo"),
                 with(totalsReply({ "100", "150", "250", "0.55" }), "metadata",
                      JsonObjectWriter().set("subjectToThresholding", true).take()));
    const AnalyticsDailyReport report = awaitTask(
        google.api().report(site(), QStringLiteral("tok"), AnalyticsDay::yesterday));

    const auto asks = google.reports();
    ASSERT_EQ(asks.size(), 4);
    QStringList order;
    for (const auto& request : asks) {
        const ReportAsk ask = readAsk(request.body);
        order.append(ask.startDate + '|' + ask.dimension);
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer tok"));
    }
    // The report sends four requests in this order: the day's totals, the day before's totals, the
    // top pages, and the top channels. Each one carries the same bearer token.
    EXPECT_EQ(
        order,
        (QStringList { "yesterday|", "2daysAgo|", "yesterday|pagePath", "yesterday|sessionDefaultChannelGroup" }));

    EXPECT_EQ(report.domain, u"tiny.studio");
    EXPECT_EQ(report.day, u"Yesterday");
    EXPECT_EQ(report.timeZone, u"Europe/Bratislava");
    EXPECT_EQ(std::tuple(report.users, report.sessions, report.pageViews), std::tuple(140, 200, 300));
    EXPECT_DOUBLE_EQ(report.engagementRate, 0.65);
    // The day before's totals are kept whole in previous, in metric order, so the summary can
    // compare against them.
    EXPECT_EQ(report.previous, (std::vector<double> { 100, 150, 250, 0.55 }));
    ASSERT_EQ(report.pages.size(), 3u);
    EXPECT_EQ(report.pages[1].name, u"/pricing");
    EXPECT_EQ(report.channels[0].value, 120);
    EXPECT_EQ(report.qualityNote, std::optional<QString>("GA4 applied reporting limits"));

    // Today compares with yesterday; a reply that fails ends the report.
    google.server.clearRequests();
    // For today, the day before is yesterday. Making the pagePath request fail with 403 ends the
    // whole report with that error.
    google.reply(LocalGoogle::kind("today"), totalsReply({ "1", "1", "1", "1" }));
    google.replies.insert(LocalGoogle::kind("today", "pagePath"), FixtureServer::Response::withStatus(403, "{}"));
    EXPECT_EQ(failure([&] { awaitTask(google.api().report(site(), {}, AnalyticsDay::today)); }).left(13),
              u"Access denied");
    // Only three requests go out: the channel request is never sent after the page request fails.
    ASSERT_EQ(google.reports().size(), 3);
    EXPECT_EQ(readAsk(google.reports()[1].body).startDate, u"yesterday");
}

TEST(AnalyticsReportTest, ADayWithoutTrafficAsksWhereTheTrafficWent)
{
    LocalGoogle google;
    google.reply(LocalGoogle::kind("yesterday"), totalsReply({ "0", "0", "0", "0" }, "Nowhere/Zone"));
    // Returns the report's quality note, or "none" when there is no note, for a day whose totals
    // are all zero.
    auto note = [&](const AnalyticsConnection& connection) {
        return awaitTask(google.api().report(connection, {}, AnalyticsDay::yesterday)).qualityNote.value_or("none");
    };

    // All-zero totals start the 28-day hostName diagnosis. Until a diagnosis reply is set here,
    // the note reports no traffic at all.
    EXPECT_EQ(note(site()), u"No GA4 traffic in the last 28 days. Check the GA tag.");
    google.reply(LocalGoogle::kind("28daysAgo", "hostName"),
                 rowsReply({ { "WWW.Tiny.Studio", "5" }, { "old.host", "0" } }));
    EXPECT_EQ(note(site()), u"Recent traffic found for tiny.studio, but none on this date.");
    // Without www, that host is not the domain, so the note names it as Google spelled it.
    EXPECT_EQ(note(site(std::nullopt, false)), u"This property has recent traffic on WWW.Tiny.Studio");
    google.reply(LocalGoogle::kind("28daysAgo", "hostName"),
                 rowsReply({ { "tiny.studio", "5" }, { "staging.tiny.studio", "2" } }));
    EXPECT_EQ(note(site()), u"This property has recent traffic on staging.tiny.studio");
    // A failing diagnosis does not fail the report. It falls back to a note about the web stream
    // and hostname.
    google.replies.insert(LocalGoogle::kind("28daysAgo", "hostName"), FixtureServer::Response::withStatus(500, "{}"));
    EXPECT_EQ(note(site()), u"No recent activity for tiny.studio. Check the GA4 web stream and hostname.");
    // Five reports, each made of the four usual requests plus the diagnosis.
    EXPECT_EQ(google.reports().size(), 5 * 5);
}

TEST(AnalyticsReportTest, TheDateLabelIsTheReportedDayInThePropertysZone)
{
    AnalyticsDailyReport report;
    report.day = QStringLiteral("Yesterday");
    report.timeZone = QStringLiteral("Pacific/Auckland");
    // 00:30 on 15 March in Auckland is still 14 March in UTC.
    report.fetchedAt = QDateTime(QDate(2026, 3, 15), QTime(0, 30), QTimeZone("Pacific/Auckland"));
    // The label is dd.MM.yyyy for the reported day in the property's zone. At 00:30 in Auckland,
    // "Yesterday" is the day before the Auckland date.
    EXPECT_EQ(report.dateLabel(), u"14.03.2026");
    report.day = QStringLiteral("Today");
    EXPECT_EQ(report.dateLabel(), u"15.03.2026");
    report.day = QStringLiteral("Yesterday");
    report.timeZone = QStringLiteral("America/Los_Angeles");
    // The same instant is still the previous calendar day in Los Angeles, so "Yesterday" there
    // goes one day further back.
    EXPECT_EQ(report.dateLabel(), u"13.03.2026");
}
