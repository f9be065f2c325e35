/*
 * Implements the Stripe source. connect checks a restricted key against every endpoint the sync
 * reads before storing the connection. fetch runs one sync pass: it lists charges, refunds and
 * active subscriptions in a window that starts 30 days before the last sync, imports charges
 * oldest first, then refunds, then hands over the subscriptions' monthly revenue. Each charge
 * passes through newSaleKey, which skips unsettled or already imported ones; importCharge looks up
 * the tax, and recordCharge builds the Order and hands it over. After the awaits, the code checks
 * that the source and the connection still exist.
 */
#include "payments/stripe/StripePayments.h"

#include "payments/stripe/StripeAmount.h"

#include <algorithm>
#include <numeric>

namespace {

// Each pass starts this far before the previous lastSync, or before now on the first pass, so
// records created just before a checkpoint are listed again; the import keys stop a repeat from
// being recorded twice.
constexpr qint64 windowSeconds = 2'592'000; // 30 days listed again before each checkpoint

const QString succeeded = QStringLiteral("succeeded");

HTTPQuery windowQuery(const QDateTime& since)
{
    // The created[gte] filter takes Unix seconds, so only records created at or after since are
    // listed.
    return { { QStringLiteral("created[gte]"), QString::number(since.toSecsSinceEpoch()) } };
}

HTTPQuery expandedDiscounts(HTTPQuery query)
{
    // Makes Stripe return each listed record's discount objects inline instead of as ids, because
    // recurring needs their coupon fields.
    query.append({ QStringLiteral("expand[]"), QStringLiteral("data.discounts") });
    return query;
}

} // namespace

StripePayments::StripePayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials,
                               QObject* parent)
    : PaymentSourceFrame(defaults, http, std::move(credentials), parent)
{
}

HTTPHeaders StripePayments::versionHeader()
{
    return { { QByteArrayLiteral("Stripe-Version"), QByteArray(apiVersion) } };
}

QString StripePayments::validationMessage()
{
    return QStringLiteral("Enter a service name and a restricted Stripe key (%1 or %2) with read permissions.")
        .arg(QLatin1String(liveKeyPrefix), QLatin1String(testKeyPrefix));
}

QCoro::Task<> StripePayments::connect(QString name, QString key, std::optional<QString> replacing, CancelToken token)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedKey = key.trimmed();
    const QString testPrefix = QString::fromLatin1(testKeyPrefix);
    // Checked before any request: the name must not be empty and the key must carry one of the two
    // restricted prefixes, and that prefix alone decides testMode.
    if (trimmedName.isEmpty()
        || !(trimmedKey.startsWith(QLatin1String(liveKeyPrefix)) || trimmedKey.startsWith(testPrefix)))
        throw DodoError(validationMessage());
    const bool testMode = trimmedKey.startsWith(testPrefix);

    QPointer<PaymentSource> self(this);
    const StripeAccount account = co_await request<StripeAccount>(QStringLiteral("account"), trimmedKey, {}, token);

    // Rejects a second connection to the same account in the same mode; the connection being
    // replaced is skipped, so giving it a new key is allowed.
    for (const StripeConnection& existing : connections_) {
        if ((replacing && existing.id == *replacing) || existing.accountID != account.id
            || existing.testMode != testMode)
            continue;
        throw DodoError(QStringLiteral("This Stripe account and environment are already connected."));
    }

    // Prove every read the sync and the charge import make, one page of one record each.
    const HTTPQuery one { { QStringLiteral("limit"), QStringLiteral("1") } };
    // Each endpoint is requested once with limit 1, so a key that lacks a read permission fails
    // here, before anything is stored.
    co_await request<StripePage<StripeCharge>>(QStringLiteral("charges"), trimmedKey, one, token);
    co_await request<StripePage<StripeRefund>>(QStringLiteral("refunds"), trimmedKey, one, token);
    HTTPQuery subscriptions = expandedDiscounts(one);
    subscriptions.append({ QStringLiteral("expand[]"), QStringLiteral("data.items.data.discounts") });
    co_await request<StripePage<StripeSubscription>>(QStringLiteral("subscriptions"), trimmedKey, subscriptions, token);
    co_await request<StripePage<StripeInvoice>>(QStringLiteral("invoices"), trimmedKey, one, token);
    co_await request<StripePage<StripeCheckout>>(QStringLiteral("checkout/sessions"), trimmedKey, one, token);
    resume(self, token);

    StripeConnection connection = StripeConnection::make(trimmedName, testMode, account.id);
    connection.connectedAt = Clock::now();
    // When replacing, the stored record keeps its id and history, only its name changes, and its
    // connectedAt is kept unless it had none; an id that no longer exists falls through and the
    // new record is stored instead.
    if (replacing) {
        if (const StripeConnection* found = this->connection(*replacing)) {
            if (found->accountID != account.id || found->testMode != testMode)
                throw DodoError(QStringLiteral("Use Add service for a different account or environment."));
            const QDateTime connectedAt = connection.connectedAt.value();
            connection = *found;
            connection.name = trimmedName;
            if (!connection.connectedAt)
                connection.connectedAt = connectedAt;
        }
    }
    co_await store(std::move(connection), trimmedKey, token);
}

std::optional<QString> StripePayments::newSaleKey(const StripeCharge& charge, const StripeConnection& connection) const
{
    // An amount below 1 means nothing was paid, so the charge is skipped like an unsettled one,
    // before the environment check.
    if (!charge.isSettled() || charge.chargeAmount() < 1)
        return std::nullopt;
    // livemode must be the opposite of testMode; if it is not, the key and the data disagree and
    // the whole sync stops.
    if (charge.livemode == connection.testMode)
        throw DodoError(QStringLiteral("Stripe returned a payment from the wrong environment."));
    QString importKey = saleKey(connection.testMode, charge.id);
    if (hasImported && hasImported(importKey))
        return std::nullopt;
    return importKey;
}

void StripePayments::recordCharge(const StripeCharge& charge, const StripeConnection& connection,
                                  const QString& importKey, bool notify, const std::optional<Decimal>& paidTax,
                                  bool taxEstimated)
{
    const QString currency = upperCurrency(charge.currency);
    const Decimal paidTotal = stripeAmount(charge.chargeAmount(), currency);
    Order order;
    order.project = connection.name;
    // The customer falls back from the billing email to the receipt email, and then to a fixed
    // label.
    if (charge.billingDetails && charge.billingDetails->email)
        order.customer = *charge.billingDetails->email;
    else if (charge.receiptEmail)
        order.customer = *charge.receiptEmail;
    else
        order.customer = QStringLiteral("Unknown customer");
    if (charge.billingDetails && charge.billingDetails->address && charge.billingDetails->address->country)
        order.countryCode = *charge.billingDetails->address->country;
    order.number = charge.id;
    order.vatRate = Decimal(0);
    order.date = stripeDate(charge.created);
    order.provider = providerLabel(connection.testMode);
    // The single line item carries the net amount: a total of 120.00 with tax of 20.00 gives a
    // line of 100.00, and with no known tax the line is the whole total.
    order.items.push_back(Order::Item { charge.description.value_or(QStringLiteral("Payment")), 1,
                                        paidTotal - paidTax.value_or(Decimal(0)) });
    order.motivation = BuilderMessages::random();
    order.currency = currency;
    order.paidTotal = paidTotal;
    order.paidTax = paidTax;
    order.taxEstimated = taxEstimated;
    order.batchCount = 1;
    order.serviceID = connection.id;
    if (charge.customer)
        order.customerIdentifier = charge.customer->id;
    order.isRefund = false;

    // Disconnected while the sync waited: stop without handing anything over.
    if (!this->connection(connection.id))
        throw Cancelled();
    if (receive)
        receive(order, importKey, notify);
}

QCoro::Task<> StripePayments::importCharge(StripeCharge charge, StripeConnection connection, QString key, bool notify,
                                           CancelToken token)
{
    const std::optional<QString> importKey = newSaleKey(charge, connection);
    if (!importKey)
        co_return;

    QPointer<PaymentSource> self(this);
    const std::int64_t amount = charge.chargeAmount();
    const QString currency = charge.currency.toUpper();
    std::optional<Decimal> paidTax;
    bool taxEstimated = false;

    // Tax comes from the invoice when there is one, otherwise from the checkout session of the
    // payment intent; a charge with neither has no tax.
    if (charge.invoice) {
        const StripeInvoice invoice = co_await request<StripeInvoice>(
            QStringLiteral("invoices/") + ServiceURLs::pathSegment(charge.invoice->id), key, {}, token);
        if (invoice.currency.toUpper() != currency)
            throw DodoError(QStringLiteral("Stripe invoice currency does not match payment."));
        // Without a tax field, the tax is the invoice total minus the total excluding tax.
        std::optional<std::int64_t> invoiceTax = invoice.tax;
        if (!invoiceTax && invoice.totalExcludingTax)
            invoiceTax = invoice.total - *invoice.totalExcludingTax;
        // Example: an invoice total of 12000 EUR with tax 2000 and a charge of 6000 gives 20.00 ×
        // 6000 / 12000 = 10.00 of tax, marked estimated because the charge is not the whole
        // invoice; a total below 1 skips this, which also avoids dividing by zero.
        if (invoiceTax && invoice.total >= 1) {
            // A charge that pays part of the invoice carries its share of the tax.
            paidTax = stripeAmount(*invoiceTax, currency) * Decimal(amount) / Decimal(invoice.total);
            taxEstimated = invoice.total != amount;
        }
    } else if (charge.paymentIntent) {
        const HTTPQuery query { { QStringLiteral("payment_intent"), charge.paymentIntent->id },
                                { QStringLiteral("limit"), QStringLiteral("1") } };
        const auto sessions = co_await request<StripePage<StripeCheckout>>(QStringLiteral("checkout/sessions"), key,
                                                                           query, token);
        if (!sessions.data.empty()) {
            const StripeCheckout& session = sessions.data.front();
            // The session's tax is used only when the session covers exactly this charge: same
            // amount and same currency, with total details present.
            if (session.amountTotal == amount && session.currency && session.currency->toUpper() == currency
                && session.totalDetails)
                paidTax = stripeAmount(session.totalDetails->amountTax, currency);
        }
    }

    if (!self)
        throw Cancelled();
    recordCharge(charge, connection, *importKey, notify, paidTax, taxEstimated);
}

QCoro::Task<std::optional<QDateTime>> StripePayments::fetch(StripeConnection copy, QString key, QDateTime now,
                                                            CancelToken token)
{
    QPointer<PaymentSource> self(this);
    const QDateTime since = copy.lastSync.value_or(now).addSecs(-windowSeconds);
    const HTTPQuery window = windowQuery(since);

    PagedRecords<StripeCharge> listed = co_await pagedRecords<StripeCharge>(QStringLiteral("charges"), key, window,
                                                                            token);
    // Pointers into the pages held by listed, which lives for the whole pass, so the charges are
    // used in place.
    const std::vector<StripeCharge*>& charges = listed.records();
    std::vector<StripeRefund> refunds = co_await pages<StripeRefund>(QStringLiteral("refunds"), key, window, token);
    HTTPQuery subscriptionQuery { { QStringLiteral("status"), QStringLiteral("active") } };
    subscriptionQuery = expandedDiscounts(subscriptionQuery);
    subscriptionQuery.append({ QStringLiteral("expand[]"), QStringLiteral("data.items.data.discounts") });
    std::vector<StripeSubscription> subscriptions = co_await pages<StripeSubscription>(QStringLiteral("subscriptions"),
                                                                                       key, subscriptionQuery, token);

    // Oldest first; the positions are sorted rather than the charges, which are large to move.
    std::vector<std::size_t> oldestFirst(charges.size());
    std::iota(oldestFirst.begin(), oldestFirst.end(), std::size_t(0));
    std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                     [&](std::size_t a, std::size_t b) { return charges[a]->created < charges[b]->created; });
    // The checkpoint's newest sale, taken before the charges are handed on.
    std::optional<double> newest;
    // Only settled charges count; with none, the previous lastSale is kept, so the checkpoint
    // never falls back to empty.
    for (const StripeCharge* charge : charges) {
        if (charge->isSettled() && (!newest || charge->created > *newest))
            newest = charge->created;
    }
    const std::optional<QDateTime> lastSale = newest ? std::optional<QDateTime>(stripeDate(*newest)) : copy.lastSale;

    for (const std::size_t i : oldestFirst) {
        StripeCharge& charge = *charges[i];
        const bool notify = notifies(copy, stripeDate(charge.created));
        // Charges with an invoice or a payment intent need a request to find their tax; the others
        // are recorded directly after the same newSaleKey checks.
        if (charge.invoice || charge.paymentIntent) {
            co_await importCharge(std::move(charge), copy, key, notify, token);
        } else if (const std::optional<QString> importKey = newSaleKey(charge, copy)) {
            // Nothing to look up for its tax: recorded here, without a coroutine per charge.
            recordCharge(charge, copy, *importKey, notify);
        }
        resume(self, token);
    }

    std::stable_sort(refunds.begin(), refunds.end(),
                     [](const StripeRefund& a, const StripeRefund& b) { return a.created < b.created; });
    for (const StripeRefund& refund : refunds) {
        // Only succeeded refunds are imported; others are skipped while they remain in the window.
        if (refund.status != succeeded)
            continue;
        const QString refundImportKey = refundKey(copy.testMode, refund.id);
        if (hasRefund && hasRefund(refundImportKey))
            continue;
        if (!refund.charge)
            throw DodoError(QStringLiteral("Stripe refund has no original charge."));
        // The refunded sale may predate the window: record it first, without a receipt.
        const StripeCharge charge = co_await request<StripeCharge>(
            QStringLiteral("charges/") + ServiceURLs::pathSegment(refund.charge->id), key, {}, token);
        // importCharge skips a sale that was already imported, so this only adds sales older than
        // the window, with notify false.
        co_await importCharge(charge, copy, key, false, token);
        resume(self, token);
        if (!connection(copy.id))
            throw Cancelled();
        if (receiveRefund) {
            const QString currency = refund.currency.toUpper();
            const QDateTime date = stripeDate(refund.created);
            // The refund points to its sale through the same sale key that recordCharge used,
            // built from the charge id and the mode.
            receiveRefund(refundImportKey, saleKey(copy.testMode, refund.charge->id), date,
                          stripeAmount(refund.amount, currency), currency, notifies(copy, date), std::nullopt);
        }
    }

    for (StripeSubscription& subscription : subscriptions) {
        // Subscriptions whose embedded item list was cut short get all their items from
        // subscription_items, with item discounts expanded, so that recurring does not exclude
        // them as incomplete.
        if (!subscription.items.hasMore)
            continue;
        HTTPQuery itemQuery { { QStringLiteral("subscription"), subscription.id } };
        std::vector<StripeSubscriptionItem> items = co_await pages<StripeSubscriptionItem>(
            QStringLiteral("subscription_items"), key, expandedDiscounts(itemQuery), token);
        subscription.items = StripePage<StripeSubscriptionItem>(std::move(items), false);
    }

    // Checked again before the hand-over, because the connection may have been removed during the
    // item requests.
    if (!self || !connection(copy.id))
        throw Cancelled();
    if (receiveSubscriptions) {
        SubscriptionCollection collection;
        collection.serviceID = copy.id;
        collection.service = copy.name;
        collection.provider = providerLabel(copy.testMode);
        collection.updatedAt = now;
        for (const StripeSubscription& subscription : subscriptions) {
            if (subscription.status == QLatin1String("active"))
                collection.subscriptions.push_back(subscription.recurring(now));
        }
        receiveSubscriptions(collection);
    }

    co_return lastSale;
}
