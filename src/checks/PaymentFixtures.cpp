/*
 * Serves canned HTTP answers inside the process. FixtureTransport is a network access manager that
 * turns each request into a FixtureReply. The reply's content comes from FixtureRouter, which keys
 * routes by host, path and paging parameters and logs every request with its method and
 * Stripe-Version header. That log lets the check ask afterwards whether all traffic was GET and
 * whether Stripe requests carried the pinned version. Replies hand their answer over from the
 * event loop, or hang until aborted when answering is off. The PaymentFixtures helpers build Dodo
 * payment and Stripe charge JSON.
 */
#include "PaymentFixtures.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>
#include <cstring>

namespace {

// Gives the verb the router logs. Custom verbs come from the request attribute, and any other
// operation yields an empty string, which readOnly counts as not GET.
QString methodText(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return QStringLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QStringLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QStringLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QStringLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QStringLiteral("DELETE");
    case QNetworkAccessManager::CustomOperation:
        return QString::fromLatin1(request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
    default:
        return QString();
    }
}

// A reply that already holds its answer and hands it over from the event loop,
// the way a network reply would.
class FixtureReply final : public QNetworkReply {
public:
    // Without `answers` the reply waits until it is aborted.
    FixtureReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                 const FixtureResponse& response, bool answers, QObject* parent)
        : QNetworkReply(parent)
        , body_(response.data)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.status);
        for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
            setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        // Content length comes from the body, so a reader sees the full size before reading
        // anything.
        setHeader(QNetworkRequest::ContentLengthHeader, body_.size());
        // Opening unbuffered sends each read straight to readData, where offset_ tracks progress
        // through body_.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (!answers)
            return;
        // The queued call may run after the reply is deleted; the QPointer turns that case into a
        // no-op.
        QPointer<FixtureReply> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->answer();
            },
            Qt::QueuedConnection);
    }

    // A finished reply is left alone, so aborting it after it answered, or aborting twice, emits
    // finished only once. Clearing the body leaves nothing to read.
    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("cancelled"));
        body_.clear();
        finish();
    }

    // Reports the unread rest of the body plus what QIODevice holds, e.g. a 10-byte body after 4
    // bytes were read reports 6.
    qint64 bytesAvailable() const override { return body_.size() - offset_ + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // With nothing left, this returns -1 only once finished and 0 before, so a reply that
        // never answers looks like data still pending.
        const qint64 count = std::min<qint64>(maxSize, body_.size() - offset_);
        if (count <= 0)
            return isFinished() ? -1 : 0;
        std::memcpy(data, body_.constData() + offset_, size_t(count));
        offset_ += count;
        return count;
    }

private:
    void answer()
    {
        if (isFinished())
            return;
        // Metadata is announced before readyRead, so status and headers are readable when the data
        // arrives. An empty body skips readyRead and goes straight to finished.
        Q_EMIT metaDataChanged();
        if (!body_.isEmpty())
            Q_EMIT readyRead();
        finish();
    }

    void finish()
    {
        setFinished(true);
        Q_EMIT finished();
    }

    QByteArray body_;
    qint64 offset_ = 0;
};

} // namespace

// Other query items are ignored. For example, api.stripe.com/v1/charges?starting_after=ch_2 keys
// as "api.stripe.com/v1/charges:after=ch_2". An absent page_number and page_number=0 give the same
// key, so a first page routes alike either way.
QString FixtureRouter::routingKey(const QUrl& url)
{
    QString key = url.host() + url.path(QUrl::FullyDecoded);
    const QUrlQuery query(url);
    const QString cursor = query.queryItemValue(QStringLiteral("starting_after"), QUrl::FullyDecoded);
    if (!cursor.isEmpty())
        key += QStringLiteral(":after=") + cursor;
    const QString page = query.queryItemValue(QStringLiteral("page_number"), QUrl::FullyDecoded);
    if (!page.isEmpty() && page != u"0")
        key += QStringLiteral(":page=") + page;
    return key;
}

QString FixtureRouter::prefix(const QString& base)
{
    const QUrl url(base);
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return url.host() + path;
}

FixtureResponse FixtureRouter::response(const QUrl& url, const QString& method,
                                        const std::optional<QString>& stripeVersion)
{
    const QString key = routingKey(url);
    // The request is logged before lookup, so unrouted requests also count for readOnly and the
    // version check. These get a 404 with body "{}".
    requests_.push_back(Request { key, method, stripeVersion });
    const auto found = routes_.constFind(key);
    if (found != routes_.cend())
        return *found;
    return FixtureResponse { 404, QByteArrayLiteral("{}"), {} };
}

bool FixtureRouter::readOnly() const
{
    // With no logged requests this is true.
    return std::all_of(requests_.begin(), requests_.end(),
                       [](const Request& request) { return request.method == u"GET"; });
}

bool FixtureRouter::stripeVersionPinned(const QString& stripePrefix) const
{
    // The version the check holds the Stripe source to, written out here rather
    // than taken from the source.
    const QString pinned = QStringLiteral("2024-06-20");
    // Requests outside the prefix are skipped. A Stripe request without the header holds no value
    // and so fails the comparison.
    return std::all_of(requests_.begin(), requests_.end(), [&](const Request& request) {
        return !request.key.startsWith(stripePrefix) || request.stripeVersion == pinned;
    });
}

FixtureTransport::FixtureTransport(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

void FixtureTransport::cancelAll()
{
    // Only direct children are aborted; createRequest parents each reply to this transport.
    for (QNetworkReply* reply : findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        reply->abort();
}

QNetworkReply* FixtureTransport::createRequest(Operation operation, const QNetworkRequest& request,
                                               QIODevice* outgoingData)
{
    // The outgoing body is drained here, but answer does not use it.
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    const FixtureResponse response = answer(request, methodText(operation, request), body);
    return new FixtureReply(operation, request, response, answering_, this);
}

FixtureResponse FixtureTransport::answer(const QNetworkRequest& request, const QString& method, const QByteArray&)
{
    std::optional<QString> stripeVersion;
    // An absent header stays empty, which differs from a header that is sent with any value.
    if (request.hasRawHeader("Stripe-Version"))
        stripeVersion = QString::fromUtf8(request.rawHeader("Stripe-Version"));
    return router_.response(request.url(), method, stripeVersion);
}

namespace PaymentFixtures {

JsonValue object(std::vector<JsonValue::Member> members)
{
    // Sorting by key puts members in one fixed order, whatever order the caller lists them in.
    std::sort(members.begin(), members.end(),
              [](const JsonValue::Member& a, const JsonValue::Member& b) { return a.first < b.first; });
    return JsonValue(JsonValue::Object(std::move(members)));
}

QString isoText(const QDateTime& moment)
{
    // Converts to UTC at whole seconds; milliseconds are dropped.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

JsonValue unixSeconds(const QDateTime& moment)
{
    // Milliseconds are divided by 1000 so a fraction survives, e.g. 1500 ms gives 1.5.
    return JsonValue(double(moment.toMSecsSinceEpoch()) / 1000.0);
}

JsonValue dodoPayment(const QString& id, const QDateTime& created)
{
    // Every payment has the same amounts: total_amount 1350, of which tax is 150.
    return object({
        { QStringLiteral("payment_id"), id },
        { QStringLiteral("created_at"), isoText(created) },
        { QStringLiteral("currency"), "USD" },
        { QStringLiteral("total_amount"), 1350 },
        { QStringLiteral("tax"), 150 },
        { QStringLiteral("brand_id"), "brand_A" },
        { QStringLiteral("customer"), object({ { QStringLiteral("email"), "buyer@example.com" } }) },
        { QStringLiteral("billing"), object({ { QStringLiteral("country"), "SK" } }) },
        { QStringLiteral("status"), "succeeded" },
    });
}

JsonValue charge(const QString& id, const QString& currency, std::int64_t amount, const std::optional<QString>& invoice,
                 const QDateTime& created)
{
    std::vector<JsonValue::Member> members {
        { QStringLiteral("id"), id },
        { QStringLiteral("created"), unixSeconds(created) },
        { QStringLiteral("currency"), currency },
        { QStringLiteral("amount"), amount },
        { QStringLiteral("amount_captured"), amount },
        { QStringLiteral("status"), "succeeded" },
        { QStringLiteral("paid"), true },
        { QStringLiteral("captured"), true },
        { QStringLiteral("livemode"), false },
        { QStringLiteral("billing_details"),
          object({ { QStringLiteral("email"), "customer@example.org" },
                   { QStringLiteral("address"), object({ { QStringLiteral("country"), "SK" } }) } }) },
        { QStringLiteral("description"), "Fixture plan" },
    };
    // The invoice member is added only when one is given. Because object sorts afterwards, its
    // position follows its key.
    if (invoice)
        members.emplace_back(QStringLiteral("invoice"), *invoice);
    return object(std::move(members));
}

} // namespace PaymentFixtures
