/*
 * Connects Polar organizations and syncs each one into the application. connect checks the name,
 * token and organization, probes the three lists the sync reads, and stores the connection. fetch
 * pages through paid orders and succeeded refunds back to reachBack, imports orders oldest first
 * through importOrder, and imports each refund right after its sale. It then hands over the active
 * subscriptions' MRR rows. Before anything is handed over, the connection is looked up again and
 * Cancelled is thrown when it is gone.
 */
#include "payments/polar/PolarPayments.h"

#include "ledger/CurrencyAmount.h"
#include "ledger/SummaryFigures.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// List paths end in a slash, so a single record's path is built by appending
// ServiceURLs::pathSegment of its id.
const QString ordersPath = QStringLiteral("orders/");
const QString refundsPath = QStringLiteral("refunds/");
const QString subscriptionsPath = QStringLiteral("subscriptions/");
const QString organizationsPath = QStringLiteral("organizations/");

// Thrown when an order fails importOrder's consistency checks; it aborts the whole sync pass.
PaymentAPIError invalidOrder()
{
    return PaymentAPIError(
        QStringLiteral("Polar returned an invalid order date, organization or amount. Sync will retry."));
}

PaymentAPIError invalidRefund()
{
    return PaymentAPIError(QStringLiteral("Polar returned an invalid refund. Sync will retry."));
}

// The leading minus asks for newest first, which pagedRecords relies on to stop once a page's last
// record is older than reachBack.
HTTPQueryItem newestFirst()
{
    return { QStringLiteral("sorting"), QStringLiteral("-created_at") };
}

template <typename Record>
void sortByCreation(std::vector<Record>& records)
{
    // Compares the raw createdAt text by code point, not parsed dates; stable_sort keeps records
    // with equal text in their listed order.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return SummaryFigures::codePointLess(a.createdAt, b.createdAt);
    });
}

// How far back a sync lists orders and refunds. The first sync reaches back to
// the start of the import window; later ones 30 days before the last sync, so a
// long history is not read again every 30 seconds (and never outgrows the page
// limit).
QDateTime reachBack(const PolarConnection& connection)
{
    if (!connection.lastSync)
        return connection.importSince;
    // Example: a last sync at time T reaches back to T minus 30 days, but never earlier than
    // importSince.
    return std::max(connection.importSince, connection.lastSync->addSecs(-PolarConnection::importWindowSeconds));
}

} // namespace

PolarPayments::PolarPayments(Defaults& defaults, PaymentAPI http, std::shared_ptr<Credentials> credentials,
                             QObject* parent)
    : PaymentSourceFrame(defaults, http, std::move(credentials), parent)
{
}

HTTPHeaders PolarPayments::versionHeader()
{
    return { { QByteArrayLiteral("Polar-Version"), QByteArray(apiVersion) } };
}

bool PolarPayments::isOrganizationID(const QString& text)
{
    // Compiled once on first call. The anchors require the whole text to be the 8-4-4-4-12 hex
    // groups, so surrounding spaces fail; connect trims first.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}

QCoro::Task<> PolarPayments::connect(QString name, QString key, bool testMode, QString organizationID,
                                     std::optional<QString> replacing, CancelToken token)
{
    const QString trimmedName = name.trimmed();
    const QString trimmedKey = key.trimmed();
    const QString trimmedOrganization = organizationID.trimmed();
    // Checked on the trimmed text, so a name or token made only of spaces is refused before any
    // request.
    if (trimmedName.isEmpty() || trimmedKey.isEmpty())
        throw PaymentAPIError(QStringLiteral("Enter a service name and access token."));

    QPointer<PaymentSource> self(this);
    // Only testMode is set: request needs a connection only to pick the production or sandbox base
    // URL, and the organization is not known yet.
    PolarConnection environment;
    environment.testMode = testMode;
    // Asked first, so that a token the service refuses is reported before anything else.
    const HTTPQuery all { { QStringLiteral("limit"), QString::number(pageSize) } };
    // Fetched even when an id is given, as a single page of pageSize; the reply is used only when
    // no id was entered.
    const PolarPage<PolarOrganization> visible = co_await request<PolarPage<PolarOrganization>>(
        organizationsPath, environment, trimmedKey, all, token);
    PolarOrganization organization;
    if (!trimmedOrganization.isEmpty()) {
        if (!isOrganizationID(trimmedOrganization))
            throw PaymentAPIError(QStringLiteral("Enter a valid Polar Organization ID."));
        organization = co_await request<PolarOrganization>(
            organizationsPath + ServiceURLs::pathSegment(trimmedOrganization), environment, trimmedKey, {}, token);
    } else {
        // Without an id, the token must see exactly one organization on a single page; zero,
        // several, or more than one page all throw.
        if (visible.items.size() != 1 || visible.maxPage > 1)
            throw PaymentAPIError(QStringLiteral(
                "Use an Organization Access Token for one organization, or enter its Organization ID below."));
        organization = visible.items.front();
    }

    // Uses the organization id from the service's reply, not the entered text.
    PolarConnection candidate = PolarConnection::make(trimmedName, testMode, organization.id, Clock::now());
    if (replacing) {
        const PolarConnection* found = connection(*replacing);
        // Reconnecting must keep the environment and organization. The replaced record is then
        // copied whole, so its id, importSince and sync dates carry over and only the name
        // changes.
        if (!found || found->testMode != testMode || found->organizationID != organization.id)
            throw PaymentAPIError(QStringLiteral("Reconnect with a token for the same organization and environment. "
                                                 "Use Add service for a different account."));
        candidate = *found;
        candidate.name = trimmedName;
    }
    // Duplicates are checked per environment: one organization may be connected once in production
    // and once in sandbox. The connection being replaced is skipped.
    for (const PolarConnection& other : connections_) {
        if ((replacing && other.id == *replacing) || other.testMode != candidate.testMode)
            continue;
        if (other.organizationID == candidate.organizationID)
            throw PaymentAPIError(QStringLiteral("This Polar organization is already connected."));
    }

    // Every list the sync reads, one record each; the replies are not used.
    const HTTPQuery one { { QStringLiteral("organization_id"), candidate.organizationID },
                          { QStringLiteral("limit"), QStringLiteral("1") } };
    // Each probe throws if the service refuses it, so nothing is stored for a token that cannot
    // read every list.
    co_await request<PolarPage<PolarOrder>>(ordersPath, candidate, trimmedKey, one, token);
    co_await request<PolarPage<PolarRefund>>(refundsPath, candidate, trimmedKey, one, token);
    co_await request<PolarPage<PolarSubscription>>(subscriptionsPath, candidate, trimmedKey, one, token);
    // A sync of this connection may have started during the probes; reconnecting is refused while
    // it runs.
    resume(self, token);
    if (syncing_.contains(candidate.id))
        throw PaymentAPIError(QStringLiteral("Wait for the current sync to finish before reconnecting."));

    co_await store(std::move(candidate), trimmedKey, token);
}

void PolarPayments::importOrder(const PolarOrder& order, const PolarConnection& connection, bool notify)
{
    // Parses createdAt here; the sync calls the other overload with dates it has already read.
    importOrder(order, internetDate(order.createdAt), connection, notify);
}

void PolarPayments::importOrder(const PolarOrder& order, const std::optional<QDateTime>& date,
                                const PolarConnection& connection, bool notify)
{
    // Unpaid orders and totals of zero or less return quietly before any check, so they never fail
    // a sync.
    if (!order.paid || order.totalAmount <= 0)
        return;
    std::int64_t total = 0;
    // Every other order must belong to the connection's organization (and so must its product,
    // when it has one), have a readable date, and add up. Net 1000 plus tax 200 must equal total
    // 1200; a negative tax or an int64 overflow in the sum also throws.
    if (order.customerOrganizationId != connection.organizationID
        || (order.hasProduct && order.productOrganizationId != connection.organizationID) || !date
        || order.taxAmount < 0 || __builtin_add_overflow(order.netAmount, order.taxAmount, &total)
        || total != order.totalAmount)
        throw invalidOrder();

    // The key depends on the environment as well as the order id; an already imported sale returns
    // before anything is built.
    const QString key = saleKey(connection.testMode, order.id);
    if (hasImported && hasImported(key))
        return;

    const QString currency = upperCurrency(order.currency);
    Order sale;
    // Looked up again so that a connection renamed during the sync labels the sale with its
    // current name; null means it was removed.
    const PolarConnection* current = this->connection(connection.id);
    sale.project = current ? current->name : connection.name;
    sale.customer = order.customerEmail.value_or(QString());
    sale.countryCode = order.billingCountry.value_or(QString());
    sale.number = order.id;
    // The rate stays zero; the tax actually charged is carried as paidTax instead.
    sale.vatRate = Decimal(0);
    sale.date = *date;
    sale.provider = providerLabel(connection.testMode);
    sale.paidTotal = CurrencyAmount::major(order.totalAmount, currency);
    sale.paidTax = CurrencyAmount::major(order.taxAmount, currency);
    for (const PolarOrder::Item& item : order.items)
        sale.items.push_back(Order::Item { item.label, 1, CurrencyAmount::major(item.amount, currency) });
    // An order without line items gets one item for the untaxed part, paid total minus paid tax,
    // labelled with the product name or Payment.
    if (sale.items.empty())
        sale.items.push_back(Order::Item { order.hasProduct ? order.productName : QStringLiteral("Payment"), 1,
                                           *sale.paidTotal - *sale.paidTax });
    sale.motivation = BuilderMessages::random();
    sale.currency = currency;
    sale.taxEstimated = false;
    sale.batchCount = 1;
    sale.serviceID = connection.id;
    sale.customerIdentifier = order.customerId;
    sale.isRefund = false;

    // Disconnected while the lists were read: hand nothing over.
    if (!current)
        throw Cancelled();
    // receive is optional; without it the checked sale goes nowhere.
    if (receive)
        receive(sale, key, notify);
}

QCoro::Task<std::optional<QDateTime>> PolarPayments::fetch(PolarConnection copy, QString key, QDateTime now,
                                                           CancelToken token)
{
    // copy is a snapshot; the live connection list is consulted again before each hand-over.
    const QDateTime since = reachBack(copy);
    const HTTPQuery paidOrders { { QStringLiteral("paid"), QStringLiteral("true") }, newestFirst() };
    const HTTPQuery succeededRefunds { { QStringLiteral("succeeded"), QStringLiteral("true") }, newestFirst() };
    const HTTPQuery activeSubscriptions { { QStringLiteral("active"), QStringLiteral("true") } };
    PagedRecords<PolarOrder> listed = co_await pagedRecords<PolarOrder>(ordersPath, copy, key, paidOrders, since,
                                                                        token);
    const std::vector<PolarOrder*>& orders = listed.records();
    std::vector<PolarRefund> refunds = co_await pages<PolarRefund>(refundsPath, copy, key, succeededRefunds, since,
                                                                   token);
    // Subscriptions have no reachBack, so every page of active subscriptions is read on each sync.
    const std::vector<PolarSubscription> subscriptions = co_await pages<PolarSubscription>(
        subscriptionsPath, copy, key, activeSubscriptions, std::nullopt, token);
    // Needed for default_tax_behavior, which decides the MRR of prices that have no tax behavior
    // of their own.
    const PolarOrganization organization = co_await request<PolarOrganization>(
        organizationsPath + ServiceURLs::pathSegment(copy.organizationID), copy, key, {}, token);
    token.check();

    // Each order's date, read once: a first sync reads thousands.
    std::vector<std::optional<QDateTime>> dates;
    dates.reserve(orders.size());
    for (const PolarOrder* order : orders)
        dates.push_back(internetDate(order->createdAt));

    // Orders of the window, oldest first; an order without a readable date goes
    // on to the import, which refuses it.
    std::vector<std::size_t> window;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // Orders older than importSince may still appear on the last page read; they are left out
        // here but still count towards the newest sale date below.
        if (!dates[i] || *dates[i] >= copy.importSince)
            window.push_back(i);
    }
    // Orders by the createdAt text, by code point. Example: listed values c, b, a, each strictly
    // older than the one before, pass the check and are reversed to a, b, c. A tie or any order
    // out of place sends the list to stable_sort instead.
    const auto older = [&](std::size_t a, std::size_t b) {
        return SummaryFigures::codePointLess(orders[a]->createdAt, orders[b]->createdAt);
    };
    // Listed newest first: when each order is strictly older than the one before,
    // turning the list round is the one sorted order.
    if (std::adjacent_find(window.begin(), window.end(), [&](std::size_t a, std::size_t b) { return !older(b, a); })
        == window.end())
        std::reverse(window.begin(), window.end());
    else
        std::stable_sort(window.begin(), window.end(), older);
    for (const std::size_t i : window) {
        token.check();
        // For an undated order, notify falls back to whether a sync ran before; importOrder then
        // throws for it unless it is unpaid or its total is not positive.
        importOrder(*orders[i], dates[i], copy, dates[i] ? notifies(copy, *dates[i]) : copy.lastSync.has_value());
    }

    QPointer<PaymentSource> self(this);
    // Refunds are handled oldest first, by the same text comparison.
    sortByCreation(refunds);
    for (const PolarRefund& refund : refunds) {
        // Refunds whose status is not succeeded are skipped, even though the query asked only for
        // succeeded ones.
        if (refund.status != QLatin1String("succeeded"))
            continue;
        const QString refundImportKey = refundKey(copy.testMode, refund.id);
        if (hasRefund && hasRefund(refundImportKey))
            continue;
        const std::optional<QDateTime> date = internetDate(refund.createdAt);
        std::int64_t total = 0;
        // Validated before the window test, so a malformed refund fails the pass even when it is
        // older than importSince. The handed-over total is amount plus tax: 500 and 100 give 600.
        if (refund.organizationId != copy.organizationID || !date || refund.amount < 0 || refund.taxAmount < 0
            || __builtin_add_overflow(refund.amount, refund.taxAmount, &total))
            throw invalidRefund();
        if (*date < copy.importSince)
            continue;

        // The refunded order may lie beyond the pages read: fetch it alone.
        std::optional<PolarOrder> fetched;
        // A linear search of the listed orders; a refund of an order outside the pages read falls
        // to the single fetch below.
        const auto found = std::find_if(orders.begin(), orders.end(),
                                        [&](const PolarOrder* order) { return order->id == refund.orderId; });
        if (found == orders.end()) {
            if (refund.orderId.isEmpty()) // would name the list itself
                throw PaymentAPI::unexpectedResponse(providerName_);
            fetched = co_await request<PolarOrder>(ordersPath + ServiceURLs::pathSegment(refund.orderId), copy, key, {},
                                                   token);
        }
        const PolarOrder& order = fetched ? *fetched : **found;
        // Currency is compared ignoring case; the order must be paid, with a total of at least one
        // minor unit.
        if (!order.paid || order.totalAmount < 1 || refund.currency.compare(order.currency, Qt::CaseInsensitive) != 0)
            throw PaymentAPIError(QStringLiteral("Polar refund could not be matched to a paid order."));
        // The sale goes into the history, silently, before its refund.
        importOrder(order, copy, false);

        // Checked after the possible single-order fetch, since the source or the connection may
        // have gone while it was awaited.
        if (!self || !connection(copy.id))
            throw Cancelled();
        // The sale key built from refund.orderId ties the refund to the sale imported just above.
        receiveRefund(refundImportKey, saleKey(copy.testMode, refund.orderId), *date,
                      CurrencyAmount::major(total, refund.currency), refund.currency.toUpper(), notifies(copy, *date),
                      CurrencyAmount::major(refund.taxAmount, refund.currency));
    }

    // Checked once more, so a connection removed during the refund loop hands over no
    // subscriptions.
    const PolarConnection* current = self ? connection(copy.id) : nullptr;
    if (!current)
        throw Cancelled();
    SubscriptionCollection collection;
    collection.serviceID = copy.id;
    // The current name, in case the connection was renamed during the sync.
    collection.service = current->name;
    collection.provider = providerLabel(copy.testMode);
    collection.updatedAt = now;
    for (const PolarSubscription& subscription : subscriptions) {
        // Only active subscriptions become rows; recurring() gives each one its monthly amount or
        // exclusion reason.
        if (subscription.status == QLatin1String("active"))
            collection.subscriptions.push_back(subscription.recurring(now, organization.defaultTaxBehavior));
    }
    receiveSubscriptions(collection);

    std::optional<QDateTime> newest;
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // Finds the newest date over every listed order, including those before importSince,
        // counting only paid orders with a positive total and a readable date. With none, the
        // previous lastSale is returned unchanged.
        if (orders[i]->paid && orders[i]->totalAmount > 0 && dates[i] && (!newest || *dates[i] > *newest))
            newest = dates[i];
    }
    co_return newest ? newest : copy.lastSale;
}
