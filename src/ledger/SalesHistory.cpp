/*
 * Keeps the ledger's sales, refunds, subscription snapshots and delivered milestone keys in
 * memory, and writes the whole set through HistoryStorage after each change. Loading runs either
 * at once or in timed slices driven by loadTimer_, and every mutating call first calls
 * finishLoading so it never works on a partial history. Each record vector has a parallel vector
 * of encoded bytes in encoded_; mutators push or erase both together, and persist fills any empty
 * encodings before saving. When a save or a beforeSave callback throws, record, recordRefund and
 * updateSubscriptions restore their earlier state and rethrow.
 */
#include "ledger/SalesHistory.h"

#include "core/Defaults.h"
#include "core/DodoError.h"
#include "ledger/CurrencyAmount.h"
#include "ledger/Preferences.h"
#include "ledger/ServiceNames.h"
#include "ledger/SummaryFigures.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// Currency assumed for a sale that stored none; it is also the only currency in which the €1K
// milestone is checked.
const QString eur = QStringLiteral("EUR");

QString saleCurrency(const RecordedSale& sale)
{
    return sale.currency.value_or(eur);
}

// The home country milestones compare against: the region of the user's locale.
QString homeCountry()
{
    const QLocale::Territory territory = QLocale().territory();
    // Falls back to "SK" both when the locale names no territory and when the territory has no
    // code, so the result is never empty.
    if (territory == QLocale::AnyTerritory)
        return QStringLiteral("SK");
    const QString code = QLocale::territoryToCode(territory);
    return code.isEmpty() ? QStringLiteral("SK") : code;
}

QString errorDescription(const std::exception& error)
{
    // A DodoError's own message text is preferred over its what() string.
    if (const auto* dodo = dynamic_cast<const DodoError*>(&error))
        return dodo->message();
    return QString::fromUtf8(error.what());
}

// Holds pointers to string literals; reach() copies title and detail into QStrings and appends key
// to the scope prefix.
struct SaleMilestone {
    const char* key;
    const char* title;
    const char* detail;
};

} // namespace

QString SalesHistory::loadFailedPrefix()
{
    return QStringLiteral(
        "History could not be loaded. Existing files have been kept and new sales will not be saved. ");
}

QString SalesHistory::saveFailedPrefix()
{
    return QStringLiteral("History could not be saved. Check available disk space and access to the history folder. ");
}

SalesHistory::SalesHistory(Defaults& defaults, const QString& directory, QObject* parent)
    : SalesHistory(defaults, directory, LoadMode::whole, parent)
{
}

SalesHistory::SalesHistory(Defaults& defaults, const QString& directory, LoadMode mode, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , storage_(directory)
    , loading_(std::make_unique<HistoryStorage::Loading>(storage_, defaults_))
{
    // The Loading object already exists in both modes; whole mode drains it here and never starts
    // the timer.
    if (mode == LoadMode::whole) {
        finishLoading();
        return;
    }
    // About one frame's worth per turn: the roll keeps moving and clicks answer.
    connect(&loadTimer_, &QTimer::timeout, this, [this] { continueLoading(QDeadlineTimer(8)); });
    // A zero-interval timer fires on each event-loop turn until continueLoading stops it.
    loadTimer_.start(0);
}

void SalesHistory::finishLoading()
{
    // A Forever deadline lets continueUntil run to the end, so loading_ is gone when this returns;
    // once the load has ended it does nothing.
    continueLoading(QDeadlineTimer(QDeadlineTimer::Forever));
}

void SalesHistory::continueLoading(const QDeadlineTimer& deadline)
{
    // A null loading_ means the load already ended, whether it succeeded or not.
    if (!loading_)
        return;
    try {
        // False means the deadline passed before the load finished; the next timer tick resumes
        // it.
        if (!loading_->continueUntil(deadline))
            return;
        HistoryStorage::LoadResult loaded = loading_->take();
        sales_ = std::move(loaded.snapshot.sales);
        refunds_ = std::move(loaded.snapshot.refunds);
        subscriptionCollections_ = std::move(loaded.snapshot.subscriptionCollections);
        delivered_ = std::move(loaded.snapshot.delivered);
        storageMessage_ = std::move(loaded.notice);
        // Loaded sales are written back as the bytes they were read from.
        if (loaded.salesAsRead.sales.size() == sales_.size()) {
            // If the counts differ, the read bytes would not line up index by index with sales_,
            // so they are dropped and those sales get encoded on the first save.
            encoded_.sales = std::move(loaded.salesAsRead.sales);
            encoded_.source = std::move(loaded.salesAsRead.source);
        }
    } catch (const std::exception& error) {
        // A failed load leaves the history read-only for the run; persist then throws with this
        // message.
        writable_ = false;
        storageMessage_ = loadFailedPrefix() + errorDescription(error);
    }
    // Reached on success and on failure alike, so the load is never retried and isLoaded turns
    // true.
    loading_.reset();
    loadTimer_.stop();
    // The resizes keep each encoded vector as long as its records; added entries are empty and are
    // encoded by encodeMissing. For 3 loaded refunds, the refunds vector becomes 3 empty byte
    // arrays.
    encoded_.sales.resize(sales_.size());
    encoded_.refunds.resize(refunds_.size());
    encoded_.subscriptionCollections.resize(subscriptionCollections_.size());
    Q_EMIT loaded();
    if (storageMessage_)
        Q_EMIT storageMessageChanged();
    Q_EMIT changed();
}

SalesHistory::~SalesHistory() = default;

void SalesHistory::setStorageMessage(std::optional<QString> message)
{
    // An equal message emits nothing, so repeated failures with the same text do not notify again.
    if (message == storageMessage_)
        return;
    storageMessage_ = std::move(message);
    Q_EMIT storageMessageChanged();
}

void SalesHistory::encodeMissing()
{
    for (size_t i = 0; i < sales_.size(); ++i) {
        // An empty byte array marks a record not yet encoded; sales go through keepEncoded so
        // their receipt order is read from the new bytes.
        if (encoded_.sales[i].isEmpty())
            keepEncoded(i);
    }
    for (size_t i = 0; i < refunds_.size(); ++i) {
        if (encoded_.refunds[i].isEmpty())
            encoded_.refunds[i] = EncodedHistory::encodeRecord(refunds_[i]);
    }
    for (size_t i = 0; i < subscriptionCollections_.size(); ++i) {
        if (encoded_.subscriptionCollections[i].isEmpty())
            encoded_.subscriptionCollections[i] = EncodedHistory::encodeRecord(subscriptionCollections_[i]);
    }
}

void SalesHistory::persist()
{
    // Loading finishes first, so a save never writes a partial history over the file.
    finishLoading();
    // With writable_ false, the load-failure message is thrown, or a generic one when none was
    // set.
    if (!writable_)
        throw DodoError(storageMessage_.value_or(QStringLiteral("History is unavailable.")));
    try {
        encodeMissing();
        encoded_.version = HistorySnapshot::currentVersion;
        encoded_.delivered = delivered_;
        storage_.save(encoded_);
    } catch (const std::exception& error) {
        const QString message = saveFailedPrefix() + errorDescription(error);
        // The message is stored before throwing, so the storageMessage property shows the failure
        // even if the caller swallows the error.
        setStorageMessage(message);
        throw DodoError(message);
    }
    // Only an earlier save-failure message is cleared by a successful save; a load-failure message
    // stays.
    if (storageMessage_ && storageMessage_->startsWith(QLatin1String("History could not be saved.")))
        setStorageMessage(std::nullopt);
}

bool SalesHistory::hasImported(const QString& externalID) const
{
    // Linear scan; sales without an externalID never match.
    for (const RecordedSale& sale : sales_) {
        if (sale.externalID && *sale.externalID == externalID)
            return true;
    }
    return false;
}

bool SalesHistory::hasRefund(const QString& refundID) const
{
    for (const RecordedRefund& refund : refunds_) {
        if (refund.id == refundID)
            return true;
    }
    return false;
}

QString SalesHistory::serviceName(const RecordedSale& sale) const
{
    return ServiceNames(defaults_).name(sale);
}

void SalesHistory::updateSubscriptions(const SubscriptionCollection& collection)
{
    finishLoading();
    // Copies of both vectors are taken so a failed save can restore them exactly.
    const std::vector<SubscriptionCollection> previous = subscriptionCollections_;
    const std::vector<QByteArray> previousEncoded = encoded_.subscriptionCollections;

    // Walks backwards so erasing index i does not shift indices still to be visited; every entry
    // with the same serviceID is removed, and both vectors are erased at the same index to stay
    // parallel.
    for (size_t i = subscriptionCollections_.size(); i-- > 0;) {
        if (subscriptionCollections_[i].serviceID == collection.serviceID) {
            subscriptionCollections_.erase(subscriptionCollections_.begin() + static_cast<std::ptrdiff_t>(i));
            encoded_.subscriptionCollections.erase(encoded_.subscriptionCollections.begin()
                                                   + static_cast<std::ptrdiff_t>(i));
        }
    }
    // The new snapshot goes last, so the latest update of a connection sits at the end.
    subscriptionCollections_.push_back(collection);
    encoded_.subscriptionCollections.push_back(EncodedHistory::encodeRecord(collection));

    try {
        persist();
    } catch (...) {
        subscriptionCollections_ = previous;
        encoded_.subscriptionCollections = previousEncoded;
        throw;
    }
    Q_EMIT changed();
}

void SalesHistory::keepEncoded(std::size_t index)
{
    RecordedSale& sale = sales_[index];
    QByteArray bytes = EncodedHistory::encodeRecord(sale);
    // The order is then read from the encoding kept for saves.
    if (sale.receiptOrder)
        sale.receiptOrder = StoredOrder::inSale(bytes, 0, std::size_t(bytes.size()));
    encoded_.sales[index] = std::move(bytes);
}

void SalesHistory::appendSale(RecordedSale sale)
{
    sales_.push_back(std::move(sale));
    // An empty slot is added first so keepEncoded can write at the new last index; if encoding
    // throws, popSale removes both.
    encoded_.sales.emplace_back();
    try {
        keepEncoded(sales_.size() - 1);
    } catch (...) {
        popSale();
        throw;
    }
}

void SalesHistory::popSale()
{
    sales_.pop_back();
    encoded_.sales.pop_back();
}

std::vector<MilestoneReceipt> SalesHistory::record(const Order& order, bool demo,
                                                   const std::optional<QString>& externalID, bool notifyMilestones,
                                                   const BeforeSave& beforeSave)
{
    finishLoading();
    // A duplicate import key returns no milestones and saves nothing.
    if (externalID && hasImported(*externalID))
        return {};

    // The scope: one connection (or project), one currency, demo or real.
    const QString scope = order.serviceID ? *order.serviceID : order.project;
    // The loop counts earlier sales in the same scope, currency and demo flag, matching a sale by
    // its serviceID, or by its service name when it has none. count is how many came before this
    // sale, so 9 means this sale is the tenth.
    qint64 count = 0; // C
    Decimal netRevenue; // N
    QSet<QString> countries; // P
    const QString home = homeCountry(); // H
    bool international = false; // I
    for (const RecordedSale& sale : sales_) {
        const std::optional<QString>& key = sale.serviceID ? sale.serviceID : sale.service;
        if (!key || *key != scope || saleCurrency(sale) != order.currency || sale.demo != demo)
            continue;
        ++count;
        // Revenue is summed net of tax, so the milestones compare takings without tax.
        netRevenue += SummaryFigures::net(sale.amount, sale.tax);
        if (!sale.country.isEmpty()) {
            countries.insert(sale.country);
            if (sale.country != home)
                international = true;
        }
    }
    // Refunds lower net revenue only for real sales with a service ID, because refunds are matched
    // by serviceID.
    if (order.serviceID && !demo) {
        for (const RecordedRefund& refund : refunds_) {
            if (refund.serviceID == *order.serviceID && refund.currency == order.currency)
                netRevenue -= SummaryFigures::net(refund.amount, refund.tax);
        }
    }
    const Decimal subtotal = order.subtotal(); // S
    // revenue includes this sale's subtotal and is the figure every milestone reports.
    const Decimal revenue = netRevenue + subtotal; // R

    RecordedSale sale;
    sale.date = order.date;
    // A paid total is taken as is. Otherwise tax is the paid tax or subtotal × vatRate; for
    // example, subtotal 100 at 0.2 gives tax 20 and amount 120.
    if (order.paidTotal) {
        sale.amount = *order.paidTotal;
        sale.tax = order.paidTax;
    } else {
        const Decimal tax = order.paidTax ? *order.paidTax : subtotal * order.vatRate;
        sale.amount = subtotal + tax;
        sale.tax = tax;
    }
    sale.customer = order.customer;
    sale.country = order.countryCode;
    sale.demo = demo;
    sale.service = order.project;
    sale.provider = order.provider;
    sale.currency = order.currency;
    sale.serviceID = order.serviceID;
    sale.externalID = externalID;
    sale.taxEstimated = order.taxEstimated;
    sale.receiptOrder = order;
    sale.customerIdentifier = order.customerIdentifier;

    // Taken before reach() inserts keys, so a failed save undoes the delivered milestones together
    // with the sale.
    const std::set<QString> deliveredBefore = delivered_;
    appendSale(std::move(sale));

    std::vector<MilestoneReceipt> milestones;
    if (notifyMilestones && defaults_.boolean(TilloryPreferences::milestoneReceipts)) {
        // Keys read like "scope:EUR:false:first-sale", so each milestone is delivered once per
        // scope, currency and demo flag.
        const QString prefix = scope + u':' + order.currency + u':'
            + (demo ? QStringLiteral("true") : QStringLiteral("false")) + u':';
        auto reach = [&](const SaleMilestone& m, qint64 sales) {
            // insert returns false for a key already delivered, which keeps a milestone from being
            // returned twice.
            if (!delivered_.insert(prefix + QLatin1String(m.key)).second)
                return;
            milestones.push_back(MilestoneReceipt { QString::fromUtf8(m.title), QString::fromUtf8(m.detail), order.date,
                                                    sales, revenue, order.currency, order.project });
        };

        // The sale-count milestones exclude each other: at most one of first, tenth or hundredth
        // applies to a sale.
        if (count == 0)
            reach({ "first-sale", "FIRST SALE", "Your first customer chose you." }, 1);
        else if (count == 9)
            reach({ "10-sales", "10 SALES", "Ten reasons to keep building." }, 10);
        else if (count == 99)
            reach({ "100-sales", "100 SALES", "One hundred sales. One big moment." }, 100);

        const Decimal threshold(1000);
        // Fires only on the sale that crosses the threshold. Net revenue 950 plus subtotal 80
        // gives 1030, so the milestone is reached; a later sale starts at 1000 or more and does
        // not reach it.
        if (order.currency == eur && netRevenue < threshold && netRevenue + subtotal >= threshold)
            reach({ "1k-earned", "€1K EARNED", "A new chapter for your business." }, count + 1);

        const QString& country = order.countryCode;
        // international is true when an earlier sale in scope came from another country, so this
        // fires only for the first sale outside the home country.
        if (!international && !country.isEmpty() && country != home)
            reach({ "first-international", "FIRST INTERNATIONAL SALE", "Your work crossed a border." }, count + 1);

        // Fires when this sale's country brings the distinct count to ten. Nine earlier countries
        // plus a new one gives 10, while an already seen country adds nothing.
        if (!country.isEmpty() && countries.size() < 10
            && countries.size() + (countries.contains(country) ? 0 : 1) >= 10)
            reach({ "10-countries", "10 COUNTRIES", "Customers around the world." }, count + 1);
    }

    try {
        // The callback runs after the sale is in memory and before saving; if it or persist
        // throws, the sale and the delivered keys are rolled back.
        if (beforeSave)
            beforeSave(milestones);
        persist();
    } catch (...) {
        popSale();
        delivered_ = deliveredBefore;
        throw;
    }
    Q_EMIT changed();
    return milestones;
}

std::optional<RecordedRefund> SalesHistory::recordRefund(const QString& id, const QString& paymentID,
                                                         const QDateTime& date, const Decimal& amount,
                                                         const QString& currency,
                                                         const std::optional<Decimal>& knownTax,
                                                         const BeforeRefundSave& beforeSave)
{
    finishLoading();
    // A refund ID already recorded changes nothing and returns nothing.
    if (hasRefund(id))
        return std::nullopt;

    const RecordedSale* sale = nullptr;
    // The first sale whose import key equals paymentID is the one refunded.
    for (const RecordedSale& candidate : sales_) {
        if (candidate.externalID && *candidate.externalID == paymentID) {
            sale = &candidate;
            break;
        }
    }
    // The sale must have a service ID and the same currency, and the refund amount must be above
    // zero.
    if (!sale || !sale->serviceID || saleCurrency(*sale) != currency || !(amount > Decimal()))
        throw DodoError(QStringLiteral("A refund could not be matched to its original payment."));

    Decimal earlier; // E
    Decimal earlierTax; // X
    // Sums what earlier refunds of the same payment took, in amount and in known tax.
    for (const RecordedRefund& refund : refunds_) {
        if (refund.paymentID == paymentID) {
            earlier += refund.amount;
            if (refund.tax)
                earlierTax += *refund.tax;
        }
    }
    // Refunding 40 and then 90 against a 120 sale fails on the second call, since 40 + 90 exceeds
    // 120.
    if (sale->amount < earlier + amount)
        throw DodoError(QStringLiteral("Refunds exceed the original payment; sync needs review."));

    std::optional<Decimal> tax;
    if (knownTax) {
        // A given tax must be non-negative and within the refund amount, and together with earlier
        // refund tax it must stay within the sale's tax.
        if (knownTax->isNegative() || *knownTax > amount || (sale->tax && *sale->tax < earlierTax + *knownTax))
            throw DodoError(QStringLiteral("Refund tax exceeds the original payment; sync needs review."));
        tax = knownTax;
    } else if (sale->tax) {
        if (earlier + amount == sale->amount) {
            // The last piece of a full refund takes whatever tax is left.
            tax = *sale->tax - earlierTax;
        } else {
            // A partial refund takes the sale's tax in proportion. Sale 120 with tax 20 and refund
            // 30 gives 20 × 30 / 120 = 5, rounded half-even to the currency's digits and capped by
            // the tax not yet refunded.
            Decimal share;
            if (*sale->tax > Decimal())
                share = *sale->tax * amount / sale->amount;
            share = share.rounded(CurrencyAmount::fractionDigits(currency), Decimal::Rounding::HalfEven);
            if (share.isNegative())
                share = Decimal();
            Decimal remaining = *sale->tax - earlierTax;
            if (remaining.isNegative())
                remaining = Decimal();
            tax = remaining < share ? remaining : share;
        }
    }

    // A given tax is never estimated. Otherwise the refund inherits an estimated sale, a refund of
    // the whole amount in one piece is exact, and a proportional share is estimated when it is
    // non-zero.
    bool estimated = false;
    if (!knownTax) {
        if (sale->taxEstimated.value_or(false))
            estimated = true;
        else if (amount == sale->amount)
            estimated = false;
        else
            estimated = tax && !tax->isZero();
    }

    RecordedRefund refund;
    refund.id = id;
    refund.paymentID = paymentID;
    refund.date = date;
    refund.amount = amount;
    refund.tax = tax;
    refund.taxEstimated = estimated;
    refund.currency = currency;
    refund.serviceID = *sale->serviceID;
    // Falls back to the current display name when the sale stored no service name.
    refund.service = sale->service ? *sale->service : serviceName(*sale);
    refund.provider = sale->provider.value_or(QString());

    // The encoding is pushed first, so if encodeRecord throws, neither vector has grown.
    encoded_.refunds.push_back(EncodedHistory::encodeRecord(refund));
    refunds_.push_back(std::move(refund));
    try {
        if (beforeSave)
            beforeSave(refunds_.back());
        persist();
    } catch (...) {
        // Both vectors are popped together so they stay parallel.
        refunds_.pop_back();
        encoded_.refunds.pop_back();
        throw;
    }
    Q_EMIT changed();
    // Returns a copy of the stored refund, including the derived tax.
    return refunds_.back();
}
