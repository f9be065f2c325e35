#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The application's own OAuth client registration, from GoogleOAuthClient.json:
// {"installed": {"client_id": "…", "client_secret": "…"}}.
struct GoogleOAuthConfiguration {
    struct Installed {
        QString client_id;
        std::optional<QString> client_secret;
    };
    Installed installed;

    static inline const QString fileName = QStringLiteral("GoogleOAuthClient.json");
    static inline const QString clientIDSuffix = QStringLiteral(".apps.googleusercontent.com");
    static constexpr qsizetype maxFileBytes = 65'536;

    // The file in the user's config folder (next to the preferences) when it is
    // usable, else the one built into the application; absent otherwise.
    static std::optional<GoogleOAuthConfiguration> current();
    // One file's contents; absent when undecodable or not an installed-app client.
    static std::optional<GoogleOAuthConfiguration> decode(const QByteArray& data);
    // Where current() looks for the user's file.
    static QString userFile();
};

// The long-lived credential of one signed-in account, stored as JSON in the keyring.
struct GoogleOAuthCredential {
    QString type; // "oauth"
    QString clientID;
    QString refreshToken;
    QString email;
    QString subject;

    bool operator==(const GoogleOAuthCredential&) const = default;

    JsonValue toJson() const;
    static GoogleOAuthCredential fromJson(const JsonValue& json); // throws JsonError
};

// A usable access token; kept in memory only.
struct GoogleOAuthSession {
    static inline const QString emailScope = QStringLiteral("https://www.googleapis.com/auth/userinfo.email");

    GoogleOAuthCredential credential;
    QString accessToken;
    QDateTime expiresAt; // no safety margin taken off

    // The checked code-exchange reply, as a session still without the account.
    // Throws AnalyticsError.
    static GoogleOAuthSession granted(const JsonValue& reply, const QString& clientID);
    // The checked reply to a refresh of `credential`; a rotated refresh token
    // replaces the stored one. Throws AnalyticsError.
    static GoogleOAuthSession refreshed(const GoogleOAuthCredential& credential, const JsonValue& reply);
    // Adds the verified account of a userinfo reply. Throws AnalyticsError.
    void identify(const JsonValue& identity);
};
