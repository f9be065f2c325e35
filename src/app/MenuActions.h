#pragma once

#include "analytics/GoogleAnalytics.h"
#include "app/MenuModel.h"
#include "app/PaymentSources.h"
#include "app/StatusMenu.h"
#include "ledger/SalesSummary.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class AppStores;
class AppWindows;
class Defaults;
class QDateEdit;
class ReceiptRoll;

// The custom-period dialog: two dates, "From" and "Through", picked with
// calendar pop-ups.
class CustomPeriodDialog : public QDialog {
    Q_OBJECT
public:
    // Starts at the week ending today: six days ago through today.
    explicit CustomPeriodDialog(QWidget* parent = nullptr);

    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* throughEdit() const { return through_; }
    QDate from() const;
    QDate through() const;

private:
    QDateEdit* from_ = nullptr;
    QDateEdit* through_ = nullptr;
};

// What the menus do: the actions of the status menu and the application menu,
// and the rule that enables them. Reports never draw receipts themselves: a
// reprint goes straight to the roll, period reports through the receipt queue,
// website reports through the analytics client.
class MenuActions : public QObject {
    Q_OBJECT
public:
    // What the actions reach.
    struct Services {
        Defaults& defaults;
        AppStores& stores;
        ReceiptRoll& roll;
        PaymentSources sources;
        GoogleAnalytics& analytics;
        AppWindows& windows;
    };

    static inline const QString noSalesMessage = QStringLiteral("No sales in this period");
    static inline const QString noSalesPeriodText = QStringLiteral(
        "A report will appear once a connected payment source has synced a successful sale.");
    static inline const QString noSalesCustomText = QStringLiteral(
        "There are no synced sales between the selected dates.");
    // The history holds amounts whose sum a decimal cannot hold (a damaged file).
    static inline const QString summaryFailedMessage = QStringLiteral("The summary could not be made");
    static inline const QString summaryFailedText = QStringLiteral(
        "Some amounts in the sales history are too large to add up. The history file may be damaged.");

    explicit MenuActions(Services services, QObject* parent = nullptr);

    // Runs the action of a chosen menu item, unless validation disables it now.
    void perform(MenuAction action, const QVariant& representedObject);
    // Whether an item with this action and represented object is enabled.
    bool validate(MenuAction action, const QVariant& representedObject) const;

    // The status menu's input at this moment.
    StatusMenuState statusMenuState() const;

    // The actions behind the items.
    // The newest recorded sale (of one provider, or any) printed again, or an
    // empty-state receipt when there is none to print.
    void showLatestReceipt(const std::optional<QString>& provider);
    void printReceipt() { showLatestReceipt(std::nullopt); }
    void openReceiptsFromMenu();
    void showLatestReceiptFromMenu(const QVariant& representedObject);
    void printAnalytics(const QVariant& representedObject);
    void printSummary(const QVariant& representedObject);
    void chooseCustomReportPeriod();
    // Flips "pauseReceipts" and lets the queue release what it may.
    void toggleReceiptPause();
    // Syncs every connection of every source, one after the other, forced.
    void syncAllSources();
    // Opens the Updates page, where the result shows, and checks the release feed.
    void checkForUpdates();

    void requestSummary(SummaryPeriod period);
    void printCustomSummary(const QDateTime& from, const QDateTime& through);
    void requestAnalyticsSummary(const QString& id, AnalyticsDay day);

    // The interval of the Monday-first calendar that contains `now` for the
    // period: its end is where the period's summaries end.
    static std::optional<QDateTime> periodEnd(SummaryPeriod period, const QDateTime& now);

    // An application-modal notice with one "OK" button.
    static void notice(const QString& message, const QString& informativeText);

    // The sync behind syncAllSources(), as a task that can be awaited.
    QCoro::Task<> syncEverything();

private:
    QCoro::Task<> analyticsReport(QString id, AnalyticsDay day);

    Services services_;
};
