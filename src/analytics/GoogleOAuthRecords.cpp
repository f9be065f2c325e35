/*
 * Reads the application's OAuth client registration, checks the replies of the token and userinfo
 * endpoints into sessions, and turns the stored credential into JSON and back. current() tries the
 * user's file first and then the client built into the application; decode() takes only an
 * installed-app client whose id has the expected suffix. A code exchange goes through granted(),
 * which also requires the read-only, openid and email scopes and a refresh token; identify() then
 * adds the verified account. A refresh goes through refreshed(), which keeps the stored credential
 * unless a new refresh token arrives, and each rejection throws AnalyticsError with a message for
 * the user.
 */
#include "GoogleOAuthRecords.h"

#include "analytics/AnalyticsError.h"
#include "analytics/AnalyticsReplies.h"

#include <QFile>
#include <QStandardPaths>

#include <tuple>

// The client file built into the application (GoogleOAuthEmbedded.cpp, generated); empty without one.
QByteArray googleOAuthEmbeddedClient();

namespace {

// granted() uses this both when a required scope is absent and when no refresh token came back, so
// either case asks the user to sign in again.
const QString scopesMissing = QStringLiteral("Allow read access to Google Analytics to connect. Sign in again if "
                                             "no offline access was granted.");

// Gives the member only when it is present and a string, otherwise null, so a member of another
// type counts as absent and callers need no second type check.
const JsonValue* textMember(const JsonValue& object, QStringView key)
{
    const JsonValue* value = object.find(key);
    return value && value->isString() ? value : nullptr;
}

// Splits the space-separated scope member, dropping the empty pieces that repeated spaces leave:
// "a  b" gives ["a", "b"]; an absent or non-string scope gives an empty list.
QStringList scopes(const JsonValue& reply)
{
    const JsonValue* scope = textMember(reply, u"scope");
    return scope ? scope->stringValue().split(u' ', Qt::SkipEmptyParts) : QStringList();
}

// The access token of a token endpoint reply and when it expires.
std::pair<QString, QDateTime> access(const JsonValue& reply)
{
    const AnalyticsError invalid(QStringLiteral("Google returned an invalid sign-in response. Sign in again."));
    // An empty object is rejected as early as a non-object.
    if (!reply.isObject() || reply.objectMembers().empty())
        throw invalid;
    const JsonValue* accessToken = textMember(reply, u"access_token");
    const JsonValue* expiresIn = reply.find(u"expires_in");
    const JsonValue* tokenType = textMember(reply, u"token_type");
    // token_type is compared case-insensitively, so "Bearer" passes; expires_in has to be a JSON
    // number, not a numeric string.
    if (!accessToken || accessToken->stringValue().isEmpty() || !expiresIn || !expiresIn->isNumber() || !tokenType
        || tokenType->stringValue().toLower() != QLatin1String("bearer"))
        throw invalid;
    const double seconds = expiresIn->toDouble();
    // The negated comparison also rejects NaN, and the 1e9 cap keeps seconds * 1000 well inside
    // qint64.
    if (!(seconds > 0) || seconds > 1e9)
        throw invalid;
    // The expiry counts from when the reply is checked. For example, expires_in 3599 gives now
    // plus 3,599,000 ms.
    const QDateTime expiresAt = QDateTime::currentDateTimeUtc().addMSecs(qint64(seconds * 1000));
    return { accessToken->stringValue(), expiresAt };
}

} // namespace

std::optional<GoogleOAuthConfiguration> GoogleOAuthConfiguration::decode(const QByteArray& data)
{
    // Every rejection, a JSON parse error included, becomes nullopt rather than an exception.
    try {
        const JsonValue document = JsonValue::parse(data);
        if (!document.isObject())
            return std::nullopt;
        const JsonValue* installed = document.find(u"installed");
        if (!installed || !installed->isObject())
            return std::nullopt;
        const JsonValue* id = installed->find(u"client_id");
        const JsonValue* secret = installed->find(u"client_secret");
        // client_secret may be absent or null, both of which mean no secret, but any other
        // non-string type rejects the whole file.
        if (!id || !id->isString() || (secret && !secret->isString() && !secret->isNull()))
            return std::nullopt;
        GoogleOAuthConfiguration configuration;
        configuration.installed.client_id = id->stringValue();
        if (secret && secret->isString())
            configuration.installed.client_secret = secret->stringValue();
        // The suffix test runs on the decoded id: "123-abc.apps.googleusercontent.com" passes,
        // "123-abc" does not.
        if (!configuration.installed.client_id.endsWith(clientIDSuffix))
            return std::nullopt;
        return configuration;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

QString GoogleOAuthConfiguration::userFile()
{
    // On Linux this is usually ~/.config/Tillory/GoogleOAuthClient.json.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tillory/")
        + fileName;
}

std::optional<GoogleOAuthConfiguration> GoogleOAuthConfiguration::current()
{
    QFile file(userFile());
    // A file larger than maxFileBytes is skipped, not truncated. A file that opens but does not
    // decode also falls through to the built-in client.
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxFileBytes) {
        if (auto configuration = decode(file.read(maxFileBytes)))
            return configuration;
    }
    const QByteArray built = googleOAuthEmbeddedClient();
    // An empty built-in client gives nullopt without being decoded.
    return built.isEmpty() ? std::nullopt : decode(built);
}

JsonValue GoogleOAuthCredential::toJson() const
{
    JsonObjectWriter writer;
    // These key names have to match the ones fromJson() reads.
    writer.set(QStringLiteral("type"), type)
        .set(QStringLiteral("clientID"), clientID)
        .set(QStringLiteral("refreshToken"), refreshToken)
        .set(QStringLiteral("email"), email)
        .set(QStringLiteral("subject"), subject);
    return writer.take();
}

GoogleOAuthCredential GoogleOAuthCredential::fromJson(const JsonValue& json)
{
    const JsonObjectReader reader(json);
    return { reader.string(u"type"), reader.string(u"clientID"), reader.string(u"refreshToken"),
             reader.string(u"email"), reader.string(u"subject") };
}

GoogleOAuthSession GoogleOAuthSession::granted(const JsonValue& reply, const QString& clientID)
{
    GoogleOAuthSession session;
    // access() runs first, so a malformed reply is reported as invalid before any scope is
    // checked.
    std::tie(session.accessToken, session.expiresAt) = access(reply);
    const QStringList granted = scopes(reply);
    // All three grants are required: the Analytics read-only scope, openid, and email in either
    // its full URL or its short "email" form.
    if (!granted.contains(AnalyticsReplies::readOnlyScope) || !granted.contains(QStringLiteral("openid"))
        || !(granted.contains(GoogleOAuthSession::emailScope) || granted.contains(QStringLiteral("email"))))
        throw AnalyticsError(scopesMissing);
    const JsonValue* refreshToken = textMember(reply, u"refresh_token");
    if (!refreshToken || refreshToken->stringValue().isEmpty())
        throw AnalyticsError(scopesMissing);
    // email and subject stay empty here; identify() fills them in from a userinfo reply.
    session.credential.type = QStringLiteral("oauth");
    session.credential.clientID = clientID;
    session.credential.refreshToken = refreshToken->stringValue();
    return session;
}

void GoogleOAuthSession::identify(const JsonValue& identity)
{
    const JsonValue* email = textMember(identity, u"email");
    const JsonValue* subject = textMember(identity, u"sub");
    const JsonValue* verified = identity.find(u"email_verified");
    // email_verified has to be the JSON value true: the string "true" or an absent member fails,
    // as does an absent email or sub.
    if (!email || !subject || !verified || !verified->isBool() || !verified->boolValue())
        throw AnalyticsError(QStringLiteral("Google account identity could not be verified."));
    credential.email = email->stringValue();
    credential.subject = subject->stringValue();
}

GoogleOAuthSession GoogleOAuthSession::refreshed(const GoogleOAuthCredential& credential, const JsonValue& reply)
{
    GoogleOAuthSession session;
    std::tie(session.accessToken, session.expiresAt) = access(reply);
    // A refresh reply with no scope member is taken as keeping the old grant. Only a scope list
    // without the read-only scope counts as revoked.
    if (textMember(reply, u"scope") && !scopes(reply).contains(AnalyticsReplies::readOnlyScope))
        throw AnalyticsError(QStringLiteral("Google Analytics read access was removed. Reconnect this account."));
    session.credential = credential;
    // An absent or empty refresh_token keeps the stored one, so the result's credential equals the
    // input unless the token was rotated.
    if (const JsonValue* rotated = textMember(reply, u"refresh_token"); rotated && !rotated->stringValue().isEmpty())
        session.credential.refreshToken = rotated->stringValue();
    return session;
}
