/*
 * Decides, on each refresh, which daily, weekly and monthly periods have closed since the boundary
 * stored in the defaults. For each closed period it hands the summaries to the delivery callback
 * and runs best-period evaluation for milestones, then stores the new period start and aims a
 * single-shot timer at the earliest upcoming period end. The timer, a wake signal and application
 * activation all lead into refresh() with the current clock time. handedOut_ carries state across
 * refreshes, so a period whose milestone could not be saved is evaluated again without its
 * summaries being delivered twice.
 */
#include "ledger/SummaryScheduler.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "ledger/SalesHistory.h"
#include "ledger/SummaryCalendar.h"
#include "platform/SystemWake.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

// Pairs each period with the preference key whose boolean decides whether that period's summaries
// are delivered.
struct Scheduled {
    SummaryPeriod period;
    const QString& toggle;
};

} // namespace

SummaryScheduler::SummaryScheduler(SalesHistory& history, Defaults& defaults, Deliver deliver, Milestone milestone,
                                   SystemWake* wake, QObject* parent)
    : QObject(parent)
    , history_(history)
    , defaults_(defaults)
    , deliver_(std::move(deliver))
    , milestone_(std::move(milestone))
{
    // Single-shot because every refresh() stops the timer and starts it again with a newly
    // computed delay.
    timer_.setSingleShot(true);
    // Aimed at a boundary, so it must not drift by the coarse timer's 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(Clock::now()); });
    // Without a wake source the connection handle stays default, and disconnecting it in stop()
    // just returns false.
    if (wake)
        wakeConnection_ = connect(wake, &SystemWake::woke, this, [this] { refresh(Clock::now()); });
}

SummaryScheduler::~SummaryScheduler() = default;

void SummaryScheduler::refreshOnActivation(QGuiApplication* app)
{
    // Only the change to active triggers a refresh; becoming inactive or hidden does nothing.
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh(Clock::now());
    });
}

QString SummaryScheduler::boundaryKey(SummaryPeriod period)
{
    return QStringLiteral("summaryBoundary.") + SummaryPeriods::rawValue(period);
}

void SummaryScheduler::stop()
{
    // The wake connection is dropped and its handle cleared, so a second stop() has nothing left
    // to disconnect, and refresh() does not reconnect it.
    timer_.stop();
    disconnect(wakeConnection_);
    wakeConnection_ = {};
}

void SummaryScheduler::refresh(const QDateTime& now)
{
    timer_.stop();
    // An hour ahead is the latest point the timer is aimed at, even when every period ends later
    // or none has a computable end.
    QDateTime next = now.addSecs(3600);
    const QTimeZone zone = SummaryCalendar::timeZone();
    const Scheduled periods[] = {
        { SummaryPeriod::daily, TilloryPreferences::dailySummary },
        { SummaryPeriod::weekly, TilloryPreferences::weeklySummary },
        { SummaryPeriod::monthly, TilloryPreferences::monthlySummary },
    };

    for (const Scheduled& scheduled : periods) {
        const std::optional<QDateTime> start = SummaryCalendar::periodStart(scheduled.period, now, zone);
        const std::optional<QDateTime> end = SummaryCalendar::periodEnd(scheduled.period, now, zone);
        // A period whose start or end the calendar cannot compute is skipped: its boundary stays
        // as it was and it does not shorten the delay.
        if (!start || !end)
            continue;
        const QString key = boundaryKey(scheduled.period);
        const QVariant stored = defaults_.value(key);
        // A stored value that is missing, not a date-time, or invalid counts as no boundary:
        // nothing is delivered and the current start is simply recorded.
        const std::optional<QDateTime> boundary = stored.typeId() == QMetaType::QDateTime
                && stored.toDateTime().isValid()
            ? std::optional<QDateTime>(stored.toDateTime())
            : std::nullopt;

        bool recorded = true;
        // Only a strictly later start means the period rolled over; an equal start means this
        // period was already handled.
        if (boundary && *start > *boundary) {
            const qint64 startMs = start->toMSecsSinceEpoch();
            const auto handed = handedOut_.find(scheduled.period);
            // True when an earlier refresh already delivered this same start but could not store
            // its boundary; delivery is then skipped and only milestones are evaluated again.
            const bool alreadyHandedOut = handed != handedOut_.end() && handed->second == startMs;
            const bool enabled = defaults_.boolean(scheduled.toggle);
            std::vector<SalesSummary> summaries;
            try {
                summaries = history_.summaries(scheduled.period, *start);
            } catch (const std::exception&) {
                // Amounts in the history beyond what a decimal holds: this period
                // has no summary, and the scheduler keeps its timer.
            }
            // An empty list, including one left by a failed lookup, keeps recorded true, so the
            // boundary still advances.
            for (const SalesSummary& summary : summaries) {
                if (enabled && !alreadyHandedOut && deliver_)
                    deliver_(summary);
                // Milestones are evaluated for every summary, whatever the toggle or an earlier
                // delivery.
                const SalesHistory::BestPeriodResult best = history_.evaluateBestPeriod(scheduled.period, summary,
                                                                                        *start);
                if (best.milestone && milestone_)
                    milestone_(*best.milestone);
                if (best.saveFailed)
                    recorded = false;
            }
            // On success the memory for this period is cleared; after a failed save the start in
            // milliseconds is kept, so the retry recognises it.
            if (recorded)
                handedOut_.erase(scheduled.period);
            else
                handedOut_[scheduled.period] = startMs;
        }
        // A milestone that could not be saved keeps the boundary where it was,
        // so the next refresh evaluates the period again.
        if (recorded)
            defaults_.set(key, start->toUTC());
        // Each computable period end can pull the wake-up earlier; for example, at 23:30 with the
        // daily end at midnight, next becomes midnight, 30 minutes ahead.
        next = std::min(next, *end);
    }

    // The delay is clamped between 1 s and 1 h: an end already reached, or only 250 ms away, gives
    // 1000 ms. The cap keeps the int cast in range.
    const qint64 delay = std::max<qint64>(1000, now.msecsTo(next));
    timer_.start(static_cast<int>(std::min<qint64>(delay, 3600 * 1000)));
}
