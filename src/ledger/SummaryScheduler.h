#pragma once

#include "ledger/HistoryRecords.h"
#include "ledger/SalesSummary.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>

class Defaults;
class QGuiApplication;
class SalesHistory;
class SystemWake;

// Prints the daily, weekly and monthly summaries when their period has ended,
// with any best-day or best-week milestone the period earned. It remembers the
// start of the period it last handled per period in the defaults
// ("summaryBoundary.Daily", ...), so a relaunch neither repeats nor invents a
// summary, and it wakes at the next boundary (at most an hour ahead), on
// system wake and when the application becomes active.
class SummaryScheduler : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const SalesSummary&)>;
    using Milestone = std::function<void(const MilestoneReceipt&)>;

    // Refreshes whenever `wake` reports a wake from sleep (none: never). Does not
    // refresh by itself.
    SummaryScheduler(SalesHistory& history, Defaults& defaults, Deliver deliver, Milestone milestone,
                     SystemWake* wake = nullptr, QObject* parent = nullptr);
    ~SummaryScheduler() override;

    // Also refresh each time `app` becomes the active application.
    void refreshOnActivation(QGuiApplication* app);

    // Delivers what boundaries have passed since the last refresh and aims the
    // timer at the next one.
    void refresh(const QDateTime& now);
    // Stops the timer and stops listening for wake; refresh() starts the timer again.
    void stop();

    static QString boundaryKey(SummaryPeriod period);

    // The pending timer (tests).
    bool isTimerActive() const { return timer_.isActive(); }
    int timerInterval() const { return timer_.interval(); }

private:
    SalesHistory& history_;
    Defaults& defaults_;
    Deliver deliver_;
    Milestone milestone_;
    QTimer timer_;
    QMetaObject::Connection wakeConnection_;
    // Boundaries whose summaries went out in this run although the boundary could
    // not be stored (a best-period milestone failed to save): the retry only
    // re-evaluates the milestones, it does not print the summaries twice.
    std::map<SummaryPeriod, qint64> handedOut_;
};
