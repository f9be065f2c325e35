#pragma once

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsListing.h"
#include "analytics/GoogleOAuthCallback.h"
#include "analytics/GoogleOAuthRecords.h"
#include "core/Json.h"
#include "net/CancelToken.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Google sign-in for the analytics connections: the browser sign-in with a
// loopback redirect and PKCE, refreshing a stored credential, and the account's
// properties and web streams. Never logs or writes a token or the client secret.
class GoogleOAuthClient {
public:
    GoogleOAuthClient(std::optional<GoogleOAuthConfiguration> configuration, AnalyticsAPI api);
    ~GoogleOAuthClient();

    const std::optional<GoogleOAuthConfiguration>& configuration() const { return configuration_; }
    const AnalyticsAPI& api() const { return api_; }
    // The listener of the sign-in that is running, if any.
    GoogleOAuthCallback* callback() const { return callback_; }

    // How the browser is opened (the desktop's default browser unless replaced).
    GoogleOAuthCallback::OpenURL openURL;

    // One interactive sign-in. Throws AnalyticsError, or Cancelled.
    QCoro::Task<GoogleOAuthSession> signIn(CancelToken token = {});
    // Abandons the running sign-in: its signIn() fails with Cancelled.
    void cancelSignIn();
    // A fresh access token for a stored credential; a rotated refresh token is in
    // the returned credential. Throws AnalyticsError.
    QCoro::Task<GoogleOAuthSession> refresh(GoogleOAuthCredential credential) const;

    QCoro::Task<std::vector<AnalyticsPropertyChoice>> properties(QString token, CancelToken cancel = {}) const;
    QCoro::Task<std::vector<AnalyticsStreamChoice>> streams(QString property, QString token,
                                                            CancelToken cancel = {}) const;

    // 32 random bytes from the system's secure source, base64url without padding (43 characters).
    static QString random();
    // The S256 code challenge of a verifier.
    static QString challenge(const QString& verifier);
    // The browser's sign-in address for one attempt.
    QUrl authorizationURL(const QString& redirect, const QString& state, const QString& challenge) const;
    // A token-endpoint request: the client's id (and secret, when it has one)
    // added, the fields sorted by name.
    AnalyticsRequest tokenRequest(QList<std::pair<QString, QString>> form) const;

private:
    QCoro::Task<JsonValue> token(QList<std::pair<QString, QString>> form) const;
    AnalyticsRequest userinfoRequest(const QString& accessToken) const;

    std::optional<GoogleOAuthConfiguration> configuration_;
    AnalyticsAPI api_;
    QPointer<GoogleOAuthCallback> callback_;
    // Lets a sign-in that ends after the client is gone leave it alone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
