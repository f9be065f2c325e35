#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class Defaults;
class QLabel;
class QVBoxLayout;
class SalesHistory;
struct SubscriptionCollection;

// The monthly recurring revenue of one payment connection, from the latest
// subscription snapshot the history keeps for it: the texts the block shows.
struct RecurringMetrics {
    bool hasSnapshot = false;
    QString title; // "MRR · before tax" or "Fixed MRR · partial"
    bool noActiveSubscriptions = false;
    QStringList amountLines; // one per currency, ascending: "$49.00 / month"
    std::optional<QString> excluded; // "2 excluded: reason; reason"
    QDateTime updatedAt;

    static QString pendingText() { return QStringLiteral("MRR will appear after a successful sync."); }

    // The first snapshot whose serviceID is `connectionID`, in stored order.
    static RecurringMetrics make(const std::vector<SubscriptionCollection>& collections, const QString& connectionID,
                                 bool privacy, const QDateTime& now);
};

// Relative elapsed time in its two largest units, in the short style of
// `locale`: in English "5 sec", "2 min, 5 sec", "1 hr, 20 min", "3 days, 4 hr";
// "0 sec" for a moment in the future.
QString relativeElapsed(const QDateTime& from, const QDateTime& now, const QLocale& locale = QLocale());

// The block inside a connection card's details. Rebuilt by refresh() with a
// fresh "now" and privacy reading; tick() only advances the age line.
class RecurringMetricsView : public QWidget {
    Q_OBJECT
public:
    // Privacy is read from `defaults` at each refresh.
    RecurringMetricsView(SalesHistory* history, Defaults& defaults, const QString& connectionID,
                         QWidget* parent = nullptr);

    void refresh();
    void tick();
    const RecurringMetrics& metrics() const { return metrics_; }
    // Every text on show, top to bottom (tests).
    QStringList texts() const;

private:
    SalesHistory* history_;
    Defaults& defaults_;
    QString connectionID_;
    RecurringMetrics metrics_;
    QVBoxLayout* layout_;
    QLabel* age_ = nullptr;
};
