/*
 * Defines the fallback value of each preference and the set of keys whose change means the
 * settings must be applied again. It also provides readers that turn stored preferences into
 * receipt options and quiet-hour decisions. ReceiptOptions masks customer and amount text when
 * privacy mode is on.
 */
#include "ledger/Preferences.h"

#include "core/Defaults.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace TilloryPreferences {

// read() repeats the style and position values from here as its own fallbacks when those keys are
// missing.
QVariantMap defaultValues()
{
    return {
        { defaultCurrency, QStringLiteral("EUR") },
        { launchAtLogin, true },
        { showInMenuBar, true },
        { playSaleSound, true },
        { receiptStyle, QStringLiteral("Thermal") },
        { receiptPosition, QStringLiteral("Center") },
        { showProduct, true },
        { showAmount, true },
        { showCountry, true },
        { showDate, true },
        { showCustomer, false },
        { showProvider, false },
        { printAnimation, true },
        { dailySummary, true },
        { weeklySummary, true },
        { monthlySummary, true },
        { milestoneReceipts, true },
        { privacyMode, false },
        { pauseReceipts, false },
        { maxVisibleReceipts, 5 },
        { groupSales, true },
        { quietHours, false },
        { quietStartHour, 22 },
        { quietEndHour, 8 },
    };
}

void registerDefaults()
{
    Defaults::registerDefaults(defaultValues());
}

// launchAtLogin and playSaleSound are not part of this set, so a change to either answers false.
bool appliesSettings(const QString& key)
{
    static const QSet<QString> keys { pauseReceipts,  maxVisibleReceipts, groupSales,    quietHours,
                                      quietStartHour, quietEndHour,       showInMenuBar, defaultCurrency,
                                      receiptStyle,   receiptPosition,    showProduct,   showAmount,
                                      showCountry,    showDate,           showCustomer,  showProvider,
                                      printAnimation, privacyMode,        dailySummary,  weeklySummary,
                                      monthlySummary, milestoneReceipts };
    return keys.contains(key);
}

} // namespace TilloryPreferences

ReceiptOptions ReceiptOptions::current()
{
    return read(Defaults::standard());
}

ReceiptOptions ReceiptOptions::read(const Defaults& defaults)
{
    using namespace TilloryPreferences;
    ReceiptOptions options;
    options.style = defaults.string(receiptStyle).value_or(QStringLiteral("Thermal"));
    options.position = defaults.string(receiptPosition).value_or(QStringLiteral("Center"));
    options.product = defaults.boolean(showProduct);
    options.amount = defaults.boolean(showAmount);
    options.country = defaults.boolean(showCountry);
    options.date = defaults.boolean(showDate);
    options.customer = defaults.boolean(showCustomer);
    options.provider = defaults.boolean(showProvider);
    options.animation = defaults.boolean(printAnimation);
    options.privacy = defaults.boolean(privacyMode);
    return options;
}

QString ReceiptOptions::customerLabel(const QString& text) const
{
    if (!privacy)
        return text;

    const QChar at = QLatin1Char('@');
    qsizetype begin = 0;
    // Skips any leading '@' characters and splits at the next '@'. Text that is only '@'
    // characters, has no '@', or has nothing after the split becomes "***". For example, "ab@c"
    // gives "a***@c" and "name" gives "***".
    while (begin < text.size() && text.at(begin) == at)
        ++begin;
    const qsizetype split = text.indexOf(at, begin);
    if (begin >= text.size() || split < 0 || split + 1 >= text.size())
        return QStringLiteral("***");

    const QString local = text.mid(begin, split - begin);
    // Keeps the first grapheme cluster, not the first code unit, so an accented letter or a
    // surrogate pair is never cut in half; the domain after the split is shown in full.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, local);
    const qsizetype firstEnd = graphemes.toNextBoundary();
    const QString first = local.left(firstEnd > 0 ? firstEnd : 1);
    return first + QStringLiteral("***@") + text.mid(split + 1);
}

QString ReceiptOptions::amountLabel(const QString& text) const
{
    if (!privacy)
        return text;
    // Replaces only ASCII digits, so separators and currency signs remain: "€49.00" becomes
    // "€**.**".
    QString masked = text;
    for (QChar& c : masked) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QLatin1Char('*');
    }
    return masked;
}

bool NotificationPolicy::quiet(const QDateTime& date, const QTimeZone& zone) const
{
    using namespace TilloryPreferences;
    // Uses the injected defaults when one is set, else the standard store.
    const Defaults& store = defaults ? *defaults : Defaults::standard();
    if (!store.boolean(quietHours))
        return false;
    const std::int64_t start = store.integer(quietStartHour);
    const std::int64_t end = store.integer(quietEndHour);
    const int hour = date.toTimeZone(zone).time().hour();
    // Equal start and end hours make the whole day quiet.
    if (start == end)
        return true;
    if (start < end)
        return start <= hour && hour < end;
    // A start after the end wraps past midnight: 22 and 8 make hours 22 to 23 and 0 to 7 quiet.
    return hour >= start || hour < end;
}
