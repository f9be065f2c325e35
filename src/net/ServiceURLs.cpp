/*
 * Resolves each service's base URL from a built-in constant, which an environment variable may
 * replace. An override is accepted only as an https URL, or as http to a loopback host, with no
 * user info, query or fragment. Its scheme, host and port replace the base's, and the base's path
 * is appended to the override's own path. pathSegment() encodes an identifier for use as a single
 * path segment.
 */
#include "net/ServiceURLs.h"

#include <QHostAddress>

namespace ServiceURLs {

namespace {

    bool isLoopbackHost(const QString& host)
    {
        if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
            return true;
        QHostAddress address;
        return address.setAddress(host) && address.isLoopback();
    }

    QString withoutTrailingSlash(QString text)
    {
        // Removes every trailing slash, not just one.
        while (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        return text;
    }

} // namespace

std::optional<QUrl> acceptedOverride(const QString& overrideText)
{
    const QString text = overrideText.trimmed();
    // A blank or whitespace-only value means no override.
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (url.scheme() == u"https")
        return url;
    if (url.scheme() == u"http" && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

QString applyOverride(const QString& base, const QString& overrideText)
{
    const std::optional<QUrl> replacement = acceptedOverride(overrideText);
    if (!replacement)
        return base;
    const QUrl original(base);
    QUrl result(*replacement);
    // For example, an override path of /mock/ and a base path of /v1 give /mock/v1; the override's
    // scheme, host and port are kept.
    result.setPath(withoutTrailingSlash(replacement->path(QUrl::FullyEncoded)) + original.path(QUrl::FullyEncoded),
                   QUrl::StrictMode);
    // The final text has no trailing slash, so a caller can append a slash and a path.
    return withoutTrailingSlash(result.toString(QUrl::FullyEncoded));
}

QString resolve(const QString& base, const char* environmentVariable)
{
    return applyOverride(base, qEnvironmentVariable(environmentVariable));
}

QString stripe()
{
    return resolve(QString::fromLatin1(stripeBase), "TILLORY_STRIPE_URL");
}

QString dodoLive()
{
    return resolve(QString::fromLatin1(dodoLiveBase), "TILLORY_DODO_LIVE_URL");
}

QString dodoTest()
{
    return resolve(QString::fromLatin1(dodoTestBase), "TILLORY_DODO_TEST_URL");
}

QString polar()
{
    return resolve(QString::fromLatin1(polarBase), "TILLORY_POLAR_URL");
}

QString polarSandbox()
{
    return resolve(QString::fromLatin1(polarSandboxBase), "TILLORY_POLAR_SANDBOX_URL");
}

QString googleAuth()
{
    return resolve(QString::fromLatin1(googleAuthBase), "TILLORY_GOOGLE_AUTH_URL");
}

QString googleToken()
{
    return resolve(QString::fromLatin1(googleTokenBase), "TILLORY_GOOGLE_TOKEN_URL");
}

QString googleUserinfo()
{
    return resolve(QString::fromLatin1(googleUserinfoBase), "TILLORY_GOOGLE_USERINFO_URL");
}

QString analyticsData()
{
    return resolve(QString::fromLatin1(analyticsDataBase), "TILLORY_GA_DATA_URL");
}

QString analyticsAdmin()
{
    return resolve(QString::fromLatin1(analyticsAdminBase), "TILLORY_GA_ADMIN_URL");
}

QString pathSegment(const QString& id)
{
    // toPercentEncoding leaves dots unescaped, so a dot-only id would pass unchanged; here '..'
    // becomes %2E%2E, while 'a/b' becomes a%2Fb.
    QByteArray encoded = QUrl::toPercentEncoding(id);
    // "." and ".." would still be read as dot-segments and move up the path.
    if (encoded == "." || encoded == "..")
        encoded.replace('.', "%2E");
    return QString::fromLatin1(encoded);
}

} // namespace ServiceURLs
