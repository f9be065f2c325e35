/*
 * Computes the shared figures of a sales summary in two steps: gather() filters one scope's
 * recorded sales and refunds into the current and previous periods, and fill() turns that Activity
 * into money totals, new users, growth, providers and tax flags. The Activity points into the
 * vectors given to gather(), so they must outlive it unchanged.
 */
#include "ledger/SummaryFigures.h"

#include "ledger/ServiceNames.h"

#include <QSet>

#include <cmath>
#include <limits>
#include <set>

namespace SummaryFigures {

std::optional<QString> customerKey(const RecordedSale& sale)
{
    if (sale.customerIdentifier)
        return *sale.customerIdentifier;
    if (!sale.customer.isEmpty() && sale.customer != QLatin1String("Unknown customer"))
        return sale.customer;
    return std::nullopt;
}

std::int64_t growth(double current, double previous)
{
    // The negated test also catches NaN, so a previous value of 0, below 0 or NaN gives 0.
    if (!(previous > 0))
        return 0;
    // For example 150 against 120 gives 25, and 1 against 3 gives -66.67, rounded to -67.
    const double value = std::round((current - previous) / previous * 100.0);
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // An infinite current value lands here or below and is clamped too.
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Surrogates encode code points above every BMP character.
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        // UTF-16 puts surrogates (0xD800 to 0xDFFF) below units from 0xE000 up, though they encode
        // larger code points: U+FF01 against U+1F600 compares 0xFF01 with 0xD83D, yet U+FF01 must
        // sort first. So in a mixed pair the surrogate is the greater.
        if (xs != ys)
            return ys;
        // Two surrogates, or two non-surrogates, already compare in code-point order by unit.
        return x < y;
    }
    return a.size() < b.size();
}

namespace {

    // Customers of `sales` not seen in any scope sale dated before `before`.
    qint64 newUsers(const std::vector<const RecordedSale*>& sales, const std::vector<const RecordedSale*>& scopeSales,
                    qint64 before)
    {
        QSet<QString> keys;
        for (const RecordedSale* sale : sales) {
            if (std::optional<QString> key = customerKey(*sale))
                keys.insert(*key);
        }
        if (keys.isEmpty())
            return 0;
        // Keys seen in any scope sale before `before` are removed, leaving first-time customers;
        // the period's own sales from gather() are never earlier than `before`, so they cannot
        // remove themselves.
        for (const RecordedSale* sale : scopeSales) {
            if (sale->date.toMSecsSinceEpoch() < before) {
                if (std::optional<QString> key = customerKey(*sale))
                    keys.remove(*key);
            }
        }
        return keys.size();
    }

    Decimal average(const Decimal& revenue, size_t count)
    {
        // An empty period's average is zero rather than a division by zero.
        if (count == 0)
            return Decimal();
        return revenue / Decimal(static_cast<std::int64_t>(count));
    }

} // namespace

void fill(SalesSummary& summary, const Activity& activity, qint64 start, qint64 previousStart)
{
    Decimal grossPaid;
    Decimal refunded;
    Decimal salesTax;
    Decimal refundTax;
    for (const RecordedSale* sale : activity.current) {
        grossPaid += sale->amount;
        if (sale->tax)
            salesTax += *sale->tax;
    }
    for (const RecordedRefund* refund : activity.currentRefunds) {
        refunded += refund->amount;
        if (refund->tax)
            refundTax += *refund->tax;
    }
    const Decimal taxCollected = salesTax - refundTax;
    // Gross 100 with sales tax 20, less a refund of 10 carrying tax 2, gives tax collected 18 and
    // revenue (100 - 10) - 18 = 72.
    const Decimal revenue = (grossPaid - refunded) - taxCollected;

    Decimal previousSales;
    Decimal previousRefunds;
    // The previous revenue nets each item on its own, which sums to the same result as the current
    // formula.
    for (const RecordedSale* sale : activity.previous)
        previousSales += net(sale->amount, sale->tax);
    for (const RecordedRefund* refund : activity.previousRefunds)
        previousRefunds += net(refund->amount, refund->tax);
    const Decimal previousRevenue = previousSales - previousRefunds;

    const qint64 users = newUsers(activity.current, activity.scopeSales, start);
    const qint64 previousUsers = newUsers(activity.previous, activity.scopeSales, previousStart);

    const Decimal averageSale = average(revenue, activity.current.size());
    const Decimal previousAverage = average(previousRevenue, activity.previous.size());

    std::set<QString, decltype(&codePointLess)> providers(&codePointLess);
    bool taxUnknown = false;
    bool taxEstimated = false;
    for (const RecordedSale* sale : activity.current) {
        if (sale->provider)
            providers.insert(*sale->provider);
        // One sale or refund without a tax amount marks the summary's tax unknown; any estimated
        // one marks it estimated.
        taxUnknown = taxUnknown || !sale->tax;
        taxEstimated = taxEstimated || sale->taxEstimated.value_or(false);
    }
    for (const RecordedRefund* refund : activity.currentRefunds) {
        taxUnknown = taxUnknown || !refund->tax;
        taxEstimated = taxEstimated || refund->taxEstimated;
    }

    summary.sales = static_cast<qint64>(activity.current.size());
    summary.revenue = revenue;
    summary.users = users;
    summary.growth = {
        growth(static_cast<double>(activity.current.size()), static_cast<double>(activity.previous.size())),
        growth(revenue.toDouble(), previousRevenue.toDouble()),
        growth(averageSale.toDouble(), previousAverage.toDouble()),
        growth(static_cast<double>(users), static_cast<double>(previousUsers)),
    };
    summary.providers = QStringList(providers.begin(), providers.end());
    summary.grossPaid = grossPaid;
    summary.taxCollected = taxCollected;
    summary.refunded = refunded;
    summary.taxUnknown = taxUnknown;
    summary.taxEstimated = taxEstimated;
}

Activity gather(const std::vector<RecordedSale>& sales, const std::vector<RecordedRefund>& refunds,
                const ServiceNames& names, const QString& scopeKey, const QString& currency,
                const std::optional<QString>& serviceID, bool demo, qint64 previousStart, qint64 start, qint64 end)
{
    // A sale without a currency is counted as EUR.
    const QString eur = QStringLiteral("EUR");
    Activity activity;
    for (const RecordedSale& sale : sales) {
        if (sale.demo != demo || sale.currency.value_or(eur) != currency || names.serviceKey(sale) != scopeKey)
            continue;
        // Every scope sale is kept regardless of date, since newUsers needs the history before
        // each period.
        activity.scopeSales.push_back(&sale);
        const qint64 at = sale.date.toMSecsSinceEpoch();
        // Bounds are half-open in milliseconds; sales outside both periods stay only in
        // scopeSales.
        if (at >= start && at < end)
            activity.current.push_back(&sale);
        else if (at >= previousStart && at < start)
            activity.previous.push_back(&sale);
    }
    // Refunds are matched by service id, so a scope without one, or a demo scope, gets none and
    // its revenue is not reduced.
    if (serviceID && !demo) {
        for (const RecordedRefund& refund : refunds) {
            if (refund.serviceID != *serviceID || refund.currency != currency)
                continue;
            const qint64 at = refund.date.toMSecsSinceEpoch();
            if (at >= start && at < end)
                activity.currentRefunds.push_back(&refund);
            else if (at >= previousStart && at < start)
                activity.previousRefunds.push_back(&refund);
        }
    }
    return activity;
}

} // namespace SummaryFigures
