#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Defaults;
class PaperNotifications;
class SalesHistory;
struct ReceiptNotification;

// The sales history and the receipt queue, each made on first use and kept for
// the life of the application. In a check launch both live outside the user's
// files: the queue in memory, the history in the temp folder under a throw-away
// defaults suite, both removed with the stores. The launch reads the history in slices while the event loop
// runs; history() always gives it loaded (reading the rest at once if need be).
// The queue prints nothing until its entries were checked against the loaded
// history.
class AppStores : public QObject {
    Q_OBJECT
public:
    // What the queue asks of the roll and where it delivers.
    struct QueueHooks {
        std::function<int()> visibleCount;
        std::function<void(const ReceiptNotification&)> deliver;
        // Whether a receipt could be shown now (a screen exists).
        std::function<bool()> canShow;
    };

    AppStores(Defaults& defaults, QString dataFolder, bool checkMode, QueueHooks hooks, QObject* parent = nullptr);
    ~AppStores() override;

    SalesHistory& history();
    // The history as it is, made on first use (read in slices when asked); it
    // may still be loading.
    SalesHistory& historyStore(bool inSlices = false);
    PaperNotifications& notifications();
    // The queue when it was made, without making it.
    PaperNotifications* notificationsIfMade() const { return notifications_.get(); }

    // Once the history has loaded: a queue made before then is checked now.
    void historyDidLoad();

private:
    // Drops queued receipts whose record the loaded history lacks; the queue
    // prints only after this.
    void checkQueueAgainstHistory();

    Defaults& defaults_;
    const QString dataFolder_;
    const bool checkMode_;
    QueueHooks hooks_;
    // A check launch's throw-away defaults suite and history folder, kept as
    // long as its history.
    std::unique_ptr<Defaults> diagnosticsDefaults_;
    QString diagnosticsFolder_;
    std::unique_ptr<SalesHistory> history_;
    std::unique_ptr<PaperNotifications> notifications_;
    bool queueChecked_ = false;
};
