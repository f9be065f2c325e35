/*
 * Keeps the user's Analytics connections in Defaults and their credentials in the keyring, and
 * prints daily reports for them. printDaily reads a connection's credential, which is cached in
 * credentialCache_, and fetches a report with either a service-account key or OAuth. It then hands
 * the summary to deliver, or records the failure in errors_. OAuth access sessions are cached in
 * accessCache_, one refresh per connection runs at a time through RefreshFlight, and rotated
 * refresh tokens are written back to the keyring. connect and connectOAuth prove access with a
 * report for yesterday before store writes the keyring item and the list, and disconnect waits for
 * pending writes before removing everything. Because each step awaits, the coroutines recheck a
 * QPointer, disconnecting_, saving_ and the list after every suspension.
 */
#include "GoogleAnalytics.h"

#include "analytics/AnalyticsCredential.h"
#include "core/Defaults.h"
#include "ledger/SalesSummary.h"
#include "net/Credentials.h"
#include "net/PendingWork.h"
#include "net/Waiters.h"

#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

#include <coroutine>

namespace {

QString claimKey(const QString& propertyID, const QString& domain)
{
    // The newline keeps pairs apart that plain joining would merge: property "1" with domain "2x"
    // gives "1\n2x", while "12" with "x" gives "12\nx".
    return propertyID + QLatin1Char('\n') + domain;
}

QString newConnectionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // A stateless decoder flags any invalid UTF-8 through hasError, so bad bytes are rejected
    // rather than silently replaced.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

void checkWWW(bool includeWWW, const QString& host)
{
    if (includeWWW && host.startsWith(QLatin1String("www.")))
        throw AnalyticsError(QStringLiteral("Use the root domain when including www, for example example.com."));
}

GoogleOAuthCredential decodeCredential(const QString& text)
{
    return GoogleOAuthCredential::fromJson(JsonValue::parse(text.toUtf8()));
}

// The keyring text of an OAuth connection.
QString credentialText(const GoogleOAuthCredential& credential)
{
    // The JSON bytes are checked as UTF-8 before being kept as keyring text.
    const std::optional<QString> text = utf8Text(credential.toJson().toJson());
    if (!text)
        throw AnalyticsError(QStringLiteral("Google credentials could not be saved."));
    return *text;
}

AnalyticsConnection oauthRecord(const std::optional<QString>& replacing, const QString& propertyID, const QString& host,
                                bool includeWWW, const QString& email, const std::optional<QString>& streamID)
{
    AnalyticsConnection record;
    // Replacing keeps the old id, so store overwrites the same keyring item and list entry in
    // place.
    record.id = replacing ? *replacing : newConnectionID();
    record.propertyID = propertyID;
    record.domain = host;
    record.includeWWW = includeWWW;
    record.email = email;
    // This value sends fetchReport down the OAuth path.
    record.authMethod = QStringLiteral("oauth");
    record.streamID = streamID;
    return record;
}

// The id of the one web stream on the connection's host (or its www host, when
// included); absent when there is none or more than one.
std::optional<QString> streamOnHost(const std::vector<AnalyticsStreamChoice>& streams,
                                    const AnalyticsConnection& connection)
{
    const QString host = connection.domain.toLower();
    const AnalyticsStreamChoice* match = nullptr;
    for (const AnalyticsStreamChoice& stream : streams) {
        const QString domain = stream.domain.toLower();
        if (domain == host || (connection.includeWWW && domain == QLatin1String("www.") + host)) {
            if (match)
                return std::nullopt;
            match = &stream;
        }
    }
    if (!match)
        return std::nullopt;
    return AnalyticsListing::streamID(match->id);
}

} // namespace

// One token refresh of a connection, shared by every caller that needs the
// connection's token meanwhile. The caller that started it resumes the others.
struct GoogleAnalytics::RefreshFlight {
    // Set once by finish; after that, await_ready lets late waiters go on without suspending.
    bool done = false;
    std::optional<GoogleOAuthSession> session;
    std::exception_ptr error;
    Waiters waiters;

    // Only the first outcome counts (a disconnect ends the wait of the others early).
    void finish(std::optional<GoogleOAuthSession> result, std::exception_ptr failure)
    {
        if (done)
            return;
        done = true;
        session = std::move(result);
        error = std::move(failure);
        waiters.resumeAll();
    }

    struct Awaiter {
        // Shared ownership keeps the flight alive for its waiters after disconnect or forget takes
        // it out of refreshTasks_.
        std::shared_ptr<RefreshFlight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.add(waiter); }
        GoogleOAuthSession await_resume() const
        {
            // Every waiter gets the same outcome: the refresh error is rethrown in each of them,
            // and otherwise each receives a copy of the session.
            if (flight->error)
                std::rethrow_exception(flight->error);
            return *flight->session;
        }
    };
    static Awaiter wait(std::shared_ptr<RefreshFlight> flight)
    {
        Awaiter awaiter;
        awaiter.flight = std::move(flight);
        return awaiter;
    }
};

// Delegates with the current OAuth configuration.
GoogleAnalytics::GoogleAnalytics(Defaults& defaults, std::shared_ptr<Credentials> keys, AnalyticsAPI api,
                                 QObject* parent)
    : GoogleAnalytics(defaults, std::move(keys), std::move(api), GoogleOAuthConfiguration::current(), parent)
{
}

GoogleAnalytics::GoogleAnalytics(Defaults& defaults, std::shared_ptr<Credentials> keys, AnalyticsAPI api,
                                 std::optional<GoogleOAuthConfiguration> oauthConfiguration, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , keys_(std::move(keys))
    , api_(std::move(api))
    , oauth_(std::make_unique<GoogleOAuthClient>(std::move(oauthConfiguration), api_))
{
    // With nothing stored, the list starts empty and no error is shown.
    if (!defaults_.isStored(connectionsKey))
        return;
    try {
        const std::optional<QByteArray> stored = defaults_.data(connectionsKey);
        if (!stored)
            throw JsonError(QStringLiteral("not a data value"));
        connections_ = AnalyticsConnection::decodeList(*stored);
    } catch (const std::exception&) {
        connections_.clear();
        defaults_.keepAside(connectionsKey);
        errors_.insert(connectionsKey, unreadableListMessage());
    }
}

GoogleAnalytics::~GoogleAnalytics() = default;

// The pointer goes stale with any change to connections_, so callers that await copy the record
// first, as printDaily does.
const AnalyticsConnection* GoogleAnalytics::connection(const QString& id) const
{
    for (const AnalyticsConnection& c : connections_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void GoogleAnalytics::persist()
{
    // Writes the whole list each time and syncs it at once.
    defaults_.setData(connectionsKey, AnalyticsConnection::encodeList(connections_));
    defaults_.sync();
}

// MARK: Printing

QCoro::Task<void> GoogleAnalytics::printDaily(QString id, AnalyticsDay day)
{
    // A second print while one runs for the same id is dropped, as is a print for an unknown id.
    if (busy_.contains(id))
        co_return;
    const AnalyticsConnection* found = connection(id);
    if (!found)
        co_return;
    // A copy is taken because connections_ may change or lose this entry during the awaits below.
    const AnalyticsConnection copy = *found;
    busy_.insert(id);
    // Clearing the old error and emitting lets observers show the connection as busy.
    errors_.remove(id);
    Q_EMIT changed();

    QPointer<GoogleAnalytics> self(this);
    std::optional<AnalyticsDailyReport> report;
    std::optional<QString> failure;
    try {
        // Only a cache miss reads the keyring; a hit skips the read entirely.
        std::optional<QString> credential = credentialCache_.value(id);
        if (!credentialCache_.contains(id)) {
            const std::shared_ptr<Credentials> keys = keys_; // outlives the client if it goes
            credential = co_await keys->read(id);
            // The object is gone, so there is no busy flag or error left to update.
            if (!self)
                co_return;
            if (!credential)
                throw AnalyticsError(credentialsUnavailableMessage());
            credentialCache_.insert(id, *credential);
        }
        report = co_await fetchReport(copy, *credential, day);
    } catch (const std::exception& error) {
        failure = analyticsErrorMessage(error);
    }
    if (!self)
        co_return;

    // A connection removed meanwhile gets neither its report nor an error. Without a deliver
    // handler the report is dropped, and busy_ is cleared in every case.
    if (connection(id)) {
        if (report && deliver)
            deliver(report->summary());
        else if (failure)
            errors_.insert(id, *failure);
    }
    busy_.remove(id);
    Q_EMIT changed();
}

QCoro::Task<AnalyticsDailyReport> GoogleAnalytics::fetchReport(AnalyticsConnection connection, QString credential,
                                                               AnalyticsDay day)
{
    // Service-account connections parse the key, fetch a token and report, and the token isn't
    // cached anywhere here.
    if (connection.authMethod == QLatin1String("oauth"))
        co_return co_await oauthReport(std::move(connection), std::move(credential), day);
    const AnalyticsAPI api = api_;
    const AnalyticsCredential key = AnalyticsCredential::parse(credential.toUtf8());
    const QString token = co_await api.token(key);
    co_return co_await api.report(connection, token, day);
}

QCoro::Task<AnalyticsDailyReport> GoogleAnalytics::oauthReport(AnalyticsConnection connection, QString credentialText,
                                                               AnalyticsDay day)
{
    const GoogleOAuthCredential credential = decodeCredential(credentialText);
    QPointer<GoogleAnalytics> self(this);
    const AnalyticsAPI api = api_;
    // At most two attempts: a 401 on the first drops the cached session so oauthAccess refreshes,
    // while any other error, or a second failure, propagates. Cancelled isn't an AnalyticsError,
    // so it passes straight through.
    for (int attempt = 0;; ++attempt) {
        try {
            const QString token = co_await oauthAccess(connection.id, credential);
            if (!self)
                throw Cancelled();
            // (A stream found in the first attempt serves the second.)
            connection = co_await connectionWithStream(connection, token);
            co_return co_await api.report(connection, token, day);
        } catch (const AnalyticsError& error) {
            // A token Google no longer takes: drop it and try once with a new one.
            if (attempt > 0 || error.status() != 401)
                throw;
        }
        if (!self)
            throw Cancelled();
        accessCache_.remove(connection.id);
    }
}

// MARK: Google sign-in and tokens

bool GoogleAnalytics::fresh(const GoogleOAuthSession& session)
{
    // A session within expiryMarginSeconds of its expiry already counts as stale and is refreshed.
    return session.expiresAt > QDateTime::currentDateTimeUtc().addSecs(expiryMarginSeconds);
}

QCoro::Task<GoogleOAuthSession> GoogleAnalytics::signIn(CancelToken token)
{
    return oauth_->signIn(std::move(token));
}

void GoogleAnalytics::cancelSignIn()
{
    oauth_->cancelSignIn();
}

// A stale session is refreshed from its own credential. The result isn't cached, because these
// sessions belong to no connection id.
QCoro::Task<GoogleOAuthSession> GoogleAnalytics::currentSession(GoogleOAuthSession session)
{
    if (fresh(session))
        co_return session;
    co_return co_await oauth_->refresh(session.credential);
}

QCoro::Task<QString> GoogleAnalytics::listingToken(GoogleOAuthSession session, CancelToken token)
{
    QPointer<GoogleAnalytics> self(this);
    const GoogleOAuthSession current = co_await currentSession(std::move(session));
    // Checked after the refresh, so a cancel that came during it stops the listing.
    token.check();
    if (!self)
        throw Cancelled();
    co_return current.accessToken;
}

QCoro::Task<std::vector<AnalyticsPropertyChoice>> GoogleAnalytics::properties(GoogleOAuthSession session,
                                                                              CancelToken token)
{
    // api_ is copied before the await so the listing never reads a member after the object may be
    // gone.
    const AnalyticsAPI api = api_;
    const QString access = co_await listingToken(std::move(session), token);
    co_return co_await AnalyticsListing::properties(api, access, token);
}

QCoro::Task<std::vector<AnalyticsStreamChoice>> GoogleAnalytics::streams(QString property, GoogleOAuthSession session,
                                                                         CancelToken token)
{
    const AnalyticsAPI api = api_;
    const QString access = co_await listingToken(std::move(session), token);
    co_return co_await AnalyticsListing::streams(api, property, access, token);
}

QCoro::Task<QString> GoogleAnalytics::oauthAccess(QString id, GoogleOAuthCredential credential)
{
    // A fresh cached session answers at once; otherwise, if a refresh for this id is running, this
    // caller joins it instead of starting another.
    if (const auto cached = accessCache_.constFind(id); cached != accessCache_.constEnd() && fresh(*cached))
        co_return cached->accessToken;
    if (const std::shared_ptr<RefreshFlight> running = refreshTasks_.value(id)) {
        const GoogleOAuthSession shared = co_await RefreshFlight::wait(running);
        co_return shared.accessToken;
    }

    // The flight is registered before the first await so concurrent callers find it and wait.
    const auto flight = std::make_shared<RefreshFlight>();
    refreshTasks_.insert(id, flight);
    QPointer<GoogleAnalytics> self(this);
    std::optional<GoogleOAuthSession> session;
    std::exception_ptr failure;
    try {
        session = co_await oauth_->refresh(credential);
    } catch (...) {
        failure = std::current_exception();
    }
    // The flight is finished before any check, so its waiters resume even if the object has gone.
    flight->finish(session, failure);
    if (!self)
        throw Cancelled();
    // Removes the entry only while it still holds this flight, since disconnect may have taken it,
    // after which a newer flight may stand there.
    const auto forget = [this, id, flight] {
        if (refreshTasks_.value(id) == flight)
            refreshTasks_.remove(id);
    };
    if (failure) {
        forget();
        std::rethrow_exception(failure);
    }
    // Disconnected, or being disconnected, meanwhile: nothing of it may be written back.
    if (leaving(id)) {
        forget();
        throw Cancelled();
    }
    // Reconnected meanwhile: the keyring and the cache hold the new account's
    // credential, which this refresh of the old one must not replace.
    const auto stillCurrent = [this, id, credential] {
        const auto text = credentialCache_.constFind(id);
        try {
            return text == credentialCache_.constEnd() || decodeCredential(*text) == credential;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The token is still handed to this caller, but neither the session nor the credential is
    // cached or written.
    if (!stillCurrent()) {
        forget();
        co_return session->accessToken;
    }
    if (session->credential.refreshToken != credential.refreshToken) {
        // Google rotated the refresh token: only the new one keeps working.
        QString text;
        try {
            text = credentialText(session->credential);
        } catch (...) {
            forget();
            throw;
        }
        try {
            // writeItem refuses while a disconnect runs, which keeps a rotated token from
            // restoring a removed item.
            co_await writeItem(id, text);
        } catch (...) {
            if (self)
                forget();
            throw;
        }
        if (!self)
            throw Cancelled();
        // The connection or its credential may have changed during the write, so both are checked
        // again before the cache is updated.
        if (!connection(id) || !stillCurrent()) {
            forget();
            throw Cancelled();
        }
        credentialCache_.insert(id, text);
    }
    accessCache_.insert(id, *session);
    forget();
    co_return session->accessToken;
}

QCoro::Task<AnalyticsConnection> GoogleAnalytics::connectionWithStream(AnalyticsConnection connection, QString token)
{
    // Only OAuth connections without a stream look one up; the rest come back unchanged.
    if (connection.authMethod != QLatin1String("oauth") || connection.streamID)
        co_return connection;
    QPointer<GoogleAnalytics> self(this);
    const AnalyticsAPI api = api_;
    std::vector<AnalyticsStreamChoice> streams;
    try {
        streams = co_await AnalyticsListing::streams(api, connection.propertyID, token);
    } catch (const std::exception&) {
        // Filtered by host name this time; looked up again at the next print.
        co_return connection;
    }
    const std::optional<QString> streamID = streamOnHost(streams, connection);
    // With the object gone or no single matching stream, the connection comes back unchanged,
    // without a stream.
    if (!self || !streamID)
        co_return connection;
    connection.streamID = streamID;
    auto stored = std::find_if(connections_.begin(), connections_.end(),
                               [&](const AnalyticsConnection& c) { return c.id == connection.id; });
    // A connection reconnected meanwhile keeps its new settings.
    if (stored != connections_.end() && stored->propertyID == connection.propertyID
        && stored->domain == connection.domain && stored->includeWWW == connection.includeWWW && !stored->streamID) {
        // The stream is saved only while the stored record still has the same property, domain and
        // www setting and no stream of its own.
        stored->streamID = streamID;
        persist();
        Q_EMIT changed();
    }
    co_return connection;
}

// MARK: Connecting

void GoogleAnalytics::checkDuplicate(const QString& propertyID, const QString& domain,
                                     const std::optional<QString>& replacing) const
{
    // saving_ covers connects whose keyring write is still pending and aren't in the list yet.
    // replacing excludes only its own id: reconnecting id A to the same pair passes, while id B
    // with that pair throws.
    if (saving_.contains(claimKey(propertyID, domain)))
        throw AnalyticsError(duplicateMessage());
    for (const AnalyticsConnection& c : connections_) {
        if (c.propertyID == propertyID && c.domain == domain && (!replacing || c.id != *replacing))
            throw AnalyticsError(duplicateMessage());
    }
}

QCoro::Task<void> GoogleAnalytics::connect(QString property, QString domain, bool includeWWW, QByteArray data,
                                           CancelToken token)
{
    // All local checks run before any network call, so bad input fails without contacting Google.
    const QString propertyID = AnalyticsConnection::checkedProperty(property);
    const QString host = AnalyticsConnection::checkedDomain(domain);
    const AnalyticsCredential credential = AnalyticsCredential::parse(data);
    checkWWW(includeWWW, host);
    checkDuplicate(propertyID, host, std::nullopt);

    AnalyticsConnection record;
    record.id = newConnectionID();
    record.propertyID = propertyID;
    record.domain = host;
    record.includeWWW = includeWWW;
    record.email = credential.clientEmail;

    QPointer<GoogleAnalytics> self(this);
    const AnalyticsAPI api = api_;
    const QString accessToken = co_await api.token(credential);
    // A report for yesterday proves the key can read the property before anything is stored, and
    // its errors propagate to the caller.
    co_await api.report(record, accessToken, AnalyticsDay::yesterday);

    const std::optional<QString> text = utf8Text(data);
    if (!text)
        throw AnalyticsError(QStringLiteral("Invalid JSON text."));
    token.check();
    if (!self)
        throw Cancelled();
    // Another connect may have stored this property and domain while this one
    // waited for Google.
    checkDuplicate(propertyID, host, std::nullopt);
    // No session is passed, so store caches no access for service-account connections.
    co_await store(record, *text, std::nullopt, false);
}

QCoro::Task<void> GoogleAnalytics::connectOAuth(QString property, QString domain, bool includeWWW,
                                                GoogleOAuthSession session, std::optional<QString> streamID,
                                                std::optional<QString> replacing, CancelToken token)
{
    const QString propertyID = AnalyticsConnection::checkedProperty(property);
    const QString host = AnalyticsConnection::checkedDomain(domain);
    checkWWW(includeWWW, host);
    checkDuplicate(propertyID, host, replacing);
    // A connection being removed can't be replaced; the check is repeated after the await below.
    if (replacing && leaving(*replacing))
        throw Cancelled();

    QPointer<GoogleAnalytics> self(this);
    const GoogleOAuthSession current = co_await currentSession(std::move(session));
    if (!self)
        throw Cancelled();
    const AnalyticsConnection record = oauthRecord(replacing, propertyID, host, includeWWW, current.credential.email,
                                                   streamID);
    const AnalyticsAPI api = api_;
    co_await api.report(record, current.accessToken, AnalyticsDay::yesterday);
    token.check();
    if (!self)
        throw Cancelled();
    // The list may have changed while Google answered: a connection to replace
    // that was removed stays removed, and another connect may have stored this
    // property and domain.
    if (replacing && leaving(*replacing))
        throw Cancelled();
    checkDuplicate(propertyID, host, replacing);
    // Passing the session seeds accessCache_ and clears the connection's old error in store.
    co_await store(record, credentialText(current.credential), current, replacing.has_value());
}

QCoro::Task<void> GoogleAnalytics::store(AnalyticsConnection connection, QString credential,
                                         std::optional<GoogleOAuthSession> session, bool replacing)
{
    const QString claim = claimKey(connection.propertyID, connection.domain);
    // The claim makes checkDuplicate reject a parallel connect for this property and domain while
    // the keyring write runs.
    saving_.insert(claim);
    QPointer<GoogleAnalytics> self(this);
    // keys is copied so that the cleanup removal below can still run after its await.
    const std::shared_ptr<Credentials> keys = keys_;
    try {
        co_await writeItem(connection.id, credential);
    } catch (...) {
        if (self)
            saving_.remove(claim);
        throw;
    }
    if (!self)
        throw Cancelled();
    saving_.remove(claim);
    auto existing = std::find_if(connections_.begin(), connections_.end(),
                                 [&](const AnalyticsConnection& c) { return c.id == connection.id; });
    // The replaced connection was removed during the write, so the item just written is removed
    // again. Failures of that removal are ignored, and the caller gets Cancelled.
    if (replacing && existing == connections_.end()) {
        // Disconnected while the keyring saved: its item goes again.
        try {
            co_await keys->remove(connection.id);
        } catch (const std::exception&) {
        }
        throw Cancelled();
    }
    credentialCache_.insert(connection.id, credential);
    if (session) {
        accessCache_.insert(connection.id, *session);
        errors_.remove(connection.id);
    }
    // A replacement overwrites the stored record in place; a new connection is appended.
    if (existing != connections_.end())
        *existing = connection;
    else
        connections_.push_back(connection);
    // The user has set up a connection again: the note about the lost list has served.
    errors_.remove(connectionsKey);
    persist();
    Q_EMIT changed();
}

QCoro::Task<void> GoogleAnalytics::writeItem(QString id, QString text)
{
    if (disconnecting_.contains(id))
        throw Cancelled();
    // Registering the write lets disconnect wait until it ends.
    const std::shared_ptr<PendingWork> writes = PendingWork::begin(writes_, id);
    QPointer<GoogleAnalytics> self(this);
    const std::shared_ptr<Credentials> keys = keys_;
    std::exception_ptr failure;
    try {
        co_await keys->save(std::move(text), id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry in writes_ is dropped only when this was its last write and the object still
    // exists.
    if (self)
        PendingWork::forgetWhenLast(writes_, id, writes);
    writes->end(); // may resume a disconnect that waits for this write
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> GoogleAnalytics::disconnect(QString id)
{
    QPointer<GoogleAnalytics> self(this);
    const std::shared_ptr<Credentials> keys = keys_;
    // From here on nothing writes the item: a refresh that ends meanwhile with a
    // rotated token, or a reconnect, would put it back after its removal.
    ++disconnecting_[id];
    const auto ended = [this, id] {
        if (--disconnecting_[id] == 0)
            disconnecting_.remove(id);
    };
    try {
        // A store need not finish requests in the order they came: the removal
        // has to be the item's last change.
        if (const std::shared_ptr<PendingWork> writes = writes_.value(id))
            co_await PendingWork::idle(writes);
        // Errors from the wait or the removal propagate after the counter is released, and the
        // connection stays in the list.
        co_await keys->remove(id);
    } catch (...) {
        if (self)
            ended();
        throw;
    }
    if (!self)
        co_return;
    ended();
    // Taking the flight out makes the next oauthAccess start a fresh refresh instead of joining
    // this one.
    const std::shared_ptr<RefreshFlight> refresh = refreshTasks_.take(id);
    credentialCache_.remove(id);
    accessCache_.remove(id);
    std::erase_if(connections_, [&](const AnalyticsConnection& c) { return c.id == id; });
    errors_.remove(id);
    persist();
    Q_EMIT changed();
    // Whoever waits for its refresh stops waiting; the refresh itself writes nothing back.
    if (refresh)
        refresh->finish(std::nullopt, std::make_exception_ptr(Cancelled()));
}
