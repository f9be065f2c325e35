/*
 * Runs the manual update check. check() refuses to overlap itself, awaits fetch(), and publishes
 * busy state, message and any newer release in one step that emits changed(). fetch() reads the
 * feed record with caching off, a timeout and a size cap, decodes it and passes it through
 * trusted(); every failure becomes an empty result. Comparing the release's build with
 * installedBuild() decides between an update offer and an up-to-date message. verify() exercises
 * the trust rules offline.
 */
#include "AppUpdates.h"

#include "checks/CheckReports.h"
#include "core/Json.h"
#include "net/ServiceURLs.h"

#include <QCoroNetworkReply>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#ifndef TILLORY_WEB_HOST
#define TILLORY_WEB_HOST "https://tillory.app"
#endif
#ifndef TILLORY_BUILD_NUMBER
#define TILLORY_BUILD_NUMBER "1"
#endif
#ifndef TILLORY_VERSION
#define TILLORY_VERSION "1.0.0"
#endif

namespace {

struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

std::optional<AppUpdates::Release> AppUpdates::Release::decode(const QByteArray& body)
{
    try {
        // A JsonError thrown while parsing or reading any key turns the whole record into nullopt.
        const JsonObjectReader reader(JsonValue::parse(body));
        Release release;
        release.version = reader.string(u"version");
        release.build = reader.integer(u"build");
        const QString address = reader.string(u"downloadURL");
        // Strict parsing refuses addresses that tolerant mode would repair; an empty text or an
        // invalid URL rejects the record.
        release.downloadURL = QUrl(address, QUrl::StrictMode);
        if (address.isEmpty() || !release.downloadURL.isValid())
            return std::nullopt;
        release.minimumSystemVersion = reader.string(u"minimumSystemVersion");
        release.notes = reader.string(u"notes");
        return release;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

AppUpdates::AppUpdates(QNetworkAccessManager* session, QObject* parent)
    : QObject(parent)
    , ownSession_(session ? nullptr : std::make_unique<QNetworkAccessManager>())
    , session_(session ? session : ownSession_.get())
{
}

AppUpdates::~AppUpdates() = default;

AppUpdates& AppUpdates::shared()
{
    // Lives until the process ends, like the application it serves.
    static AppUpdates* instance = new AppUpdates();
    return *instance;
}

// MARK: Installed version

std::int64_t AppUpdates::buildFromText(const std::optional<QString>& text)
{
    // Worked cases: "42" gives 42, "-3" gives -3, " 42" parses but fails the trimmed comparison
    // and gives 1, and "4x" gives 1.
    if (!text || text->isEmpty())
        return 1;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok, 10);
    // toLongLong accepts surrounding white space, which a build number has none of.
    if (!ok || text->trimmed() != *text)
        return 1;
    return value;
}

std::int64_t AppUpdates::installedBuild()
{
    // The build macro goes through buildFromText, so a malformed build setting counts as build 1.
    return buildFromText(QStringLiteral(TILLORY_BUILD_NUMBER));
}

QString AppUpdates::installedVersion()
{
    const QString version = QStringLiteral(TILLORY_VERSION);
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

// MARK: Addresses

QString AppUpdates::productHost()
{
    return QUrl(QStringLiteral(TILLORY_WEB_HOST)).host();
}

QString AppUpdates::webBase()
{
    return ServiceURLs::resolve(QStringLiteral(TILLORY_WEB_HOST), "TILLORY_WEB_URL");
}

QUrl AppUpdates::feedURL()
{
    return QUrl(webBase() + feedPath);
}

QUrl AppUpdates::downloadPageURL()
{
    return QUrl(webBase() + downloadPagePath);
}

QString AppUpdates::failureMessage()
{
    const QUrl page = downloadPageURL();
    // toString with RemoveScheme yields "//host/download", and mid(2) leaves "host/download".
    const QString withoutScheme = page.toString(QUrl::RemoveScheme).mid(2); // drops the leading "//"
    return QStringLiteral("Couldn\u2019t check for updates. Try again or visit ") + withoutScheme + QStringLiteral(".");
}

// MARK: Trust

bool AppUpdates::trusted(const Release& release)
{
    if (release.build <= 0)
        return false;
    const QUrl& url = release.downloadURL;
    if (url.scheme() != QLatin1String("https"))
        return false;
    // Only the exact product host passes; subdomains and other hosts fail, and when productHost()
    // is empty every URL fails.
    if (url.host().isEmpty() || url.host() != productHost())
        return false;
    // Any user part (even an empty one before "@") or explicit port is refused,
    // 443 included.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1
        || url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    const QString path = url.path();
    if (!path.startsWith(downloadPathPrefix))
        return false;
    // The suffix follows the last dot and is lowercased: "Tillory-1.1.0.ZIP" gives "zip" and
    // passes, while ".tar.gz" gives "gz" and fails.
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("zip") || extension == QLatin1String("dmg");
}

bool AppUpdates::verifyTrustRules()
{
    auto release = [](const QString& url) {
        Release r;
        r.version = QStringLiteral("1.1.0");
        r.build = 2;
        r.downloadURL = QUrl(url);
        r.minimumSystemVersion = QStringLiteral("13.0");
        r.notes = QStringLiteral("Update");
        return r;
    };
    const QString host = productHost();
    const Release ours = release(QStringLiteral("https://") + host + QStringLiteral("/downloads/Tillory-1.1.0.zip"));
    const Release otherHost = release(QStringLiteral("https://downloads.example.net/Tillory.zip"));
    const Release plain = release(QStringLiteral("http://") + host + QStringLiteral("/downloads/Tillory-1.1.0.zip"));
    // One accepted case and two refused ones: a foreign host, and plain http on the product host.
    return trusted(ours) && !trusted(otherHost) && !trusted(plain);
}

void AppUpdates::verify()
{
    const QString line = verifyTrustRules() ? passLine : failLine;
    CheckReports::writeTemp(reportFileName, line.toUtf8());
}

// MARK: The check

void AppUpdates::publish(bool busy, QString message, std::optional<Release> available)
{
    // All three fields change before the single changed() emission, so a listener never sees busy
    // cleared alongside the old message.
    busy_ = busy;
    message_ = std::move(message);
    available_ = std::move(available);
    Q_EMIT changed();
}

QCoro::Task<> AppUpdates::check()
{
    if (busy_)
        co_return;
    publish(true, checkingMessage, std::nullopt);

    QPointer<AppUpdates> self(this);
    // Control returns to the event loop here; the QPointer tells whether the checker was destroyed
    // meanwhile, in which case no member is touched.
    const std::optional<Release> release = co_await fetch();
    if (!self)
        co_return;
    if (!release) {
        publish(false, failureMessage(), std::nullopt);
    } else if (release->build > installedBuild()) {
        publish(false, QStringLiteral("Tillory ") + release->version + QStringLiteral(" is available."), release);
    } else {
        publish(false, QStringLiteral("You\u2019re up to date. Tillory ") + installedVersion() + QStringLiteral("."),
                std::nullopt);
    }
}

QCoro::Task<std::optional<AppUpdates::Release>> AppUpdates::fetch()
{
    const QUrl url = feedURL();
    if (!url.isValid() || !session_)
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(feedTimeoutMs);
    // The cache is neither read nor written, so each check sees the server's current record.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(session_->get(request));
    // The QPointer reports whether the reply was deleted while awaiting, for instance together
    // with its network manager.
    QPointer<QNetworkReply> watched(reply.get());
    auto tooLarge = std::make_shared<bool>(false);
    // A body this large is no release record: stop reading it.
    QNetworkReply* raw = reply.get();
    connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64) {
        // The flag makes the abort happen once; abort() finishes the reply, which ends the
        // co_await below with an error.
        if (received >= feedSizeLimit && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    co_await raw;
    if (!watched) {
        reply.release(); // gone with its manager
        co_return std::nullopt;
    }
    if (*tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    // The progress handler may not have fired before the end, so the full body is checked against
    // feedSizeLimit as well.
    if (body.size() >= feedSizeLimit)
        co_return std::nullopt;
    std::optional<Release> release = Release::decode(body);
    // A record that decodes but fails trusted() is treated exactly like a network failure.
    if (!release || !trusted(*release))
        co_return std::nullopt;
    co_return release;
}
