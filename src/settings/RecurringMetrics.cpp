/*
 * Turns the stored subscription snapshots into the texts of a connection card's MRR block and
 * shows them. RecurringMetrics::make picks the connection's snapshot and derives the title, one
 * amount line per currency and an exclusion line. RecurringMetricsView::refresh discards its
 * labels and rebuilds them from a fresh make. tick only rewrites the "As of … ago" label through
 * relativeElapsed. The age label exists only after a refresh that found a snapshot, so until then
 * tick does nothing, and texts reads the same metrics back for tests.
 */
#include "settings/RecurringMetrics.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/CurrencyAmount.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/Subscriptions.h"
#include "settings/AppTheme.h"
#include "settings/SettingsCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <algorithm>
#include <set>

RecurringMetrics RecurringMetrics::make(const std::vector<SubscriptionCollection>& collections,
                                        const QString& connectionID, bool privacy, const QDateTime& now)
{
    RecurringMetrics metrics;
    // Only the first snapshot with this serviceID counts; later ones with the same ID are ignored.
    const auto found = std::find_if(collections.begin(), collections.end(),
                                    [&](const SubscriptionCollection& c) { return c.serviceID == connectionID; });
    // No snapshot: every field keeps its default and hasSnapshot stays false, so the view shows
    // the pending text.
    if (found == collections.end())
        return metrics;
    const SubscriptionCollection& snapshot = *found;
    metrics.hasSnapshot = true;
    metrics.updatedAt = snapshot.updatedAt;
    const std::int64_t excludedCount = snapshot.excludedCount();
    // A single excluded subscription is enough to mark the whole figure partial.
    metrics.title = excludedCount > 0 ? QStringLiteral("Fixed MRR · partial") : QStringLiteral("MRR · before tax");
    metrics.noActiveSubscriptions = snapshot.subscriptions.empty();
    // Each currency's MRR is computed at `now`, and `privacy` goes to the label so it can mask the
    // amount.
    for (const QString& currency : snapshot.currencies())
        metrics.amountLines.append(CurrencyAmount::label(snapshot.mrr(currency, now), currency, privacy)
                                   + QStringLiteral(" / month"));
    if (excludedCount > 0) {
        // Distinct reasons in code-unit order (capitals before small letters).
        std::set<QString> reasons;
        for (const RecurringSubscription& subscription : snapshot.subscriptions) {
            // Only subscriptions with no monthly amount and a reason add to the list. The number
            // comes from excludedCount(), so the count and the reasons are derived separately:
            // with a count of 3 and reasons "B", "a", "B" the line reads "3 excluded: B; a".
            if (!subscription.monthlyAmount && subscription.exclusionReason)
                reasons.insert(*subscription.exclusionReason);
        }
        QStringList joined(reasons.begin(), reasons.end());
        metrics.excluded = QString::number(excludedCount) + QStringLiteral(" excluded: ")
            + joined.join(QStringLiteral("; "));
    }
    return metrics;
}

QString relativeElapsed(const QDateTime& from, const QDateTime& now, const QLocale& locale)
{
    // secsTo is negative when `from` is after `now`; clamping makes that "0 sec".
    const qint64 seconds = std::max<qint64>(0, from.secsTo(now));
    // The largest unit, then the next one unless it is zero.
    qint64 major = seconds, minor = 0;
    icu::MeasureUnit majorUnit = icu::MeasureUnit::getSecond(), minorUnit = icu::MeasureUnit::getSecond();
    // 93,784 s gives 1 day and 7,384 s left, which is 2 hr. Under a minute both units are seconds
    // and minor stays 0, so only the seconds are shown.
    if (seconds >= 86400) {
        major = seconds / 86400, minor = seconds % 86400 / 3600;
        majorUnit = icu::MeasureUnit::getDay(), minorUnit = icu::MeasureUnit::getHour();
    } else if (seconds >= 3600) {
        major = seconds / 3600, minor = seconds % 3600 / 60;
        majorUnit = icu::MeasureUnit::getHour(), minorUnit = icu::MeasureUnit::getMinute();
    } else if (seconds >= 60) {
        // 125 s gives 2 min and 5 sec; minorUnit is still the second set above.
        major = seconds / 60, minor = seconds % 60;
        majorUnit = icu::MeasureUnit::getMinute();
    }

    // Qt's C locale has no ICU counterpart: it reads as American English.
    const QByteArray name = locale.language() == QLocale::C ? QByteArrayLiteral("en_US") : locale.name().toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    // One status runs through construction, both measures and formatting, so a failure at any step
    // leads to the fallback below.
    const icu::MeasureFormat format(icu::Locale(name.constData()), UMEASFMT_WIDTH_SHORT, status);
    const icu::Measure measures[] = {
        icu::Measure(icu::Formattable(int64_t(major)), majorUnit.clone(), status),
        icu::Measure(icu::Formattable(int64_t(minor)), minorUnit.clone(), status),
    };
    icu::UnicodeString text;
    icu::FieldPosition position;
    // A zero minor part is left out: 7,200 s formats as "2 hr", not "2 hr, 0 min".
    format.formatMeasures(measures, minor > 0 ? 2 : 1, text, position, status);
    if (U_FAILURE(status))
        return QString::number(seconds) + QStringLiteral(" sec");
    // ICU's UnicodeString holds UTF-16 like QChar, so its buffer is copied into the QString as is,
    // with its length.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

RecurringMetricsView::RecurringMetricsView(SalesHistory* history, Defaults& defaults, const QString& connectionID,
                                           QWidget* parent)
    : QWidget(parent)
    , history_(history)
    , defaults_(defaults)
    , connectionID_(connectionID)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    refresh();
}

void RecurringMetricsView::refresh()
{
    // Old labels are hidden at once so they vanish before the rebuild, and deleted later through
    // the event loop.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old age label is about to be deleted; tick and texts test this pointer before use.
    age_ = nullptr;
    const bool privacy = ReceiptOptions::read(defaults_).privacy;
    // Without a history an empty list goes to make, which finds no snapshot; it is static so the
    // reference stays valid.
    static const std::vector<SubscriptionCollection> none;
    metrics_ = RecurringMetrics::make(history_ ? history_->subscriptionCollections() : none, connectionID_, privacy,
                                      Clock::now());
    const QColor muted = AppTheme::muted();
    // The pending text is the block's only label and age_ stays null, so tick has nothing to
    // update.
    if (!metrics_.hasSnapshot) {
        layout_->addWidget(settingsLabel(RecurringMetrics::pendingText(), AppTheme::caption(), muted, true, this));
        return;
    }
    // Title, note and amounts take the card's muted colour.
    layout_->addWidget(settingsLabel(metrics_.title, AppTheme::caption(QFont::DemiBold), muted, false, this));
    if (metrics_.noActiveSubscriptions)
        layout_->addWidget(
            settingsLabel(QStringLiteral("No active subscriptions"), AppTheme::caption(), muted, false, this));
    for (const QString& line : metrics_.amountLines) {
        QLabel* amount = settingsLabel(line, AppTheme::font(17, QFont::DemiBold), muted, false, this);
        amount->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout_->addWidget(amount);
    }
    if (metrics_.excluded)
        layout_->addWidget(settingsLabel(*metrics_.excluded, AppTheme::caption(), muted, true, this));
    auto* ageRow = new QWidget(this);
    QHBoxLayout* ageLayout = rowLayout(ageRow, 4);
    ageLayout->addWidget(settingsLabel(QStringLiteral("As of"), AppTheme::caption(), muted, false, ageRow));
    age_ = settingsLabel(QString(), AppTheme::caption(), muted, false, ageRow);
    ageLayout->addWidget(age_);
    ageLayout->addWidget(settingsLabel(QStringLiteral("ago"), AppTheme::caption(), muted, false, ageRow));
    ageLayout->addStretch(1);
    layout_->addWidget(ageRow);
    tick();
}

void RecurringMetricsView::tick()
{
    // Only the age text moves; the amounts keep the "now" of the last refresh.
    if (age_ && metrics_.hasSnapshot)
        age_->setText(relativeElapsed(metrics_.updatedAt, Clock::now()));
}

QStringList RecurringMetricsView::texts() const
{
    QStringList out;
    if (!metrics_.hasSnapshot)
        return { RecurringMetrics::pendingText() };
    out.append(metrics_.title);
    if (metrics_.noActiveSubscriptions)
        out.append(QStringLiteral("No active subscriptions"));
    out += metrics_.amountLines;
    if (metrics_.excluded)
        out.append(*metrics_.excluded);
    out.append(QStringLiteral("As of ") + (age_ ? age_->text() : QString()) + QStringLiteral(" ago"));
    return out;
}
