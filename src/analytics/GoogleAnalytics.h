#pragma once

#include "analytics/AnalyticsAPI.h"
#include "analytics/AnalyticsConnection.h"
#include "analytics/GoogleOAuthClient.h"
#include "net/CancelToken.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Defaults;
class Credentials;
class PendingWork;
struct SalesSummary;

// The application's one Google Analytics client: the connected websites, their
// credentials in the keyring (cached in memory once read), and what it
// publishes about their daily reports. It knows nothing of the receipts:
// printable summaries leave through `deliver`.
class GoogleAnalytics : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const SalesSummary&)>;

    // Loads "analyticsConnections". A value that cannot be read gives no
    // connections; it is kept aside under "analyticsConnections.unreadable" and
    // the user is told (under errors()[connectionsKey]).
    // Google sign-in uses the OAuth client file of GoogleOAuthConfiguration::current().
    GoogleAnalytics(Defaults& defaults, std::shared_ptr<Credentials> keys, AnalyticsAPI api, QObject* parent = nullptr);
    // With the given OAuth client (none: sign-in is unavailable).
    GoogleAnalytics(Defaults& defaults, std::shared_ptr<Credentials> keys, AnalyticsAPI api,
                    std::optional<GoogleOAuthConfiguration> oauthConfiguration, QObject* parent = nullptr);
    ~GoogleAnalytics() override;

    static inline const QString connectionsKey = QStringLiteral("analyticsConnections");

    const std::vector<AnalyticsConnection>& connections() const { return connections_; }
    const AnalyticsConnection* connection(const QString& id) const;
    // Connections whose daily report is being fetched.
    const QSet<QString>& busy() const { return busy_; }
    // Connection id -> the failure sentence of its last print; a stored list that
    // could not be read is reported under connectionsKey.
    const QHash<QString, QString>& errors() const { return errors_; }

    // Receives each printable website summary.
    Deliver deliver;

    // Fetches one day's website report of a connection and hands its summary to
    // `deliver`, or records the failure in errors(). Never throws; one print per
    // connection at a time.
    QCoro::Task<void> printDaily(QString id, AnalyticsDay day);

    // Connects a website with a service-account key file, after proving access
    // with a report for yesterday. Throws the message to show (AnalyticsError,
    // or the keyring's DodoError), Cancelled when `token` was cancelled.
    QCoro::Task<void> connect(QString property, QString domain, bool includeWWW, QByteArray data,
                              CancelToken token = {});

    // Connects (or, with `replacing`, reconnects in place) a website with a Google
    // sign-in session, after proving access with a report for yesterday. Throws
    // the message to show (AnalyticsError, or the keyring's DodoError), or
    // Cancelled when `token` was cancelled or the connection to replace is gone.
    QCoro::Task<void> connectOAuth(QString property, QString domain, bool includeWWW, GoogleOAuthSession session,
                                   std::optional<QString> streamID, std::optional<QString> replacing,
                                   CancelToken token = {});

    // Google sign-in. The sign-in client; its configuration() is absent when
    // this build or user has no OAuth client file, and then sign-in is unavailable.
    GoogleOAuthClient& oauth() { return *oauth_; }
    const GoogleOAuthClient& oauth() const { return *oauth_; }
    bool signInAvailable() const { return oauth_->configuration().has_value(); }
    // One interactive sign-in in the browser. Throws AnalyticsError, or Cancelled.
    QCoro::Task<GoogleOAuthSession> signIn(CancelToken token = {});
    // Ends a sign-in that waits for the browser (its signIn() throws
    // Cancelled); does nothing when none runs.
    void cancelSignIn();
    // The signed-in account's properties and a property's web streams, with the
    // session's token (refreshed for this call when it is about to expire).
    // Throw AnalyticsError, or Cancelled.
    QCoro::Task<std::vector<AnalyticsPropertyChoice>> properties(GoogleOAuthSession session, CancelToken token = {});
    QCoro::Task<std::vector<AnalyticsStreamChoice>> streams(QString property, GoogleOAuthSession session,
                                                            CancelToken token = {});

    // A connection's access token: the cached one while valid, else from the
    // refresh in flight for it, else from a new refresh (a rotated refresh token
    // is saved to the keyring). Callers that wait meanwhile share one refresh.
    // Throws AnalyticsError, the keyring's DodoError, or Cancelled when
    // the connection is disconnected meanwhile.
    QCoro::Task<QString> oauthAccess(QString id, GoogleOAuthCredential credential);

    // Removes the keyring item first; only when that worked does the connection
    // go, with its caches and error. From the start nothing writes the item
    // again: a refresh or reconnect of the connection that ends meanwhile is
    // cancelled, and a write already under way ends before the removal. Throws
    // the keyring's DodoError.
    QCoro::Task<void> disconnect(QString id);

    Defaults& defaults() const { return defaults_; }
    const AnalyticsAPI& api() const { return api_; }

    static QString duplicateMessage() { return QStringLiteral("This property and domain are already connected."); }
    static QString credentialsUnavailableMessage()
    {
        return QStringLiteral("Credentials are unavailable in the system keyring. Reconnect this domain.");
    }
    static QString unreadableListMessage()
    {
        return QStringLiteral("Saved Google Analytics connections could not be read. They were kept aside; "
                              "reconnect your websites.");
    }

    // An access token is used only while it is valid for longer than this.
    static constexpr qint64 expiryMarginSeconds = 60;

Q_SIGNALS:
    // Any of connections, busy or errors changed.
    void changed();

private:
    struct RefreshFlight;

    // The report of one print; throws its failure.
    QCoro::Task<AnalyticsDailyReport> fetchReport(AnalyticsConnection connection, QString credential, AnalyticsDay day);
    QCoro::Task<AnalyticsDailyReport> oauthReport(AnalyticsConnection connection, QString credential, AnalyticsDay day);
    // The session itself while it is valid for longer than the margin, else a refreshed one.
    QCoro::Task<GoogleOAuthSession> currentSession(GoogleOAuthSession session);
    // The access token of currentSession(); throws Cancelled once `token` is cancelled.
    QCoro::Task<QString> listingToken(GoogleOAuthSession session, CancelToken token);
    // Fills in the web stream of an OAuth connection without one when exactly one
    // of the property's web streams is on its host; never fails.
    QCoro::Task<AnalyticsConnection> connectionWithStream(AnalyticsConnection connection, QString token);
    static bool fresh(const GoogleOAuthSession& session);
    // Throws duplicateMessage() when another connection, or a connect that is
    // saving, has this property and domain.
    void checkDuplicate(const QString& propertyID, const QString& domain,
                        const std::optional<QString>& replacing) const;
    // Saves the credential and stores the connection (in place of one with its
    // id, else appended), holding the property and domain while the keyring saves.
    // With a session (an OAuth connect) it is cached and the connection's error cleared.
    // A reconnect whose connection went away while the keyring saved undoes its save
    // and throws Cancelled.
    QCoro::Task<void> store(AnalyticsConnection connection, QString credential,
                            std::optional<GoogleOAuthSession> session, bool replacing);
    void persist();
    // Saves a connection's keyring item; throws Cancelled once its disconnect has begun.
    QCoro::Task<void> writeItem(QString id, QString text);
    // Whether the connection is gone or going: nothing of it may be written back.
    bool leaving(const QString& id) const { return !connection(id) || disconnecting_.contains(id); }

    Defaults& defaults_;
    std::shared_ptr<Credentials> keys_;
    AnalyticsAPI api_;
    std::vector<AnalyticsConnection> connections_;
    QSet<QString> busy_;
    QHash<QString, QString> errors_;
    QHash<QString, QString> credentialCache_;
    QHash<QString, GoogleOAuthSession> accessCache_;
    QHash<QString, std::shared_ptr<RefreshFlight>> refreshTasks_;
    std::unique_ptr<GoogleOAuthClient> oauth_;
    // Property and domain of connects that are saving their credential.
    QSet<QString> saving_;
    // Connection id -> the disconnects of it that have begun and not ended.
    QHash<QString, int> disconnecting_;
    // Connection id -> the keyring writes of its item under way.
    QHash<QString, std::shared_ptr<PendingWork>> writes_;
};
