// The update check against a release feed on a local server: decoding, the
// trust rules, the build comparison and every way a check can fail; and the
// card that shows it.
#include "app/AppUpdates.h"
#include "app/AppUpdatesView.h"

#include "AwaitTask.h"
#include "FixtureServer.h"

#include "settings/SettingsControls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString host = AppUpdates::productHost();

// Builds a feed body with all five keys the decoder requires, with the build as a bare JSON number
// and the rest as strings. The values go in without JSON escaping, so callers must pass texts free
// of quotes and backslashes. The .arg calls fill %1 with the version, %2 with the build, then %3
// and %4 with the url and notes.
QByteArray feed(std::int64_t build, const QString& url, const QString& version = QStringLiteral("1.4.0"),
                const QString& notes = QStringLiteral("Faster printing."))
{
    return QStringLiteral(
               R"({"version":"%1","build":%2,"downloadURL":"%3","minimumSystemVersion":"13.0","notes":"%4"})")
        .arg(version)
        .arg(build)
        .arg(url, notes)
        .toUtf8();
}

QString ourDownload(const QString& file = QStringLiteral("Tillory-1.4.0.zip"))
{
    return QStringLiteral("https://") + host + QStringLiteral("/downloads/") + file;
}

// Dereferences the decoded record without a check, so callers must pass a feed that decodes. The
// trust cases rely on decode accepting http, ftp, ports and user info, which leaves any rejection
// to trusted().
AppUpdates::Release release(std::int64_t build, const QString& url)
{
    return *AppUpdates::Release::decode(feed(build, url));
}

// The expected message when the feed's build is not above the installed one. It uses the
// typographic apostrophe U+2019 and ends with the installed version and a full stop.
QString upToDate()
{
    return QStringLiteral("You\u2019re up to date. Tillory ") + AppUpdates::installedVersion() + QStringLiteral(".");
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // Points the checker's base URL at the local fixture server, so the feed request and the
    // failure message's download page both use it. TearDown clears it so later code sees the
    // product host again.
    void SetUp() override { qputenv("TILLORY_WEB_URL", server.baseUrl().toUtf8()); }
    void TearDown() override { qunsetenv("TILLORY_WEB_URL"); }

    // Serves `body` as the feed and runs one check.
    void checkWith(FixtureServer::Response response)
    {
        // Registers the response for the feed path, then drives check() to completion, so the
        // checker's state can be read right after.
        server.route("GET", "/releases/latest.json", response);
        awaitTask(updates.check());
    }

    // The failure text names the overridden base URL's host and port without a scheme, followed by
    // /download.
    QString failure() const
    {
        return QStringLiteral("Couldn\u2019t check for updates. Try again or visit 127.0.0.1:")
            + QString::number(server.port()) + QStringLiteral("/download.");
    }

    FixtureServer server;
    // Each TEST_F gets a fresh fixture, so the checker starts with its initial prompt and no
    // offer.
    AppUpdates updates;
};

TEST(UpdateTrustTest, OnlyHttpsFilesOfOursOnTheProductHost)
{
    // Every case below is assembled from host, so an empty host would leave the table testing
    // nothing.
    ASSERT_FALSE(host.isEmpty());
    struct Case {
        std::int64_t build;
        QString url;
        bool trusted;
    };
    // Rules shown by the cases: the build must be positive (0 and -3 refused), and the extension
    // must be zip or dmg in any case (ZIP passes; pkg or no extension fails). The scheme must be
    // https, with no port, not even 443, and no user info, not even a bare "@". The host must
    // match exactly, not as a prefix of a longer name, and the file must sit under /downloads/
    // with the product's name.
    const Case cases[] = {
        { 2, ourDownload(), true },
        { 2, ourDownload(QStringLiteral("Tillory-1.4.0.dmg")), true },
        { 2, ourDownload(QStringLiteral("Tillory-1.4.0.ZIP")), true },
        { 0, ourDownload(), false },
        { -3, ourDownload(), false },
        { 2, ourDownload(QStringLiteral("Tillory-1.4.0.pkg")), false },
        { 2, ourDownload(QStringLiteral("Tillory-1.4.0")), false },
        { 2, QStringLiteral("http://") + host + QStringLiteral("/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://") + host + QStringLiteral(":443/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://") + host + QStringLiteral(":8443/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://someone@") + host + QStringLiteral("/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://someone:secret@") + host + QStringLiteral("/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://@") + host + QStringLiteral("/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://downloads.example.net/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://") + host + QStringLiteral(".example.net/downloads/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://") + host + QStringLiteral("/Tillory-1.4.0.zip"), false },
        { 2, QStringLiteral("https://") + host + QStringLiteral("/downloads/Other-1.4.0.zip"), false },
        { 2, QStringLiteral("ftp://") + host + QStringLiteral("/downloads/Tillory-1.4.0.zip"), false },
    };
    // The URL and build are streamed into the failure output so a broken row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(AppUpdates::trusted(release(c.build, c.url)), c.trusted)
            << c.url.toStdString() << " build " << c.build;
    // The checker's own self-check of these rules must pass as well.
    EXPECT_TRUE(AppUpdates::verifyTrustRules());
}

TEST(UpdateTrustTest, RecordsNeedEveryKeyOfTheRightType)
{
    EXPECT_TRUE(AppUpdates::Release::decode(feed(5, ourDownload())).has_value());
    const AppUpdates::Release decoded = *AppUpdates::Release::decode(
        feed(5, ourDownload(), QStringLiteral("2.0"), QStringLiteral("Notes")));
    // The version stays a string ("2.0" is not normalised), and the URL compares equal to the
    // parsed ourDownload().
    EXPECT_EQ(decoded.version, QStringLiteral("2.0"));
    EXPECT_EQ(decoded.build, 5);
    EXPECT_EQ(decoded.downloadURL, QUrl(ourDownload()));
    EXPECT_EQ(decoded.minimumSystemVersion, QStringLiteral("13.0"));
    EXPECT_EQ(decoded.notes, QStringLiteral("Notes"));
    // Extra keys are ignored.
    EXPECT_TRUE(
        AppUpdates::Release::decode(
            R"({"version":"1","build":2,"downloadURL":"https://x/y.zip","minimumSystemVersion":"13","notes":"n","size":3})")
            .has_value());

    // Decoding rejects a missing key, a build that is fractional or quoted, and a downloadURL that
    // is not a URL, is empty or is not a string. It also rejects a misspelt key, null where a
    // string is due, a top-level array, non-JSON and an empty body. A decodable host like "x"
    // shows that decoding applies no trust rule.
    const char* refused[] = {
        R"({"version":"1","build":2,"downloadURL":"https://x/y.zip","minimumSystemVersion":"13"})", // no notes
        R"({"build":2,"downloadURL":"https://x/y.zip","minimumSystemVersion":"13","notes":"n"})", // no version
        R"({"version":"1","build":2.5,"downloadURL":"https://x/y.zip","minimumSystemVersion":"13","notes":"n"})",
        R"({"version":"1","build":"2","downloadURL":"https://x/y.zip","minimumSystemVersion":"13","notes":"n"})",
        R"({"version":"1","build":2,"downloadURL":"not a url at all","minimumSystemVersion":"13","notes":"n"})",
        R"({"version":"1","build":2,"downloadURL":"","minimumSystemVersion":"13","notes":"n"})",
        R"({"version":"1","build":2,"downloadURL":7,"minimumSystemVersion":"13","notes":"n"})",
        R"({"version":"1","build":2,"download_url":"https://x/y.zip","minimumSystemVersion":"13","notes":"n"})",
        R"({"version":null,"build":2,"downloadURL":"https://x/y.zip","minimumSystemVersion":"13","notes":"n"})",
        R"([{"version":"1"}])",
        "<html>",
        "",
    };
    for (const char* body : refused)
        EXPECT_FALSE(AppUpdates::Release::decode(body).has_value()) << body;
}

TEST(UpdateTrustTest, InstalledBuildReadsAWholeNumberOrCountsAsOne)
{
    // Only a whole number with an optional sign is read, and "-2" stays -2. Every other input
    // falls back to 1: empty, absent, dotted, a trailing letter, a leading space, or 20 nines,
    // which exceeds the int64 maximum of about 9.22e18.
    const std::pair<std::optional<QString>, std::int64_t> cases[] = {
        { QStringLiteral("42"), 42 }, { QStringLiteral("+7"), 7 }, { QStringLiteral("-2"), -2 },
        { QStringLiteral(""), 1 },    { std::nullopt, 1 },         { QStringLiteral("1.2.3"), 1 },
        { QStringLiteral("12a"), 1 }, { QStringLiteral(" 5"), 1 }, { QStringLiteral("99999999999999999999"), 1 },
    };
    for (const auto& [text, build] : cases)
        EXPECT_EQ(AppUpdates::buildFromText(text), build) << text.value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_GE(AppUpdates::installedBuild(), 1);
    EXPECT_FALSE(AppUpdates::installedVersion().isEmpty());
}

TEST(UpdateTrustTest, SelfCheckWritesItsPassLine)
{
    QTemporaryDir temp;
    // TMPDIR is redirected so verify() writes its report into the temporary folder, then restored
    // before the file is read.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    AppUpdates::verify();
    qputenv("TMPDIR", oldTemp);
    QFile report(temp.filePath(AppUpdates::reportFileName));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // One line, no line break at its end.
    EXPECT_EQ(report.readAll(), AppUpdates::passLine.toUtf8());
}

TEST_F(UpdateCheckTest, SameBuildIsUpToDate)
{
    // The initial prompt shows before any check has run.
    EXPECT_EQ(updates.message(), QStringLiteral("Check for a new version of Tillory."));
    checkWith(FixtureServer::Response::json(feed(AppUpdates::installedBuild(), ourDownload())));
    EXPECT_EQ(updates.message(), upToDate());
    EXPECT_FALSE(updates.available().has_value());
    EXPECT_FALSE(updates.busy());

    // The request: one plain GET of the feed, asking no cache for an answer.
    ASSERT_EQ(server.requests().size(), 1);
    const FixtureServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/releases/latest.json");
    // The request must carry no credentials or cookies.
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_FALSE(request.header("Cookie").has_value());

    // A lower build is up to date as well.
    checkWith(FixtureServer::Response::json(
        feed(AppUpdates::installedBuild() - 1 > 0 ? AppUpdates::installedBuild() - 1 : 1, ourDownload())));
    EXPECT_EQ(updates.message(), upToDate());
}

TEST_F(UpdateCheckTest, NewerBuildIsOfferedAndAFailedCheckWithdrawsIt)
{
    checkWith(FixtureServer::Response::json(feed(AppUpdates::installedBuild() + 1, ourDownload())));
    EXPECT_EQ(updates.message(), QStringLiteral("Tillory 1.4.0 is available."));
    ASSERT_TRUE(updates.available().has_value());
    EXPECT_EQ(updates.available()->notes, QStringLiteral("Faster printing."));
    EXPECT_EQ(updates.available()->downloadURL, QUrl(ourDownload()));

    // A failed check clears the earlier offer rather than leaving it shown.
    checkWith(FixtureServer::Response::withStatus(500));
    EXPECT_EQ(updates.message(), failure());
    EXPECT_FALSE(updates.available().has_value());
}

TEST_F(UpdateCheckTest, EveryFailureEndsWithTheOneMessage)
{
    const std::int64_t newer = AppUpdates::installedBuild() + 1;
    QByteArray tooLarge = feed(newer, ourDownload());
    // The spaces after the JSON keep it valid, so only the size can cause the refusal. Together
    // with the 63,999-byte case below, this shows a body must be strictly smaller than
    // feedSizeLimit.
    tooLarge.append(QByteArray(AppUpdates::feedSizeLimit - tooLarge.size(), ' ')); // exactly 64,000 bytes
    ASSERT_EQ(tooLarge.size(), 64000);
    // Each row reaches one failure path: a non-200 status even with a good body (404, 201), the
    // size limit, a record missing keys, a single broken trust rule, and a dropped connection.
    const std::pair<const char*, FixtureServer::Response> cases[] = {
        { "not found", FixtureServer::Response::withStatus(404, feed(newer, ourDownload())) },
        { "created is not 200", FixtureServer::Response::withStatus(201, feed(newer, ourDownload())) },
        { "64,000 bytes", FixtureServer::Response::json(tooLarge) },
        { "not a record", FixtureServer::Response::json("{\"version\":\"1.4.0\"}") },
        { "plain http",
          FixtureServer::Response::json(
              feed(newer, QStringLiteral("http://") + host + "/downloads/Tillory-1.4.0.zip")) },
        { "other host",
          FixtureServer::Response::json(feed(newer, "https://downloads.example.net/downloads/Tillory-1.4.0.zip")) },
        { "port",
          FixtureServer::Response::json(
              feed(newer, QStringLiteral("https://") + host + ":443/downloads/Tillory-1.4.0.zip")) },
        { "user",
          FixtureServer::Response::json(
              feed(newer, QStringLiteral("https://ada@") + host + "/downloads/Tillory-1.4.0.zip")) },
        { "build 0", FixtureServer::Response::json(feed(0, ourDownload())) },
        { "connection dropped", FixtureServer::Response::dropped() },
    };
    for (const auto& [name, response] : cases) {
        // Each failure follows a success, so it must also take the offer back.
        checkWith(FixtureServer::Response::json(feed(newer, ourDownload())));
        // Asserting the offer first proves the later empty value was cleared by the failure.
        ASSERT_TRUE(updates.available().has_value()) << name;
        checkWith(response);
        EXPECT_EQ(updates.message(), failure()) << name;
        EXPECT_FALSE(updates.available().has_value()) << name;
        EXPECT_FALSE(updates.busy()) << name;
    }
}

TEST_F(UpdateCheckTest, BodyJustUnderTheLimitIsRead)
{
    QByteArray body = feed(AppUpdates::installedBuild() + 1, ourDownload());
    body.append(QByteArray(AppUpdates::feedSizeLimit - 1 - body.size(), ' '));
    ASSERT_EQ(body.size(), 63999);
    checkWith(FixtureServer::Response::json(body));
    EXPECT_TRUE(updates.available().has_value());
}

TEST_F(UpdateCheckTest, NoServerNamesTheDownloadPage)
{
    // A port where nothing listens.
    QTcpServer probe;
    // Binding and then closing gives a port with no listener, so the check fails with a refused
    // connection rather than an HTTP error.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("TILLORY_WEB_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    awaitTask(updates.check());
    EXPECT_EQ(updates.message(),
              QStringLiteral("Couldn\u2019t check for updates. Try again or visit 127.0.0.1:") + QString::number(port)
                  + QStringLiteral("/download."));

    // Without an override the message names the product's own host.
    qunsetenv("TILLORY_WEB_URL");
    EXPECT_EQ(AppUpdates::failureMessage(),
              QStringLiteral("Couldn\u2019t check for updates. Try again or visit ") + host
                  + QStringLiteral("/download."));
    EXPECT_EQ(AppUpdates::downloadPageURL(), QUrl(QStringLiteral("https://") + host + QStringLiteral("/download")));
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsChangesNothing)
{
    FixtureServer::Response slow = FixtureServer::Response::json(feed(AppUpdates::installedBuild() + 1, ourDownload()));
    // The delay keeps the first check in flight while the second is attempted.
    slow.delayMs = 300;
    server.route("GET", "/releases/latest.json", slow);
    int changes = 0;
    QObject::connect(&updates, &AppUpdates::changed, [&] { ++changes; });
    // QCoro tasks start eagerly, so busy, "Checking…" and the first changed signal are visible
    // before the task is awaited.
    QCoro::Task<> first = updates.check();
    EXPECT_TRUE(updates.busy());
    EXPECT_EQ(updates.message(), QStringLiteral("Checking\u2026"));
    EXPECT_EQ(changes, 1);
    // A check during a running one emits nothing and sends no request.
    awaitTask(updates.check()); // returns at once
    EXPECT_TRUE(updates.busy());
    EXPECT_EQ(changes, 1);
    awaitTask(std::move(first));
    EXPECT_FALSE(updates.busy());
    // One change was emitted at the start and one at the end, and the server saw a single request.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(server.requests().size(), 1);
}

// MARK: The card

TEST_F(UpdateCheckTest, CardFollowsTheChecker)
{
    AppUpdatesView view(updates);
    QList<QUrl> opened;
    // Clicks are captured here instead of opening a browser.
    view.openUrl = [&](const QUrl& url) { opened.append(url); };
    view.resize(560, 260);
    EXPECT_EQ(view.versionLabel()->text(), QStringLiteral("Tillory ") + AppUpdates::installedVersion());
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Check for a new version of Tillory."));
    EXPECT_TRUE(view.notesLabel()->isHidden());
    EXPECT_TRUE(view.downloadLink()->isHidden());
    EXPECT_TRUE(view.checkButton()->isEnabled());

    FixtureServer::Response response = FixtureServer::Response::json(feed(AppUpdates::installedBuild() + 1,
                                                                          ourDownload(), QStringLiteral("1.4.0"),
                                                                          QStringLiteral("<b>Faster</b> printing.")));
    // The delay leaves time to observe the disabled button and the checking text.
    response.delayMs = 200;
    server.route("GET", "/releases/latest.json", response);
    view.checkButton()->click();
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Checking\u2026"));
    // Spins the event loop for up to 10 s until the check finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.busy(); }, 10000));

    EXPECT_TRUE(view.checkButton()->isEnabled());
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Tillory 1.4.0 is available."));
    EXPECT_FALSE(view.notesLabel()->isHidden());
    // Feed texts are plain text, never markup.
    EXPECT_EQ(view.notesLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.notesLabel()->text(), QStringLiteral("<b>Faster</b> printing."));
    EXPECT_FALSE(view.downloadLink()->isHidden());
    EXPECT_EQ(view.downloadLink()->text(), QStringLiteral("Download 1.4.0 \u2197"));
    view.downloadLink()->click();
    view.releaseNotesLink()->click();
    // The download link opens the release's own URL, and the release notes link opens the download
    // page, in click order.
    EXPECT_EQ(opened, (QList<QUrl> { QUrl(ourDownload()), AppUpdates::downloadPageURL() }));

    const QImage image = view.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The screenshot is saved only when a folder is given, and the grab check runs either way.
    if (const QByteArray folder = qgetenv("TILLORY_SCREENSHOT_DIR"); !folder.isEmpty())
        image.save(QString::fromUtf8(folder) + QStringLiteral("/updates-card.png"));
}

} // namespace
