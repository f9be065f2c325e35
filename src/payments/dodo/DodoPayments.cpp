/*
 * Syncs connected Dodo Payments accounts into the ledger. connect trims its input and rejects a
 * key already used for the same environment with an overlapping brand. It then proves the key with
 * one-record probes of the three lists, and only after that stores it. fetch lists succeeded
 * payments and refunds from thirty days before the last sync, along with active subscriptions. It
 * imports unrecorded payments oldest first through importPayment, reports refunds once their sale
 * is recorded, and finally hands over the subscription collection. A QPointer to the source is
 * checked after awaits, and the connection is looked up again before each callback, so a source or
 * connection removed mid-sync hands over nothing more.
 */
#include "payments/dodo/DodoPayments.h"

#include "ledger/CurrencyAmount.h"
#include "ledger/SummaryFigures.h"

#include <algorithm>

namespace {

// 30 × 86,400 s. Re-listing this overlap lets records created shortly before the last sync, but
// missed by it, still be picked up; already imported ones are skipped by key.
constexpr qint64 windowSeconds = 2'592'000; // 30 days listed again before each checkpoint

const QString succeeded = QStringLiteral("succeeded");
const QString paymentsPath = QStringLiteral("payments");
const QString refundsPath = QStringLiteral("refunds");
const QString subscriptionsPath = QStringLiteral("subscriptions");

QString invalidRefund()
{
    return QStringLiteral("Refund amount, date or currency is invalid.");
}

// The lower bound of a list as Dodo reads it: UTC, whole seconds, "Z".
QString isoText(const QDateTime& moment)
{
    // Milliseconds are dropped by the format, so a moment of 12:00:00.750 lists from 12:00:00,
    // which only widens the window.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

HTTPQuery windowQuery(const QDateTime& since)
{
    // Used for both payments and refunds, so both lists are filtered to "succeeded" by the server;
    // refunds are checked again client-side.
    return { { QStringLiteral("created_at_gte"), isoText(since) }, { QStringLiteral("status"), succeeded } };
}

HTTPQuery activeQuery()
{
    return { { QStringLiteral("status"), QStringLiteral("active") } };
}

template <typename Record>
void sortByCreation(std::vector<Record>& records)
{
    // stable_sort keeps the API's order for records whose createdAt texts compare equal.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return SummaryFigures::codePointLess(a.createdAt, b.createdAt);
    });
}

} // namespace

DodoPayments::DodoPayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials,
                           QObject* parent)
    : PaymentSourceFrame(defaults, http, std::move(credentials), parent)
{
}

// Walks code points rather than UTF-16 units, so a character outside the BMP is tested and encoded
// as one unit instead of two lone surrogates.
QString DodoPayments::encodedID(const QString& id)
{
    QString encoded;
    encoded.reserve(id.size());
    for (const char32_t codePoint : id.toUcs4()) {
        // Letters, marks and digits of any script pass through. Punctuation, symbols, spaces and
        // separators fall to the default branch, e.g. "_" becomes "%5F" and " " becomes "%20".
        switch (QChar::category(codePoint)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            encoded += QString::fromUcs4(&codePoint, 1);
            break;
        default:
            // Each UTF-8 byte becomes "%" plus two upper-case hex digits. The quint8 cast keeps
            // bytes at or above 0x80 from being formatted as negative numbers.
            for (const char byte : QString::fromUcs4(&codePoint, 1).toUtf8())
                encoded += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return encoded;
}

HTTPQuery DodoPayments::withBrand(const QString& path, const DodoConnection& connection, HTTPQuery query)
{
    // Refunds never get brand_id here; fetch filters them by brandId after listing instead.
    if (!connection.brandID.isEmpty() && (path == paymentsPath || path == subscriptionsPath))
        query.append({ QStringLiteral("brand_id"), connection.brandID });
    return query;
}

QCoro::Task<> DodoPayments::connect(QString name, QString key, bool testMode, QString brandID,
                                    std::optional<QString> replacing, CancelToken token)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedKey = key.trimmed();
    const QString trimmedBrand = brandID.trimmed();
    // The brand may be empty, meaning every brand of the account.
    if (trimmedName.isEmpty() || trimmedKey.isEmpty())
        throw DodoError(QStringLiteral("Enter a service name and API key."));

    // Lets code after each co_await see whether the source was destroyed while suspended.
    QPointer<PaymentSource> self(this);
    if (!replacing) {
        // The same key may serve one environment twice only for two named brands.
        const QList<DodoConnection> existing = connections_; // keyring reads wait; the list may change
        for (const DodoConnection& other : existing) {
            if (other.testMode != testMode)
                continue;
            // Only connections of the same environment are compared, and only their stored key
            // decides a match.
            const std::optional<QString> otherKey = co_await sessionKey(other.id);
            if (!self)
                throw Cancelled();
            if (!otherKey || *otherKey != trimmedKey)
                continue;
            // Two different named brands may share a key. An empty brand on either side overlaps
            // everything: existing "b1" with new "b2" passes, while existing "" with new "b1" is
            // rejected.
            if (!other.brandID.isEmpty() && !trimmedBrand.isEmpty() && other.brandID != trimmedBrand)
                continue;
            throw DodoError(QStringLiteral(
                "This account or brand is already connected. Use a different brand ID to add another service."));
        }
    }

    DodoConnection connection = DodoConnection::make(trimmedName, testMode, trimmedBrand);
    connection.connectedAt = Clock::now();
    // Replacing keeps the found record's id and other stored state and changes only the name (and
    // the key via store). If the id is not found, the freshly made record with a new id is used.
    if (replacing) {
        if (const DodoConnection* found = this->connection(*replacing)) {
            if (found->testMode != testMode || found->brandID != trimmedBrand)
                throw DodoError(QStringLiteral("Use Add service for a different environment or brand."));
            const QDateTime connectedAt = *connection.connectedAt;
            connection = *found;
            connection.name = trimmedName;
            // A replaced record that never had connectedAt gets the moment taken above.
            if (!connection.connectedAt)
                connection.connectedAt = connectedAt;
        }
    }

    // Every list the sync reads, one record each; the replies are not used.
    const HTTPQuery one { { QStringLiteral("page_size"), QStringLiteral("1") } };
    // Payments and subscriptions probes carry brand_id when one is set, so an unknown or foreign
    // brand can fail here. Any thrown error stops connect before store runs.
    co_await request<DodoPaged<DodoPayment>>(paymentsPath, connection, trimmedKey, one, token);
    co_await request<DodoPaged<DodoRefund>>(refundsPath, connection, trimmedKey, one, token);
    co_await request<DodoPaged<DodoSubscription>>(subscriptionsPath, connection, trimmedKey, one, token);
    resume(self, token);

    // Reached only when every probe returned, so a rejected key or brand stores nothing.
    co_await store(std::move(connection), trimmedKey, token);
}

QCoro::Task<DodoPayment> DodoPayments::importPayment(QString paymentID, DodoConnection connection, QString key,
                                                     bool notify, CancelToken token)
{
    // The network layer decodes "%2E" again, so "." and ".." would climb out of
    // the path, and an empty id would name the list: no request can fetch them.
    if (paymentID.isEmpty() || paymentID == u"." || paymentID == u"..")
        throw PaymentAPI::unexpectedResponse(providerName_);
    QPointer<PaymentSource> self(this);
    // The id is encoded as a single segment so characters like "/" or "?" cannot change the path
    // or start a query.
    const QString path = paymentsPath + QLatin1Char('/') + encodedID(paymentID);
    DodoPayment payment = co_await request<DodoPayment>(path, connection, key, {}, token);
    const QString importKey = saleKey(connection.testMode, paymentID);

    // status is optional; a missing status is not "succeeded" and is rejected, as is a zero or
    // negative total.
    if (payment.status != succeeded || payment.totalAmount < 1)
        throw DodoError(QStringLiteral("The original payment is not a successful sale."));
    // A payment with no brandId is accepted even on a brand-limited connection.
    if (!connection.brandID.isEmpty() && payment.brandId && *payment.brandId != connection.brandID)
        throw DodoError(QStringLiteral("The payment belongs to a different brand."));
    // Already recorded: returns the fetched payment without the line-items request, which the
    // refund path relies on for the total and currency.
    if (hasImported && hasImported(importKey))
        co_return std::move(payment);

    const QString linesPath = path + QStringLiteral("/line-items");
    const DodoLines lines = co_await request<DodoLines>(linesPath, connection, key, {}, token);
    const std::optional<QDateTime> date = payment.date();
    // Line items in another currency than the payment would mix amounts, so the whole import fails
    // and is retried on a later sync.
    if (!date || lines.currency != payment.currency)
        throw DodoError(QStringLiteral("Payment date or currency is invalid. Sync will retry."));

    // The payment's own tax wins. Otherwise the item taxes are summed, e.g. 50 + 30 gives 80. With
    // no items the tax stays unknown and paidTax is left unset.
    std::optional<std::int64_t> taxMinor = payment.tax;
    if (!taxMinor && !lines.items.empty()) {
        std::int64_t sum = 0;
        for (const DodoLines::Item& item : lines.items) {
            // GCC/Clang builtin: returns true when the sum would overflow int64, rejecting the
            // payment instead of wrapping.
            if (__builtin_add_overflow(sum, item.tax, &sum))
                throw DodoError(QStringLiteral("Payment tax is invalid. Sync will retry."));
        }
        taxMinor = sum;
    }

    const QString& currency = payment.currency;
    Order order;
    order.project = connection.name;
    order.customer = payment.customer.email;
    // Without billing details the country is left empty.
    order.countryCode = payment.billing ? payment.billing->country : QString();
    order.number = paymentID;
    order.vatRate = Decimal(0);
    order.date = *date;
    order.provider = providerLabel(connection.testMode);
    order.paidTotal = CurrencyAmount::major(payment.totalAmount, currency);
    if (taxMinor)
        order.paidTax = CurrencyAmount::major(*taxMinor, currency);
    for (const DodoLines::Item& item : lines.items) {
        // The name falls back to the description, then to "Payment".
        const QString itemName = item.name.value_or(item.description.value_or(QStringLiteral("Payment")));
        order.items.push_back(Order::Item { itemName, 1, CurrencyAmount::major(item.amount, currency) });
    }
    // Without line items one item carries the pre-tax total: a total of 1200 with tax 200 gives
    // one "Payment" item of 1000, or of 1200 when tax is unknown.
    if (order.items.empty())
        order.items.push_back(
            Order::Item { QStringLiteral("Payment"), 1, *order.paidTotal - order.paidTax.value_or(Decimal(0)) });
    order.motivation = BuilderMessages::random();
    order.currency = currency;
    order.taxEstimated = false;
    order.batchCount = 1;
    order.serviceID = connection.id;
    order.customerIdentifier = payment.customer.customerId;
    order.isRefund = false;

    // Disconnected while the requests were in flight: hand nothing over.
    if (!self || !this->connection(connection.id))
        throw Cancelled();
    if (receive)
        receive(order, importKey, notify);
    co_return std::move(payment);
}

QCoro::Task<std::optional<QDateTime>> DodoPayments::fetch(DodoConnection copy, QString key, QDateTime now,
                                                          CancelToken token)
{
    QPointer<PaymentSource> self(this);
    // The window starts 2,592,000 s before lastSync. On the first sync there is no lastSync, so it
    // starts 30 days before now.
    const QDateTime since = copy.lastSync.value_or(now).addSecs(-windowSeconds);
    const HTTPQuery window = windowQuery(since);

    // All three lists are read in full before any import. A failure of any page, including the
    // page limit, aborts the pass before anything is handed over.
    std::vector<DodoPayment> payments = co_await pages<DodoPayment>(paymentsPath, copy, key, window, token);
    std::vector<DodoRefund> refunds = co_await pages<DodoRefund>(refundsPath, copy, key, window, token);
    const std::vector<DodoSubscription> subscriptions = co_await pages<DodoSubscription>(subscriptionsPath, copy, key,
                                                                                         activeQuery(), token);

    // Oldest first, so orders reach the ledger in creation order.
    sortByCreation(payments);
    for (const DodoPayment& payment : payments) {
        // Skips recorded sales before any network request is made.
        if (hasImported && hasImported(saleKey(copy.testMode, payment.paymentId)))
            continue;
        if (payment.totalAmount == 0)
            continue;
        const std::optional<QDateTime> date = payment.date();
        // An unparseable date notifies only when a previous sync exists, so the first sync's
        // backlog stays quiet.
        const bool notify = date ? notifies(copy, *date) : copy.lastSync.has_value();
        // A failing import throws out of the whole pass, so later payments wait for the next sync.
        co_await importPayment(payment.paymentId, copy, key, notify, token);
        resume(self, token);
    }

    sortByCreation(refunds);
    for (const DodoRefund& refund : refunds) {
        // brandId here is a plain string, so on a brand-limited connection a refund with an empty
        // brandId is skipped.
        if (refund.status != succeeded || (!copy.brandID.isEmpty() && refund.brandId != copy.brandID))
            continue;
        const QString refundImportKey = refundKey(copy.testMode, refund.refundId);
        if (hasRefund && hasRefund(refundImportKey))
            continue;
        // The refunded sale may predate the window: record it first, without a receipt.
        const DodoPayment payment = co_await importPayment(refund.paymentId, copy, key, false, token);
        resume(self, token);

        const std::optional<QDateTime> date = internetDate(refund.createdAt);
        if (!date)
            throw DodoError(invalidRefund());
        // A partial refund must state its amount. A full refund without one takes the payment's
        // total.
        if (!refund.amount && refund.isPartial)
            throw DodoError(invalidRefund());
        const std::int64_t amount = refund.amount.value_or(payment.totalAmount);
        // A refund of nothing or less would add to the revenue it takes back.
        if (amount < 1)
            throw DodoError(invalidRefund());
        // A refund with no currency is taken to be in the payment's currency.
        if (refund.currency.value_or(payment.currency) != payment.currency)
            throw DodoError(invalidRefund());

        // The QPointer check already ran in resume above; this checks that the connection still
        // exists.
        if (!connection(copy.id))
            throw Cancelled();
        if (receiveRefund)
            receiveRefund(refundImportKey, saleKey(copy.testMode, refund.paymentId), *date,
                          CurrencyAmount::major(amount, payment.currency), payment.currency, notifies(copy, *date),
                          std::nullopt);
    }

    // Subscriptions are handed over only after every payment and refund succeeded.
    if (!self || !connection(copy.id))
        throw Cancelled();
    if (receiveSubscriptions) {
        SubscriptionCollection collection;
        collection.serviceID = copy.id;
        collection.service = copy.name;
        collection.provider = providerLabel(copy.testMode);
        collection.updatedAt = now;
        for (const DodoSubscription& subscription : subscriptions) {
            // The server list was already filtered to "active"; this re-checks each record's
            // status.
            if (subscription.status == QLatin1String("active"))
                collection.subscriptions.push_back(subscription.recurring(now));
        }
        receiveSubscriptions(collection);
    }

    // The newest parseable date among all listed payments, including skipped and already recorded
    // ones. With none, the previous lastSale is returned unchanged.
    std::optional<QDateTime> newest;
    for (const DodoPayment& payment : payments) {
        const std::optional<QDateTime> date = payment.date();
        if (date && (!newest || *date > *newest))
            newest = date;
    }
    co_return newest ? newest : copy.lastSale;
}
