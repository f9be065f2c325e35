/*
 * Carries out the installed-app sign-in with a PKCE verifier and state, and talks to the token
 * endpoint for one optional OAuth client configuration. signIn() hands a GoogleOAuthCallback a URL
 * builder, waits for its code, exchanges the code through token(), then fetches the user's
 * identity into the session. callback_ marks the single sign-in that may run; cancelSignIn() and
 * the destructor end it, and SignInCleanUp clears it on every exit from signIn(). refresh() renews
 * a stored credential, and the listing calls forward to AnalyticsListing with this client's API.
 */
#include "GoogleOAuthClient.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace {

const QString notConfigured = QStringLiteral("Google sign-in is not configured in this build.");

// Base64url without padding, as PKCE and the state parameter use: 32 bytes become 43 characters.
QString encoded(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

GoogleOAuthClient::GoogleOAuthClient(std::optional<GoogleOAuthConfiguration> configuration, AnalyticsAPI api)
    : openURL([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , configuration_(std::move(configuration))
    , api_(std::move(api))
{
}

GoogleOAuthClient::~GoogleOAuthClient()
{
    cancelSignIn();
}

QString GoogleOAuthClient::random()
{
    std::array<quint32, 8> words;
    // Eight 32-bit words give 32 random bytes, so each verifier or state is 43 characters.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return encoded(QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words));
}

QString GoogleOAuthClient::challenge(const QString& verifier)
{
    // The S256 challenge: SHA-256 of the verifier's bytes, base64url-encoded.
    return encoded(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QUrl GoogleOAuthClient::authorizationURL(const QString& redirect, const QString& state, const QString& challenge) const
{
    // Without a configuration the client_id is empty; signIn() refuses before this point, so only
    // a direct call reaches that case.
    const QByteArray query = AnalyticsAPI::formBody({
        { QStringLiteral("client_id"), configuration_ ? configuration_->installed.client_id : QString() },
        { QStringLiteral("redirect_uri"), redirect },
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("scope"), QStringLiteral("openid email ") + AnalyticsReplies::readOnlyScope },
        { QStringLiteral("state"), state },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("access_type"), QStringLiteral("offline") },
        { QStringLiteral("prompt"), QStringLiteral("consent select_account") },
    });
    // The query is already form-encoded, so it is appended as bytes rather than set through
    // QUrlQuery.
    return QUrl::fromEncoded(api_.endpoints().auth.toUtf8() + "/o/oauth2/v2/auth?" + query, QUrl::StrictMode);
}

AnalyticsRequest GoogleOAuthClient::tokenRequest(QList<std::pair<QString, QString>> form) const
{
    if (!configuration_)
        throw AnalyticsError(notConfigured);
    // set() replaces any field of the same name, so the caller's form cannot override client_id.
    const auto set = [&form](const QString& name, const QString& value) {
        form.removeIf([&](const auto& field) { return field.first == name; });
        form.append({ name, value });
    };
    set(QStringLiteral("client_id"), configuration_->installed.client_id);
    // A client_secret in the caller's form is always removed; only a non-empty configured one is
    // added.
    form.removeIf([](const auto& field) { return field.first == QLatin1String("client_secret"); });
    // The secret goes to the token endpoint and nowhere else.
    const auto& secret = configuration_->installed.client_secret;
    if (secret && !secret->isEmpty())
        set(QStringLiteral("client_secret"), *secret);
    // Sorting by name gives the form a fixed order whatever the caller's order; the stable sort
    // keeps equal names as given.
    std::stable_sort(form.begin(), form.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return api_.tokenRequest(form);
}

QCoro::Task<JsonValue> GoogleOAuthClient::token(QList<std::pair<QString, QString>> form) const
{
    // A local copy is awaited, so the request does not read api_ through this after the coroutine
    // suspends.
    const AnalyticsAPI api = api_;
    co_return co_await api.json(tokenRequest(std::move(form)), true);
}

namespace {

// Ends a sign-in's listener on every way out, and forgets it unless a newer one took its place.
class SignInCleanUp {
public:
    // The weak pointer tells whether the client still exists, so the reference to its callback_ is
    // touched only then.
    SignInCleanUp(QPointer<GoogleOAuthCallback>& current, std::weak_ptr<int> clientAlive,
                  std::shared_ptr<GoogleOAuthCallback> listener)
        : current_(current)
        , clientAlive_(std::move(clientAlive))
        , listener_(std::move(listener))
    {
    }
    ~SignInCleanUp()
    {
        // Ends the listener on every exit, including exceptions; if it had already finished, this
        // only tears down what remains.
        listener_->finish(std::make_exception_ptr(Cancelled()));
        // A newer sign-in's listener is left in place.
        if (!clientAlive_.expired() && current_ == listener_.get())
            current_ = nullptr;
    }

private:
    QPointer<GoogleOAuthCallback>& current_;
    std::weak_ptr<int> clientAlive_;
    std::shared_ptr<GoogleOAuthCallback> listener_;
};

} // namespace

AnalyticsRequest GoogleOAuthClient::userinfoRequest(const QString& accessToken) const
{
    AnalyticsRequest request;
    request.request = AnalyticsAPI::prepared(QUrl(api_.endpoints().userinfo + QStringLiteral("/v1/userinfo")),
                                             accessToken);
    return request;
}

QCoro::Task<GoogleOAuthSession> GoogleOAuthClient::signIn(CancelToken cancel)
{
    if (!configuration_)
        throw AnalyticsError(notConfigured);
    // One sign-in at a time; callback_ stays set until this call's SignInCleanUp or cancelSignIn()
    // clears it.
    if (callback_)
        throw AnalyticsError(QStringLiteral("Google sign-in is already in progress."));
    const QString verifier = random();
    const QString state = random();
    const QString codeChallenge = challenge(verifier);
    const QString clientID = configuration_->installed.client_id;

    // Owned by this call and deleted later: the last step may run inside one of its signals.
    std::shared_ptr<GoogleOAuthCallback> listener(new GoogleOAuthCallback(state, openURL),
                                                  [](GoogleOAuthCallback* object) { object->deleteLater(); });
    // Published so cancelSignIn() can reach the listener while authorize() waits.
    callback_ = listener.get();
    const SignInCleanUp cleanUp(callback_, alive_, listener);

    // The URL is built only once the listener knows its port, since the redirect contains it.
    const std::function<QUrl(const QString&)> url = [this, state, codeChallenge](const QString& redirect) {
        return authorizationURL(redirect, state, codeChallenge);
    };
    const GoogleOAuthCallback::Result result = co_await listener->authorize(url, cancel);
    // A cancel that arrives after the code came back still stops the call before the code is
    // exchanged.
    cancel.check();

    // (Braced lists and aggregates inside a coroutine trip GCC 12, hence the plain steps.)
    QList<std::pair<QString, QString>> exchange;
    exchange.append(std::make_pair(QStringLiteral("grant_type"), QStringLiteral("authorization_code")));
    exchange.append(std::make_pair(QStringLiteral("code"), result.code));
    exchange.append(std::make_pair(QStringLiteral("redirect_uri"), result.redirect));
    exchange.append(std::make_pair(QStringLiteral("code_verifier"), verifier));
    const JsonValue reply = co_await token(exchange);
    // The client id is stored with the session, so refresh() can later reject a credential issued
    // under another client.
    GoogleOAuthSession session = GoogleOAuthSession::granted(reply, clientID);

    const AnalyticsAPI api = api_;
    const JsonValue identity = co_await api.json(userinfoRequest(session.accessToken), false);
    session.identify(identity);
    co_return session;
}

void GoogleOAuthClient::cancelSignIn()
{
    if (GoogleOAuthCallback* listener = callback_) {
        // Cleared before finish(), so a new signIn() is accepted even while the cancelled one is
        // still unwinding.
        callback_ = nullptr;
        listener->finish(std::make_exception_ptr(Cancelled()));
    }
}

QCoro::Task<GoogleOAuthSession> GoogleOAuthClient::refresh(GoogleOAuthCredential credential) const
{
    // A credential from another client id, or no configuration at all, cannot be refreshed; the
    // user must reconnect.
    if (!configuration_ || credential.clientID != configuration_->installed.client_id)
        throw AnalyticsError(QStringLiteral("Google sign-in configuration changed. Reconnect this account."));
    QList<std::pair<QString, QString>> form;
    form.append(std::make_pair(QStringLiteral("grant_type"), QStringLiteral("refresh_token")));
    form.append(std::make_pair(QStringLiteral("refresh_token"), credential.refreshToken));
    const JsonValue reply = co_await token(form);
    co_return GoogleOAuthSession::refreshed(credential, reply);
}

QCoro::Task<std::vector<AnalyticsPropertyChoice>> GoogleOAuthClient::properties(QString token, CancelToken cancel) const
{
    return AnalyticsListing::properties(api_, std::move(token), std::move(cancel));
}

QCoro::Task<std::vector<AnalyticsStreamChoice>> GoogleOAuthClient::streams(QString property, QString token,
                                                                           CancelToken cancel) const
{
    return AnalyticsListing::streams(api_, std::move(property), std::move(token), std::move(cancel));
}
