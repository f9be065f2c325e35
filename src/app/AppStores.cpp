#include "AppStores.h"

#include "core/Defaults.h"
#include "core/Paths.h"
#include "ledger/SalesHistory.h"
#include "receipts/roll/PaperNotifications.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace {

const QString pendingReceiptsFileName = QStringLiteral("pending-receipts.json");

} // namespace

AppStores::AppStores(Defaults& defaults, QString dataFolder, bool checkMode, QueueHooks hooks, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , dataFolder_(std::move(dataFolder))
    , checkMode_(checkMode)
    , hooks_(std::move(hooks))
{
}

AppStores::~AppStores()
{
    // A check launch's history is its own: its folder goes with it (the suite's
    // file goes with the suite).
    notifications_.reset();
    history_.reset();
    if (!diagnosticsFolder_.isEmpty())
        QDir(diagnosticsFolder_).removeRecursively();
}

SalesHistory& AppStores::history()
{
    SalesHistory& ledger = historyStore();
    ledger.finishLoading();
    return ledger;
}

SalesHistory& AppStores::historyStore(bool inSlices)
{
    if (!history_) {
        const SalesHistory::LoadMode mode = inSlices ? SalesHistory::LoadMode::inSlices : SalesHistory::LoadMode::whole;
        if (checkMode_) {
            const QString suiteName = QStringLiteral("Tillory.Diagnostics.")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            diagnosticsDefaults_ = Defaults::suite(suiteName, true);
            diagnosticsFolder_ = Paths::tempFolder() + QLatin1Char('/') + suiteName;
            history_ = std::make_unique<SalesHistory>(*diagnosticsDefaults_, diagnosticsFolder_, mode);
        } else {
            // Made private before anything is read from it or written to it.
            if (QFileInfo(dataFolder_).isDir())
                Paths::ensurePrivateFolder(dataFolder_);
            history_ = std::make_unique<SalesHistory>(defaults_, dataFolder_, mode);
        }
    }
    return *history_;
}

PaperNotifications& AppStores::notifications()
{
    if (!notifications_) {
        std::optional<QString> storage;
        if (!checkMode_)
            storage = dataFolder_ + QLatin1Char('/') + pendingReceiptsFileName;
        QPointer<AppStores> self(this);
        notifications_ = std::make_unique<PaperNotifications>(
            defaults_, storage, !checkMode_, [self] { return self ? self->hooks_.visibleCount() : 0; },
            [self](const ReceiptNotification& notification) {
                if (self)
                    self->hooks_.deliver(notification);
            },
            // With no screen to print on, receipts wait in the queue; so they do
            // until the history has told which of them were recorded.
            [self] { return self && self->queueChecked_ && self->hooks_.canShow(); });
        if (!storage)
            queueChecked_ = true;
        else if (!history_ || history_->isLoaded())
            checkQueueAgainstHistory();
        // Otherwise historyDidLoad checks it.
    }
    return *notifications_;
}

void AppStores::historyDidLoad()
{
    if (notifications_ && !queueChecked_)
        checkQueueAgainstHistory();
}

void AppStores::checkQueueAgainstHistory()
{
    // Receipts saved just before a process end that kept their record out of
    // the history. Judged only by a history that loaded: an unreadable one
    // holds nothing in memory.
    if (SalesHistory& ledger = history(); ledger.isWritable()) {
        notifications_->discardUnrecorded(
            [&ledger](const QString& key) { return ledger.hasImported(key) || ledger.hasRefund(key); });
    }
    queueChecked_ = true;
}
