#include "GoogleAnalytics.h"

#include "analytics/AnalyticsCredential.h"
#include "core/Defaults.h"
#include "ledger/SalesSummary.h"
#include "payments/PaymentCredentials.h"

#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

namespace {

QString claimKey(const QString& propertyID, const QString& domain)
{
    return propertyID + QLatin1Char('\n') + domain;
}

} // namespace

GoogleAnalytics::GoogleAnalytics(Defaults& defaults, std::shared_ptr<PaymentCredentials> keys, AnalyticsAPI api,
    QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , keys_(std::move(keys))
    , api_(std::move(api))
{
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
    defaults_.setData(connectionsKey, AnalyticsConnection::encodeList(connections_));
    defaults_.sync();
}

// MARK: Printing

QCoro::Task<void> GoogleAnalytics::printDaily(QString id, AnalyticsDay day)
{
    if (busy_.contains(id))
        co_return;
    const AnalyticsConnection* found = connection(id);
    if (!found)
        co_return;
    const AnalyticsConnection copy = *found;
    busy_.insert(id);
    errors_.remove(id);
    Q_EMIT changed();

    QPointer<GoogleAnalytics> self(this);
    std::optional<AnalyticsDailyReport> report;
    std::optional<QString> failure;
    try {
        std::optional<QString> credential = credentialCache_.value(id);
        if (!credentialCache_.contains(id)) {
            const std::shared_ptr<PaymentCredentials> keys = keys_; // outlives the client if it goes
            credential = co_await keys->read(id);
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
    const AnalyticsAPI api = api_;
    if (connection.authMethod == QLatin1String("oauth")) {
        // Google sign-in arrives with the sign-in client; until then an
        // OAuth connection cannot get a token.
        throw AnalyticsError(QStringLiteral("Google sign-in configuration changed. Reconnect this account."));
    }
    const AnalyticsCredential key = AnalyticsCredential::parse(credential.toUtf8());
    const QString token = co_await api.token(key);
    co_return co_await api.report(connection, token, day);
}

// MARK: Connecting

void GoogleAnalytics::checkDuplicate(const QString& propertyID, const QString& domain,
    const std::optional<QString>& replacing) const
{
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
    const QString propertyID = AnalyticsAPI::property(property);
    const QString host = AnalyticsAPI::domain(domain);
    const AnalyticsCredential credential = AnalyticsCredential::parse(data);
    if (includeWWW && host.startsWith(QLatin1String("www.")))
        throw AnalyticsError(
            QStringLiteral("Use the root domain when including www, for example example.com."));
    checkDuplicate(propertyID, host, std::nullopt);

    AnalyticsConnection record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    record.propertyID = propertyID;
    record.domain = host;
    record.includeWWW = includeWWW;
    record.email = credential.clientEmail;

    QPointer<GoogleAnalytics> self(this);
    const AnalyticsAPI api = api_;
    const QString accessToken = co_await api.token(credential);
    co_await api.report(record, accessToken, AnalyticsDay::yesterday);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (utf8.hasError())
        throw AnalyticsError(QStringLiteral("Invalid JSON text."));
    token.check();
    if (!self)
        throw PaymentCancelled();
    // Another connect may have stored this property and domain while this one
    // waited for Google.
    checkDuplicate(propertyID, host, std::nullopt);
    co_await store(record, text);
}

QCoro::Task<void> GoogleAnalytics::store(AnalyticsConnection connection, QString credential)
{
    const QString claim = claimKey(connection.propertyID, connection.domain);
    saving_.insert(claim);
    QPointer<GoogleAnalytics> self(this);
    const std::shared_ptr<PaymentCredentials> keys = keys_;
    try {
        co_await keys->save(credential, connection.id);
    } catch (...) {
        if (self)
            saving_.remove(claim);
        throw;
    }
    if (!self)
        throw PaymentCancelled();
    saving_.remove(claim);
    credentialCache_.insert(connection.id, credential);
    auto existing = std::find_if(connections_.begin(), connections_.end(),
        [&](const AnalyticsConnection& c) { return c.id == connection.id; });
    if (existing != connections_.end())
        *existing = connection;
    else
        connections_.push_back(connection);
    // The user has set up a connection again: the note about the lost list has served.
    errors_.remove(connectionsKey);
    persist();
    Q_EMIT changed();
}

QCoro::Task<void> GoogleAnalytics::disconnect(QString id)
{
    QPointer<GoogleAnalytics> self(this);
    const std::shared_ptr<PaymentCredentials> keys = keys_;
    co_await keys->remove(id);
    if (!self)
        co_return;
    credentialCache_.remove(id);
    std::erase_if(connections_, [&](const AnalyticsConnection& c) { return c.id == id; });
    errors_.remove(id);
    persist();
    Q_EMIT changed();
}
