#include "AnalyticsChecks.h"

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsCredential.h"
#include "analytics/AnalyticsReplies.h"
#include "analytics/GoogleAnalytics.h"
#include "analytics/GoogleOAuthClient.h"
#include "analytics/SignatureBackend.h"
#include "checks/AnalyticsFixtures.h"
#include "checks/CheckReports.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "core/DodoError.h"
#include "ledger/SalesSummary.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptNotification.h"

#include <QStringDecoder>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace AnalyticsChecks {

namespace {

    using namespace std::chrono_literals;

    // A client step normally ends within a blink; a loaded machine may need far longer.
    constexpr auto stepBound = 30s;

    // Example names only: nothing here reaches a real service.
    const QString domain = QStringLiteral("example.com");
    const QString otherDomain = QStringLiteral("example.org");
    const QString propertyID = QStringLiteral("123456");
    const QString serviceAccount = QStringLiteral("check@fixture-1.iam.gserviceaccount.com");
    const QString oauthAccount = QStringLiteral("fixture@example.com");
    const QString streamID = QStringLiteral("654321");
    const QString oauthProperty = QStringLiteral("654321");
    const QString oauthDomain = QStringLiteral("stats.example.com");
    const QString oauthStream = QStringLiteral("777888");
    const QString refreshToken = QStringLiteral("stub-renewal-grant-77");
    const QString sessionToken = QStringLiteral("sample-bearer-val-09");
    // The client identifier when the application has no OAuth client file.
    const QString fallbackClientID = QStringLiteral("fixture.apps.googleusercontent.com");
    const QString pkcs8Begin = QStringLiteral("-----BEGIN PRIVATE KEY-----");
    const QString pkcs8End = QStringLiteral("-----END PRIVATE KEY-----");
    constexpr std::int64_t signingTime = 1'700'000'000;
    // Google's read-only Analytics scope, written out: the token builder is held to it.
    const QString readOnlyScope = QStringLiteral("https://www.googleapis.com/auth/analytics.readonly");
    constexpr std::array<int, 4> errorStatuses { 401, 403, 429, 500 };

    QString late(const char* what)
    {
        return QStringLiteral("The analytics client did not finish %1 within 30 seconds.").arg(QLatin1String(what));
    }

    // MARK: Signed token

    // One DER element; two length bytes from 128 bytes of content on.
    QByteArray der(unsigned char tag, const QByteArray& content)
    {
        QByteArray element(1, char(tag));
        if (content.size() < 128) {
            element.append(char(content.size()));
        } else {
            element.append(char(0x82));
            element.append(char((content.size() >> 8) & 0xFF));
            element.append(char(content.size() & 0xFF));
        }
        return element + content;
    }

    // A new RSA key in memory: its private part as PKCS#1 and its public half alone.
    RSAKeyPair generateKey()
    {
        std::optional<RSAKeyPair> pair = SignatureBackend::shared().generate();
        if (!pair)
            throw DodoError(QStringLiteral("An RSA key for the signed-token check could not be made."));
        return std::move(*pair);
    }

    // The service-account key file of the check, holding `pkcs1` as PKCS#8 PEM.
    QByteArray keyFile(const QByteArray& pkcs1)
    {
        const QByteArray version = QByteArray::fromHex("020100");
        const QByteArray rsaEncryption = QByteArray::fromHex("300D06092A864886F70D0101010500");
        const QByteArray pkcs8 = der(0x30, version + rsaEncryption + der(0x04, pkcs1));
        const QString pem = pkcs8Begin + QLatin1Char('\n') + QString::fromLatin1(pkcs8.toBase64()) + QLatin1Char('\n')
            + pkcs8End + QLatin1Char('\n');
        return JsonObjectWriter()
            .set(QStringLiteral("type"), QStringLiteral("service_account"))
            .set(QStringLiteral("client_email"), serviceAccount)
            .set(QStringLiteral("private_key_id"), QStringLiteral("fixture-key"))
            .set(QStringLiteral("private_key"), pem)
            .take()
            .toJson();
    }

    QByteArray base64UrlDecoded(const QByteArray& part)
    {
        const auto decoded = QByteArray::fromBase64Encoding(
            part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw DodoError(QStringLiteral("The signed token holds a part that is not Base64url."));
        return *decoded;
    }

    // Whether `step` was refused (threw); its error is dropped.
    template <typename Step>
    bool refuses(Step step)
    {
        try {
            step();
        } catch (const std::exception&) {
            return true;
        }
        return false;
    }

    // Validation, the key-file parser and the signed token, without any network.
    // Returns the key file the later phases connect with.
    QByteArray offlinePhase(SelfCheck::Run& run)
    {
        const QString capitalised = domain.left(1).toUpper() + domain.mid(1);
        run.check(AnalyticsConnection::checkedDomain(QStringLiteral("https://") + capitalised + QStringLiteral("/"))
                      == domain,
                  QStringLiteral("domain normalization"));
        run.check(refuses([] { AnalyticsConnection::checkedDomain(domain + QStringLiteral("/private")); }),
                  QStringLiteral("URL path accepted"));
        run.check(refuses([] { AnalyticsConnection::checkedDomain(QStringLiteral("https://user:secret@") + domain); }),
                  QStringLiteral("URL credentials accepted"));
        run.check(refuses([] { AnalyticsConnection::checkedDomain(QStringLiteral("*.") + domain); }),
                  QStringLiteral("wildcard accepted"));
        run.check(refuses([] { AnalyticsConnection::checkedProperty(QStringLiteral("G-ABC123")); }),
                  QStringLiteral("Measurement ID accepted"));
        run.check(refuses([] { AnalyticsCredential::parse(QByteArrayLiteral("{}")); }),
                  QStringLiteral("empty JSON accepted"));
        const AnalyticsCredential malformed { QStringLiteral("service_account"), serviceAccount,
                                              pkcs8Begin + QStringLiteral("AAAA") + pkcs8End, std::nullopt };
        run.check(refuses([&] { malformed.signingKey(); }), QStringLiteral("malformed DER accepted"));

        const RSAKeyPair key = generateKey();
        const QByteArray file = keyFile(key.privateKey);
        const AnalyticsCredential credential = AnalyticsCredential::parse(file);
        const QString audience = AnalyticsEndpoints::current().token;
        const QByteArray token
            = credential.assertion(QDateTime::fromSecsSinceEpoch(signingTime, Qt::UTC), audience).toLatin1();

        const QList<QByteArray> parts = token.split('.');
        if (parts.size() != 3 || parts.contains(QByteArray()))
            throw DodoError(QStringLiteral("The signed token does not have three parts."));
        const JsonValue claims = AnalyticsFixture::body(base64UrlDecoded(parts[1]));
        const JsonValue* scope = claims.find(u"scope");
        run.check(scope && scope->isString() && scope->stringValue() == readOnlyScope,
                  QStringLiteral("read-only scope"));
        const JsonValue* expiry = claims.find(u"exp");
        run.check(expiry && expiry->isNumber() && expiry->numberText() == QByteArray::number(signingTime + 3600),
                  QStringLiteral("JWT lifetime"));
        run.check(
            SignatureBackend::shared().verifies(key.publicKey, parts[0] + '.' + parts[1], base64UrlDecoded(parts[2])),
            QStringLiteral("RSA signature"));
        return file;
    }

    // MARK: Connection phase

    // The clients and fixtures of the connection phase, taken down clients first.
    struct Context {
        Context(SelfCheck::Run& run, Defaults& defaults, QByteArray keyFile)
            : run(run)
            , defaults(defaults)
            , keyFile(std::move(keyFile))
        {
        }

        ~Context()
        {
            a4.reset();
            a3.reset();
            a2.reset();
            a1.reset();
            google.cancelAll();
        }

        SelfCheck::Run& run;
        Defaults& defaults;
        QByteArray keyFile;
        AnalyticsEndpoints endpoints = AnalyticsEndpoints::current();
        AnalyticsFixture google { QUrl(endpoints.token).host() };
        AnalyticsAPI api { &google, endpoints };
        std::shared_ptr<AnalyticsFixtureKeys> k1 = std::make_shared<AnalyticsFixtureKeys>();
        std::unique_ptr<GoogleAnalytics> a1;
        std::unique_ptr<GoogleAnalytics> a2;
        std::optional<SalesSummary> capture;
        std::shared_ptr<AnalyticsFixtureKeys> k2 = std::make_shared<AnalyticsFixtureKeys>();
        std::unique_ptr<GoogleAnalytics> a3;
        std::unique_ptr<GoogleAnalytics> a4;
    };

    std::unique_ptr<GoogleAnalytics> client(Context& c)
    {
        return std::make_unique<GoogleAnalytics>(c.defaults, c.k1, c.api);
    }

    // The client's first connection; its absence ends the run with a sentence.
    AnalyticsConnection firstConnection(const GoogleAnalytics& analytics)
    {
        if (analytics.connections().empty())
            throw DodoError(QStringLiteral("The analytics client stored no connection after connecting."));
        return analytics.connections().front();
    }

    // The stored connection list as text; a list that is missing or not UTF-8 ends the run.
    QString storedList(const Defaults& defaults)
    {
        const std::optional<QByteArray> data = defaults.data(GoogleAnalytics::connectionsKey);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = data ? utf8.decode(*data) : QString();
        if (!data || utf8.hasError())
            throw DodoError(QStringLiteral("The stored analytics connection list could not be read."));
        return text;
    }

    // Whether `body` filters by `field` on exactly `values`.
    bool filtersOn(const JsonValue& body, const QString& field, const QStringList& values)
    {
        const JsonValue* dimensionFilter = body.find(u"dimensionFilter");
        const JsonValue* filter = dimensionFilter && dimensionFilter->isObject() ? dimensionFilter->find(u"filter")
                                                                                 : nullptr;
        if (!filter || !filter->isObject())
            return false;
        const JsonValue* name = filter->find(u"fieldName");
        const JsonValue* inList = filter->find(u"inListFilter");
        const JsonValue* list = inList && inList->isObject() ? inList->find(u"values") : nullptr;
        if (!name || !name->isString() || name->stringValue() != field || !list || !list->isArray())
            return false;
        QStringList found;
        for (const JsonValue& value : list->arrayItems()) {
            if (!value.isString())
                return false;
            found.append(value.stringValue());
        }
        return found == values;
    }

    // The data-API requests sent so far.
    std::vector<AnalyticsFixture::Request> dataRequests(const Context& c)
    {
        const QString host = QUrl(c.endpoints.data).host();
        std::vector<AnalyticsFixture::Request> found;
        for (const AnalyticsFixture::Request& request : c.google.recorded()) {
            if (request.url.host() == host)
                found.push_back(request);
        }
        return found;
    }

    void checkRecordedRequests(Context& c)
    {
        const std::vector<AnalyticsFixture::Request> requests = dataRequests(c);
        c.run.check(requests.size() == 8, QStringLiteral("one connect check and one daily report"));
        const QString path = QStringLiteral("/v1beta/properties/") + propertyID + QStringLiteral(":runReport");
        const QStringList hosts { domain, QStringLiteral("www.") + domain };
        const bool pinned = std::all_of(
            requests.begin(), requests.end(), [&](const AnalyticsFixture::Request& request) {
                return request.method == u"POST" && request.url.path() == path
                    && filtersOn(AnalyticsFixture::body(request.body), QStringLiteral("hostName"), hosts);
            });
        c.run.check(pinned, QStringLiteral("hostname filtering and pinned report endpoint"));

        AnalyticsConnection stream;
        stream.id = QStringLiteral("stream-check");
        stream.propertyID = propertyID;
        stream.domain = domain;
        stream.includeWWW = true;
        stream.email = oauthAccount;
        stream.authMethod = QStringLiteral("oauth");
        stream.streamID = streamID;
        const AnalyticsRequest request = c.api.request(
            stream, QStringLiteral("fixture-token"), QStringLiteral("yesterday"),
            QStringList(QStringLiteral("sessions")), std::nullopt, true, std::nullopt);
        c.run.check(filtersOn(AnalyticsFixture::body(request.body), QStringLiteral("streamId"), QStringList(streamID)),
                    QStringLiteral("selected GA4 stream filter"));
    }

    void checkDailyReport(Context& c)
    {
        const AnalyticsDailyReport* report = c.capture && c.capture->analytics ? &*c.capture->analytics : nullptr;
        c.run.check(report && report->users == 140 && !report->previous.empty() && report->previous.front() == 100,
                    QStringLiteral("daily totals and previous day"));
        c.run.check(report && !report->pages.empty() && report->pages.front().name == u"/pricing"
                        && !report->channels.empty() && report->channels.front().value == 80,
                    QStringLiteral("top pages/channels"));
        c.run.check(report && report->timeZone == AnalyticsFixture::timeZone, QStringLiteral("property timezone"));
    }

    // The delivered summary through the receipt queue's encoding, and a summary
    // stored before website reports existed.
    void checkQueueAndMigration(Context& c)
    {
        const QString queueLabel = QStringLiteral("receipt queue round trip");
        if (!c.capture) {
            // Nothing was delivered to queue: the labels above already say why.
            c.run.fail(queueLabel);
        } else {
            const ReceiptNotification decoded = ReceiptNotification::fromJson(
                JsonValue::parse(ReceiptNotification::summary(*c.capture).toJson().toJson()));
            const SalesSummary* summary = decoded.salesSummary();
            c.run.check(decoded.kind() == ReceiptNotification::Kind::summary && summary && summary->analytics
                            && summary->analytics->pageViews == 300,
                        queueLabel);
        }

        JsonValue legacy = JsonValue::parse(SalesSummary::dummy(SummaryPeriod::daily, c.defaults).toJson().toJson());
        std::erase_if(legacy.objectMembers(),
                      [](const JsonValue::Member& member) { return member.first == u"analytics"; });
        const SalesSummary migrated = SalesSummary::fromJson(JsonValue::parse(legacy.toJson()));
        c.run.check(!migrated.analytics.has_value(), QStringLiteral("legacy sales receipt migration"));
    }

    JsonValue headersOnly(const QStringList& names)
    {
        JsonValue headers = JsonValue::array();
        for (const QString& name : names)
            headers.append(JsonObjectWriter().set(QStringLiteral("name"), name).take());
        return JsonObjectWriter().set(QStringLiteral("metricHeaders"), std::move(headers)).take();
    }

    void checkTotals(SelfCheck::Run& run)
    {
        run.check(AnalyticsReplies::totals(headersOnly(AnalyticsReplies::dayMetrics)) == std::vector<double>(4, 0.0),
                  QStringLiteral("empty real data"));
        run.check(refuses([] { AnalyticsReplies::totals(headersOnly(QStringList())); }),
                  QStringLiteral("wrong metrics accepted"));
    }

    // The test-only faults: Google fails a daily report the check expects to succeed.
    bool fault(QStringView name)
    {
        return qEnvironmentVariable(faultVariable) == name;
    }

    // Whether a step that should be refused was; a step that outlasts its bound ends the run.
    QCoro::Task<bool> refusedStep(QCoro::Task<> step, QString what)
    {
        try {
            co_await SelfCheck::bounded(std::move(step), stepBound, what);
        } catch (const SelfCheck::StepTimeout&) {
            throw;
        } catch (const std::exception&) {
            co_return true;
        }
        co_return false;
    }

    // Prints yesterday's report of `id` into the capture; `faultName` makes Google refuse it.
    QCoro::Task<> captureYesterday(Context& c, GoogleAnalytics& analytics, QString id, QString faultName)
    {
        c.capture.reset();
        analytics.deliver = [&c](const SalesSummary& summary) { c.capture = summary; };
        if (fault(faultName))
            c.google.responseStatus = 500;
        co_await SelfCheck::bounded(analytics.printDaily(id, AnalyticsDay::yesterday), stepBound,
                                    late("the daily report"));
        c.google.responseStatus = 200;
    }

    QCoro::Task<> connectionPhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        c.a1 = client(c);
        co_await SelfCheck::bounded(c.a1->connect(propertyID, domain, true, c.keyFile), stepBound, late("connecting"));
        run.check(c.a1->connections().size() == 1 && c.k1->items.size() == 1,
                  QStringLiteral("connect persisted after access check"));

        const QString id = firstConnection(*c.a1).id;
        const QString stored = storedList(c.defaults);
        run.check(!stored.contains(QStringLiteral("PRIVATE KEY")) && !stored.contains(AnalyticsFixture::accessToken),
                  QStringLiteral("metadata contains credentials"));

        c.a2 = client(c);
        run.check(c.a2->connections() == c.a1->connections(), QStringLiteral("connection restart"));

        co_await captureYesterday(c, *c.a2, id, QStringLiteral("daily-report-500"));
        checkDailyReport(c);
        checkQueueAndMigration(c);
        checkRecordedRequests(c);

        for (const int status : errorStatuses) {
            c.capture.reset();
            c.google.responseStatus = status;
            co_await SelfCheck::bounded(c.a2->printDaily(id, AnalyticsDay::today), stepBound, late("the daily report"));
            run.check(!c.capture && c.a2->errors().contains(id) && c.a2->busy().isEmpty(),
                      QStringLiteral("HTTP %1 delivered fake summary").arg(status));
        }
        c.google.responseStatus = 200;
        checkTotals(run);

        co_await SelfCheck::bounded(c.a2->disconnect(id), stepBound, late("disconnecting"));
        run.check(c.a2->connections().empty() && c.k1->items.isEmpty(),
                  QStringLiteral("disconnect removes keyring key"));

        c.k1->fail = true;
        const bool refused = co_await refusedStep(c.a1->connect(QStringLiteral("789"), otherDomain, false, c.keyFile),
                                                  late("connecting"));
        run.check(refused, QStringLiteral("Keyring failure accepted"));
        run.check(c.a1->connections().size() == 1 && c.a1->connections().front().id == id,
                  QStringLiteral("failed connect mutated metadata"));
    }

    // MARK: OAuth phase

    // A signed-in session of the fixture account, valid for an hour.
    GoogleOAuthSession fixtureSession()
    {
        const std::optional<GoogleOAuthConfiguration> configuration = GoogleOAuthConfiguration::current();
        GoogleOAuthSession session;
        session.credential.type = QStringLiteral("oauth");
        session.credential.clientID = configuration ? configuration->installed.client_id : fallbackClientID;
        session.credential.refreshToken = refreshToken;
        session.credential.email = oauthAccount;
        session.credential.subject = QStringLiteral("fixture-subject");
        session.accessToken = sessionToken;
        session.expiresAt = Clock::now().addSecs(3600);
        return session;
    }

    // The stored OAuth credential of `id`; a missing or unreadable one ends the run.
    GoogleOAuthCredential storedCredential(const AnalyticsFixtureKeys& keys, const QString& id)
    {
        if (!keys.items.contains(id))
            throw DodoError(QStringLiteral("The analytics client stored no credential for its OAuth connection."));
        return GoogleOAuthCredential::fromJson(JsonValue::parse(keys.items.value(id).toUtf8()));
    }

    QCoro::Task<> oauthPhase(Context& c)
    {
        SelfCheck::Run& run = c.run;
        Defaults& defaults = run.throwAwaySuite(oauthSuitePrefix);
        c.a3 = std::make_unique<GoogleAnalytics>(defaults, c.k2, c.api);
        co_await SelfCheck::bounded(c.a3->connectOAuth(oauthProperty, oauthDomain, true, fixtureSession(),
                                                       std::optional<QString>(oauthStream), std::optional<QString>()),
                                    stepBound, late("connecting with Google sign-in"));

        const QString id = firstConnection(*c.a3).id;
        const QString stored = storedList(defaults);
        const GoogleOAuthCredential credential = storedCredential(*c.k2, id);
        c.a4 = std::make_unique<GoogleAnalytics>(defaults, c.k2, c.api);
        const std::vector<AnalyticsConnection>& restored = c.a4->connections();
        run.check(restored.size() == 1 && restored.front().authMethod == u"oauth"
                      && restored.front().streamID == oauthStream && credential.refreshToken == refreshToken,
                  QStringLiteral("OAuth connection, stream and authorization survive restart"));
        run.check(!stored.contains(refreshToken) && !stored.contains(sessionToken),
                  QStringLiteral("OAuth tokens leaked into preferences"));

        // The restored client holds no access token: it refreshes one with the
        // stored credential, which only an OAuth client file can do.
        if (!GoogleOAuthConfiguration::current())
            co_return;
        co_await captureYesterday(c, *c.a4, id, QStringLiteral("oauth-report-500"));
        run.check(c.capture && c.capture->analytics && c.capture->analytics->users == 140,
                  QStringLiteral("restored OAuth connection can fetch a daily report"));
    }

    // MARK: Receipt

    void receiptPhase(SelfCheck::Run& run)
    {
        ReceiptView view(sample().summary());
        run.check(view.height() == 751 && view.paperHeight() == 751, QStringLiteral("analytics receipt size"));
        view.updateLayer();
        const QByteArray png = CheckReports::png(view.layerImage());
        if (!png.isEmpty() && !CheckReports::writeTemp(receiptImage, png))
            throw DodoError(QStringLiteral("The analytics receipt picture could not be written."));
    }

    QCoro::Task<> verify(SelfCheck::Run& run)
    {
        const QByteArray file = offlinePhase(run);
        {
            Context context(run, run.throwAwaySuite(suitePrefix), file);
            co_await connectionPhase(context);
            co_await oauthPhase(context);
        }
        receiptPhase(run);
    }

} // namespace

AnalyticsDailyReport sample()
{
    AnalyticsDailyReport report;
    report.domain = QUrl(QStringLiteral(TILLORY_WEB_HOST)).host();
    report.day = QStringLiteral("Yesterday");
    report.timeZone = QStringLiteral("Europe/Bratislava");
    report.users = 140;
    report.sessions = 200;
    report.pageViews = 300;
    report.engagementRate = 0.65;
    report.previous = { 100, 150, 250, 0.55 };
    report.pages = { { QStringLiteral("/"), 170 },
                     { QStringLiteral("/pricing"), 80 },
                     { QStringLiteral("/download"), 50 } };
    report.channels = { { QStringLiteral("Organic Search"), 120 },
                        { QStringLiteral("Direct"), 60 },
                        { QStringLiteral("Referral"), 20 } };
    report.fetchedAt = Clock::now();
    return report;
}

const SelfCheck::Suite& suite()
{
    static const SelfCheck::Suite suite { .reportFile = reportFile,
                                          .passSentence = passSentence,
                                          .separator = QStringLiteral("; "),
                                          .outputs = { receiptImage },
                                          .reportWriteIsError = true };
    return suite;
}

QCoro::Task<QString> run()
{
    co_return co_await SelfCheck::runAsync(suite(), [](SelfCheck::Run& run) { return verify(run); });
}

} // namespace AnalyticsChecks
