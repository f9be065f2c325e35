#pragma once

#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptNotification.h"
#include "receipts/roll/RollViews.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Compositing;
class Defaults;
class PaperNotifications;
class QScreen;
class QWidget;
class ReceiptSound;

// A receipt off the roll is owned by its undo step; on the roll, by the roll.
using ReceiptHandle = std::shared_ptr<ReceiptView>;

// One receipt taken off the roll, with the place it had.
struct DismissedReceipt {
    ReceiptHandle receipt;
    int index = 0;
};

// One undoable removal: the receipts it took off the roll and, for close-all,
// the queued receipts it took out of the queue.
struct DismissalAction {
    std::vector<DismissedReceipt> receipts;
    std::vector<ReceiptNotification> pending;
};

// The paper roll on the desktop: a floating panel hanging from the top of the
// chosen screen, with the receipts stacked newest on top, tear-off on click,
// undo, close-all and the two sounds. The application delegate owns one and
// reaches the rest of the program through `Hooks`.
class ReceiptRoll : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The screen showing the tray icon, when known.
        std::function<QScreen*()> statusItemScreen;
        // The receipt queue; may answer nothing.
        std::function<PaperNotifications*()> notifications;
        // A receipt's connect button: open the connection settings.
        std::function<void()> showConnectSettings;
        // A receipt's create-image button, with the rendered receipt.
        std::function<void(const QImage&)> showPostEditor;
        // The connected screens in system order; the application's when unset.
        std::function<QList<QScreen*>()> screens;
    };

    static constexpr int undoLimit = 50;
    static constexpr int growDurationMs = 850;
    static constexpr int shrinkDurationMs = 350;

    // `arguments` are the launch arguments (check modes, "--verify-roll").
    // The roll follows the desktop's compositing.
    ReceiptRoll(Defaults& defaults, Hooks hooks, QStringList arguments, QObject* parent = nullptr);
    ~ReceiptRoll() override;

    // Follows `compositing` from now on, the panel at once: with it the paper
    // casts its soft shadow into transparent margins; without it the panel
    // takes the shape of the paper and nothing else shows. None counts as
    // compositing.
    void follow(Compositing* compositing);
    bool isComposited() const;

    // Wraps a new receipt view for the roll.
    static ReceiptHandle hold(ReceiptView* receipt);

    // The defaults key naming the chosen display.
    const QString monitorPreferenceKey;

    RollPanel* receiptPanel() const { return panel_; }
    PaperContainer* container() const;
    const std::vector<ReceiptHandle>& receipts() const { return receipts_; }
    // What the receipt queue counts as on the roll: receipts being torn off included.
    int visibleCount() const { return static_cast<int>(receipts_.size()); }
    const std::vector<DismissalAction>& dismissedReceipts() const { return dismissedReceipts_; }
    int layoutRevision() const { return layoutRevision_; }
    ReceiptView* postSourceReceipt() const { return postSourceReceipt_; }
    // Whether the receipt's tear-off picture is falling right now.
    bool isFalling(const ReceiptView* receipt) const { return ghosts_.value(receipt) != nullptr; }

    // Loads "sale" (mp3) and "remove" (wav) from the resources; a sound whose file
    // is missing stays missing.
    void loadSounds();
    void setSounds(std::unique_ptr<ReceiptSound> sale, std::unique_ptr<ReceiptSound> remove);
    ReceiptSound* saleSound() const { return saleSound_.get(); }
    ReceiptSound* removeSound() const { return removeSound_.get(); }

    // Puts a receipt on the roll at `index` (the top when none) and, with
    // `layout`, lays the roll out and shows the panel. With no screen at all the
    // receipt is not added and false is returned.
    bool showTicket(ReceiptHandle receipt, std::optional<int> index, bool layout);
    // A new receipt on top of the roll, laid out and brought forward.
    bool showTicket(ReceiptView* receipt) { return showTicket(hold(receipt), std::nullopt, true); }

    // The screen the roll hangs from: the stored display, else the tray icon's
    // screen, else the primary, else the first; none only without any screen.
    QScreen* targetScreen() const;
    static std::optional<QString> monitorID(const QScreen* screen);
    // The panel's left edge for the position option ("Left", "Right", else centre).
    int rollX(const QScreen* screen, int width) const;
    static int rollX(const QRect& frame, const QRect& visibleFrame, const QString& position, int width);

    // Lays the roll out on the target screen, sliding receipts when `animated`.
    void moveReceiptToSelectedScreen(bool animated);
    // Gives the panel `frame` without moving the receipts inside it.
    void resizeRoll(RollPanel* panel, const QRect& frame);
    static void resizePaperCanvas(QWidget* view, int height);
    // Where the last layout put a receipt (its slide may still be running).
    std::optional<QPoint> targetPosition(const ReceiptView* receipt) const;

    // After a change of preferences: restyle every receipt and lay out at once.
    void refreshReceipts();
    // Outside check modes: trims the roll to `maxVisibleReceipts` (1…20), oldest
    // first, each as its own undo step, then lets the queue deliver.
    void enforceReceiptLimit();

    // Takes a receipt off the roll, recorded for undo; `animated` tears it off.
    void dismissReceipt(ReceiptView* receipt, bool animated);
    // Removes a receipt without recording anything and lays the rest out.
    void removeReceipt(ReceiptView* receipt, bool animated);
    // Clears the roll and the queue as one undoable step.
    void closeAllReceipts();
    // Brings back the newest step. Without any screen the step is kept.
    void undoDismissedReceipt();
    // The sale sound, when sounds are on and not under "--verify-roll".
    void playReceiptSound();

    // Menu state.
    bool canUndo() const { return !dismissedReceipts_.empty(); }
    bool canCloseAll() const;

    bool isCheckMode() const;

    // The region of the panel that takes clicks: the receipts (and a falling
    // receipt) with the reach of their shadow; the rest reaches the desktop.
    QRegion inputRegion() const;
    // The pixels of the panel that paper covers whole where it stands now,
    // a falling receipt's included: the panel's shape without compositing.
    QRegion paperShape() const;

Q_SIGNALS:
    // The roll or the undo stack changed (menus re-read their state).
    void changed();

private:
    bool soundsAllowed() const;
    PaperNotifications* queue() const;
    void pushUndo(DismissalAction action);
    void installCallbacks(ReceiptView* receipt);
    void stopAnimations(ReceiptView* receipt);
    void dropPanel();
    void updateMask();
    // After the paper moved without a layout (a slide or a fall): the shape follows it.
    void followPaper();
    void applyCompositing();
    int indexOf(const ReceiptView* receipt) const;

    Defaults& defaults_;
    Hooks hooks_;
    QStringList arguments_;

    QPointer<Compositing> compositing_;
    QPointer<RollPanel> panel_;
    std::vector<ReceiptHandle> receipts_;
    std::vector<DismissalAction> dismissedReceipts_;
    int layoutRevision_ = 0;
    std::unique_ptr<ReceiptSound> saleSound_;
    std::unique_ptr<ReceiptSound> removeSound_;
    QPointer<ReceiptView> postSourceReceipt_;

    QHash<const ReceiptView*, QPoint> targets_;
    QHash<const ReceiptView*, QPointer<TearOffGhost>> ghosts_;
};
