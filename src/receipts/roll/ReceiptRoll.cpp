/*
 * Keeps the on-screen stack of receipts: one panel, placed on a chosen screen, holds a paper roll
 * view into which receipts are inserted, slid into place with the newest at the top, torn off with
 * a falling picture and put back by undo. receipts_ lists them oldest first and holds them through
 * handles; targets_ records where each one is heading and ghosts_ the falling picture of one being
 * torn off. Every change to the list ends in moveReceiptToSelectedScreen, which sets positions and
 * sizes, and in updateMask, which cuts either the window's shape or its input region, depending on
 * compositing. layoutRevision_ and per-receipt dismissal IDs let delayed steps see that they were
 * overtaken.
 */
#include "ReceiptRoll.h"

#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "platform/Compositing.h"
#include "platform/ScreenIdentity.h"
#include "receipts/PaperTexture.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/PaperShape.h"
#include "receipts/roll/ReceiptSound.h"
#include "receipts/roll/RollViews.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

const char* const rollPositionKey = "rollPosition";

// Control points (0.42, 0) and (0.58, 1), the usual ease-in-ease-out timing curve.
QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Finds only the slides made by moveReceiptToSelectedScreen, by object name among direct children,
// and deletes them at once so a later layout never finds an old slide still attached.
void stopRollPosition(QWidget* receipt)
{
    const auto animations = receipt->findChildren<QPropertyAnimation*>(QLatin1String(rollPositionKey),
                                                                       Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* animation : animations) {
        animation->stop();
        delete animation;
    }
}

} // namespace

// Following the desktop's compositing source at once sets the shadow and mask to match it from the
// first receipt on.
ReceiptRoll::ReceiptRoll(Defaults& defaults, Hooks hooks, QStringList arguments, QObject* parent)
    : QObject(parent)
    , monitorPreferenceKey(TilloryPreferences::receiptMonitorUUID)
    , defaults_(defaults)
    , hooks_(std::move(hooks))
    , arguments_(std::move(arguments))
{
    follow(&Compositing::desktop());
}

ReceiptRoll::~ReceiptRoll()
{
    // The receipts are ours, not the panel's: take them out before it goes.
    for (const ReceiptHandle& receipt : receipts_) {
        // A slide or ghost left running would refer to a receipt that is no longer inside the
        // panel.
        stopAnimations(receipt.get());
        receipt->setParent(nullptr);
    }
    delete panel_.data();
}

// The roll and undo steps both keep copies of the handle; the view is released only when the last
// copy goes.
ReceiptHandle ReceiptRoll::hold(ReceiptView* receipt)
{
    // Deleted later, never inside one of its own event handlers.
    return ReceiptHandle(receipt, [](ReceiptView* view) { view->deleteLater(); });
}

// Disconnecting from the previous source first means switching sources never leaves two
// connections calling applyCompositing.
void ReceiptRoll::follow(Compositing* compositing)
{
    if (compositing_)
        disconnect(compositing_, nullptr, this, nullptr);
    compositing_ = compositing;
    if (compositing_)
        connect(compositing_, &Compositing::changed, this, &ReceiptRoll::applyCompositing);
    applyCompositing();
}

bool ReceiptRoll::isComposited() const
{
    // Without any compositing source the desktop is treated as composited.
    return !compositing_ || compositing_->isActive();
}

// The shadow is drawn and ghosts fade only when composited; the ghost entries may be null, hence
// the check. The mask is rebuilt last because its kind depends on the same state.
void ReceiptRoll::applyCompositing()
{
    const bool composited = isComposited();
    if (PaperContainer* paper = container()) {
        paper->rollShadow()->drawn = composited;
        paper->rollShadow()->updateLayer();
    }
    for (TearOffGhost* ghost : std::as_const(ghosts_)) {
        if (ghost) {
            ghost->fades = composited;
            ghost->update();
        }
    }
    updateMask();
}

PaperContainer* ReceiptRoll::container() const
{
    return panel_ ? qobject_cast<PaperContainer*>(panel_->contentView()) : nullptr;
}

bool ReceiptRoll::isCheckMode() const
{
    // Any argument starting with --verify or --preview counts, --verify-roll included; in check
    // mode enforceReceiptLimit dismisses nothing.
    return std::any_of(arguments_.begin(), arguments_.end(), [](const QString& argument) {
        return argument.startsWith(QLatin1String("--verify")) || argument.startsWith(QLatin1String("--preview"));
    });
}

bool ReceiptRoll::soundsAllowed() const
{
    // Both conditions must hold: the preference is on and --verify-roll was not given.
    return defaults_.boolean(TilloryPreferences::playSaleSound)
        && !arguments_.contains(QStringLiteral("--verify-roll"));
}

PaperNotifications* ReceiptRoll::queue() const
{
    return hooks_.notifications ? hooks_.notifications() : nullptr;
}

int ReceiptRoll::indexOf(const ReceiptView* receipt) const
{
    const auto it = std::find_if(receipts_.begin(), receipts_.end(),
                                 [receipt](const ReceiptHandle& handle) { return handle.get() == receipt; });
    return it == receipts_.end() ? -1 : static_cast<int>(it - receipts_.begin());
}

bool ReceiptRoll::canCloseAll() const
{
    // True when closeAllReceipts would have something to take: a receipt on the roll or a queued
    // entry.
    const PaperNotifications* notifications = queue();
    return !receipts_.empty() || (notifications && notifications->pendingCount() > 0);
}

void ReceiptRoll::loadSounds()
{
    saleSound_ = ReceiptSound::load(QStringLiteral("sale"), QStringLiteral("mp3"));
    removeSound_ = ReceiptSound::load(QStringLiteral("remove"), QStringLiteral("wav"));
}

void ReceiptRoll::setSounds(std::unique_ptr<ReceiptSound> sale, std::unique_ptr<ReceiptSound> remove)
{
    saleSound_ = std::move(sale);
    removeSound_ = std::move(remove);
}

// MARK: Screens and placement

std::optional<QString> ReceiptRoll::monitorID(const QScreen* screen)
{
    return ScreenIdentity::monitorID(screen);
}

QScreen* ReceiptRoll::targetScreen() const
{
    // Choice order: the screen whose monitor ID matches the saved preference (an empty one is
    // skipped), then the status item's screen, then the primary screen, each only if listed, then
    // the first listed; null only when no screens are listed.
    const QList<QScreen*> screens = hooks_.screens ? hooks_.screens() : QGuiApplication::screens();
    const std::optional<QString> chosen = defaults_.string(monitorPreferenceKey);
    if (chosen && !chosen->isEmpty()) {
        for (QScreen* screen : screens) {
            const std::optional<QString> id = monitorID(screen);
            if (id && *id == *chosen)
                return screen;
        }
    }
    if (hooks_.statusItemScreen) {
        if (QScreen* screen = hooks_.statusItemScreen(); screen && screens.contains(screen))
            return screen;
    }
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && screens.contains(primary))
        return primary;
    return screens.isEmpty() ? nullptr : screens.first();
}

int ReceiptRoll::rollX(const QRect& frame, const QRect& visibleFrame, const QString& position, int width)
{
    // Left and Right keep a 24-pixel gap from the visible area's edge; any other value centres on
    // the full frame. Example: frame x 0, width 1920, panel width 400 gives qRound(960 - 200) =
    // 760.
    if (position == QLatin1String("Left"))
        return visibleFrame.x() + 24;
    if (position == QLatin1String("Right"))
        return visibleFrame.x() + visibleFrame.width() - width - 24;
    return qRound(frame.x() + frame.width() / 2.0 - width / 2.0);
}

int ReceiptRoll::rollX(const QScreen* screen, int width) const
{
    return rollX(screen->geometry(), screen->availableGeometry(), ReceiptOptions::read(defaults_).position, width);
}

// MARK: Showing

bool ReceiptRoll::showTicket(ReceiptHandle receipt, std::optional<int> index, bool layout)
{
    using namespace RollGeometry;
    // On any failure the receipt is not added to the roll and false is returned.
    if (!receipt)
        return false;
    QScreen* screen = targetScreen();
    if (!screen)
        return false;

    // The panel is made for the first receipt only, sized to it plus extra width and shadow room,
    // at the top of the visible area; later layouts resize it.
    if (!panel_) {
        const int w = receipt->width();
        const int h = receipt->height();
        const QSize size(w + panelExtraWidth, h + shadowRoom);
        const QRect visible = screen->availableGeometry();
        auto* panel = new RollPanel();
        panel->setGeometry(QRect(QPoint(rollX(screen, size.width()), visible.top()), size));
        auto* content = new PaperContainer(QRect(QPoint(0, 0), size));
        content->rollShadow()->drawn = isComposited();
        panel->setContentView(content);
        panel_ = panel;
    }
    PaperContainer* paper = container();
    if (!paper)
        return false;

    ReceiptView* view = receipt.get();
    // Hidden in the slot, just above the paper, until the layout slides it out.
    stopAnimations(view);
    // Placed in the roll view at y equal to minus its height, so it sits just above the top and
    // the slide starts from the slot.
    view->setParent(paper->paperRoll());
    view->move(sideMargin, -view->height());
    installCallbacks(view);
    view->show();
    view->raise();
    view->update();

    // The index is clamped to 0..size, so an index beyond the current count appends.
    if (index)
        receipts_.insert(receipts_.begin() + std::clamp(*index, 0, static_cast<int>(receipts_.size())),
                         std::move(receipt));
    else
        receipts_.push_back(std::move(receipt));

    // With layout false the caller lays out once after adding several receipts, as
    // undoDismissedReceipt does.
    if (layout) {
        moveReceiptToSelectedScreen(ReceiptOptions::read(defaults_).animation);
        if (panel_) {
            panel_->show();
            panel_->raise();
        }
    }
    Q_EMIT changed();
    return true;
}

void ReceiptRoll::installCallbacks(ReceiptView* receipt)
{
    // The callbacks hold weak pointers to the roll and the receipt, so one firing after either is
    // gone does nothing.
    QPointer<ReceiptRoll> self(this);
    QPointer<ReceiptView> weak(receipt);
    receipt->onDismiss = [self, weak] {
        if (self && weak)
            self->dismissReceipt(weak, true);
    };
    receipt->onConnect = [self, weak] {
        if (!self)
            return;
        // The settings hook may run other code first, so both pointers are checked again before
        // dismissing, which happens without animation.
        if (self->hooks_.showConnectSettings)
            self->hooks_.showConnectSettings();
        if (self && weak)
            self->dismissReceipt(weak, false);
    };
    receipt->onCreatePost = [self, weak](const QImage& image) {
        if (!self)
            return;
        // Records which receipt the post editor was opened from; it is null if that receipt is
        // already gone.
        self->postSourceReceipt_ = weak.data();
        if (self->hooks_.showPostEditor)
            self->hooks_.showPostEditor(image);
    };
}

// MARK: Layout

void ReceiptRoll::resizeRoll(RollPanel* panel, const QRect& frame)
{
    // Children keep their places: the content view follows the panel and the
    // shadow the content view, the paper keeps its own frame.
    panel->setGeometry(frame);
    if (auto* paper = qobject_cast<PaperContainer*>(panel->contentView())) {
        paper->rollShadow()->setGeometry(paper->rect());
        paper->rollShadow()->updateLayer();
    }
}

void ReceiptRoll::resizePaperCanvas(QWidget* view, int height)
{
    // An equal height skips the resize, so no resize event fires for nothing.
    if (view->height() == height)
        return;
    view->resize(view->width(), height);
}

std::optional<QPoint> ReceiptRoll::targetPosition(const ReceiptView* receipt) const
{
    const auto it = targets_.constFind(receipt);
    if (it == targets_.cend())
        return std::nullopt;
    return *it;
}

void ReceiptRoll::moveReceiptToSelectedScreen(bool animated)
{
    using namespace RollGeometry;
    QScreen* screen = targetScreen();
    if (!screen || !panel_)
        return;
    PaperContainer* paper = container();
    if (!paper)
        return;
    PaperRollView* roll = paper->paperRoll();

    // The shadow room lies below the stacked receipts; the panel height is then capped at the
    // visible area's height.
    int totalHeight = shadowRoom;
    for (const ReceiptHandle& receipt : receipts_)
        totalHeight += receipt->height();
    const QRect visible = screen->availableGeometry();
    const int panelWidth = panel_->width();
    const int panelX = rollX(screen, panelWidth);

    // Each layout takes a new revision; the delayed settle step below acts only if no later layout
    // or close-all has changed it.
    const int revision = ++layoutRevision_;
    const bool shrinks = roll->height() > totalHeight;
    const int panelHeight = std::min(visible.height(), totalHeight);
    const QRect target(panelX, visible.top(), panelWidth, panelHeight);

    if (!animated || panel_->height() <= panelHeight) {
        if (panel_->geometry() != target)
            resizeRoll(panel_, target);
    } // a panel that must shrink under animation keeps its size until the slide ends
    // During an animated shrink the canvas keeps its larger height, so receipts sliding up are not
    // clipped; settle trims it afterwards.
    resizePaperCanvas(roll, animated ? std::max(roll->height(), totalHeight) : totalHeight);

    const int duration = shrinks ? shrinkDurationMs : growDurationMs;
    int y = 0;
    // Walks from newest to oldest, stacking downward from 0: with heights 300 then 200 the
    // positions are 0 and 300 and y ends at 500.
    for (auto it = receipts_.rbegin(); it != receipts_.rend(); ++it) {
        ReceiptView* receipt = it->get();
        // Only the newest receipt hangs straight from the slot with a clean edge.
        receipt->setHasTornTop(y > 0);
        receipt->update();
        const QPoint start = receipt->pos(); // where it is on screen now, mid-slide included
        const QPoint end(sideMargin, y);
        // The end position is recorded so inputRegion can cover both where a receipt is and where
        // it is going.
        targets_.insert(receipt, end);
        // Ending any earlier slide keeps two animations from fighting over the same position.
        stopRollPosition(receipt);
        if (animated && start != end) {
            auto* slide = new QPropertyAnimation(receipt, "pos", receipt);
            slide->setObjectName(QLatin1String(rollPositionKey));
            slide->setStartValue(start);
            slide->setEndValue(end);
            slide->setDuration(duration);
            slide->setEasingCurve(easeInEaseOut());
            QPointer<ReceiptView> weak(receipt);
            // On each frame the falling ghost follows its receipt and, without compositing, the
            // window shape is cut again.
            connect(slide, &QVariantAnimation::valueChanged, receipt, [this, weak] {
                if (!weak)
                    return;
                if (TearOffGhost* ghost = ghosts_.value(weak.data()))
                    ghost->follow();
                followPaper();
            });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            receipt->move(end);
        }
        if (TearOffGhost* ghost = ghosts_.value(receipt))
            ghost->follow();
        y += receipt->height();
    }
    // y is now the total receipt height, the same value settle sets as totalHeight minus
    // shadowRoom.
    paper->rollShadow()->paperHeight = y;
    paper->rollShadow()->updateLayer();
    updateMask();

    QPointer<ReceiptRoll> self(this);
    QPointer<RollPanel> panel(panel_);
    QPointer<PaperRollView> rollView(roll);
    // Everything is captured by value and rechecked, because settle may run after close-all has
    // deleted the panel.
    auto settle = [self, panel, rollView, revision, target, totalHeight] {
        if (!self || !panel || !rollView || self->layoutRevision_ != revision)
            return; // overtaken by a later layout or close-all
        if (panel->geometry() != target)
            self->resizeRoll(panel, target);
        resizePaperCanvas(rollView, totalHeight);
        if (auto* paper = qobject_cast<PaperContainer*>(panel->contentView())) {
            paper->rollShadow()->paperHeight = totalHeight - shadowRoom;
            paper->rollShadow()->updateLayer();
        }
        self->updateMask();
    };
    // When animated, settle runs once the slide's duration has passed.
    if (animated)
        QTimer::singleShot(duration, this, settle);
    else
        settle();
}

QRegion ReceiptRoll::inputRegion() const
{
    using namespace RollGeometry;
    PaperContainer* paper = container();
    if (!paper)
        return {};
    // Receipt positions are in the roll view's coordinates; the mask needs the panel's.
    const QPoint origin = paper->paperRoll()->mapTo(panel_.data(), QPoint(0, 0));
    QRegion region;
    auto add = [&](const QRect& rect) {
        region += rect.adjusted(-shadowReachSide, 0, shadowReachSide, shadowReachBelow).translated(origin);
    };
    // Each receipt is covered at its current and its target position, widened by the shadow's
    // reach, together with its ghost's reach, so input is caught along the slide.
    for (const ReceiptHandle& handle : receipts_) {
        const ReceiptView* receipt = handle.get();
        std::vector<QPoint> places { receipt->pos() };
        if (const auto target = targetPosition(receipt))
            places.push_back(*target);
        const TearOffGhost* ghost = ghosts_.value(receipt);
        for (const QPoint& place : places) {
            add(QRect(place, receipt->size()));
            if (ghost)
                add(ghost->reach().translated(place));
        }
    }
    return region;
}

QRegion ReceiptRoll::paperShape() const
{
    PaperContainer* paper = container();
    if (!paper)
        return {};
    const PaperRollView* rollView = paper->paperRoll();
    const QPoint origin = rollView->mapTo(panel_.data(), QPoint(0, 0));
    QRegion shape;
    for (const ReceiptHandle& handle : receipts_) {
        const ReceiptView* receipt = handle.get();
        if (!receipt->isHidden()) // hidden while its picture falls
            shape += PaperShape::receipt(QSizeF(receipt->width(), receipt->paperHeight()), receipt->hasTornTop())
                         .translated(receipt->pos() + origin);
        // A falling ghost adds its own shape at its current position.
        if (const TearOffGhost* ghost = ghosts_.value(receipt))
            shape += ghost->shape().translated(ghost->pos() + origin);
    }
    // Paper beyond the roll's view or the panel is not drawn.
    return shape & rollView->rect().translated(origin) & panel_->rect();
}

void ReceiptRoll::updateMask()
{
    if (!panel_)
        return;
    // Without compositing the mask is the exact paper, so pixels around it are not shown as black.
    if (!isComposited()) {
        const QRegion shape = paperShape();
        // An empty mask would mean no shape at all, the whole panel black: a
        // pixel outside the window leaves nothing of it to show.
        panel_->setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
        return;
    }
    // With compositing the mask only limits input; an empty region clears it so the whole panel
    // takes input.
    const QRegion region = inputRegion();
    if (region.isEmpty())
        panel_->clearMask();
    else
        panel_->setMask(region);
}

void ReceiptRoll::followPaper()
{
    // Only the non-composited shape changes on every frame; the input region already spans each
    // receipt's target.
    if (!isComposited())
        updateMask();
}

// MARK: Tear-off, undo and close-all

void ReceiptRoll::pushUndo(DismissalAction action)
{
    // Fullness is measured before the push, so at the limit the oldest step is erased after the
    // new one is added. With a limit of 10, the 11th push leaves 10.
    const bool full = dismissedReceipts_.size() >= static_cast<size_t>(undoLimit);
    dismissedReceipts_.push_back(std::move(action));
    if (full)
        dismissedReceipts_.erase(dismissedReceipts_.begin());
}

void ReceiptRoll::stopAnimations(ReceiptView* receipt)
{
    // Ends both the slide and the falling picture, so the receipt can be reparented or shown
    // again.
    stopRollPosition(receipt);
    if (QPointer<TearOffGhost> ghost = ghosts_.take(receipt))
        delete ghost.data(); // the receipt shows again when it is put back on the roll
}

void ReceiptRoll::dismissReceipt(ReceiptView* receipt, bool animated)
{
    // A receipt already tearing off is ignored, so a second click pushes no second undo step.
    if (!receipt || receipt->isTearingOff())
        return;
    const int index = indexOf(receipt);
    if (index < 0)
        return;
    // The undo step keeps the handle and the index, so the view stays alive after it leaves the
    // roll.
    pushUndo(DismissalAction { { DismissedReceipt { receipts_[static_cast<size_t>(index)], index } }, {} });
    // A fresh ID per dismissal lets the queued completion tell this tear-off apart from a later
    // one after an undo.
    const QUuid dismissal = QUuid::createUuid();
    receipt->dismissalID = dismissal;
    receipt->setTearingOff(true);

    // Without animation the receipt is removed and the rest laid out at once, with no sound.
    if (!animated) {
        removeReceipt(receipt, false);
        Q_EMIT changed();
        return;
    }
    if (soundsAllowed() && removeSound_)
        removeSound_->play();

    // Set before the grab, so the falling picture shows the torn edge.
    receipt->setHasTornTop(true);
    const QPixmap picture = receipt->grab();
    // When the grab fails or the receipt has no parent, it is removed at once instead.
    if (picture.isNull() || !receipt->parentWidget()) {
        removeReceipt(receipt, false);
        Q_EMIT changed();
        return;
    }
    // The receipt keeps its place on the roll while its picture falls away.
    const QPainterPath paper = ReceiptPainter::paperOutline(QSizeF(receipt->width(), receipt->paperHeight()), true);
    auto* ghost = new TearOffGhost(picture, paper, receipt, receipt->parentWidget());
    ghost->fades = isComposited();
    // The two calls leave the ghost stacked directly above the receipt.
    ghost->stackUnder(receipt);
    receipt->stackUnder(ghost);
    ghost->setProgress(0);
    ghost->show();
    // Hidden, the receipt keeps its slot on the roll; paperShape skips it and adds the ghost's
    // shape instead.
    receipt->hide();
    ghosts_.insert(receipt, ghost);
    auto* fall = new QVariantAnimation(ghost);
    fall->setStartValue(0.0);
    fall->setEndValue(1.0);
    fall->setDuration(TearOffGhost::durationMs);
    // Progress runs from 0 to 1 over the ghost's duration, and each frame cuts the non-composited
    // shape again.
    connect(fall, &QVariantAnimation::valueChanged, ghost, [this, ghost](const QVariant& value) {
        ghost->setProgress(value.toDouble());
        followPaper();
    });
    // The end of the fall ends the tear-off, once the animation has returned:
    // the removal deletes the ghost and the animation with it. An undo or
    // close-all deletes them before, and that ends nothing.
    QPointer<ReceiptView> weak(receipt);
    connect(
        fall, &QAbstractAnimation::finished, this,
        [this, weak, dismissal] {
            // Undone or overtaken by close-all: not ours to finish.
            if (!weak || weak->dismissalID != dismissal || !weak->isTearingOff())
                return;
            removeReceipt(weak, true);
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
    fall->start(QAbstractAnimation::DeleteWhenStopped);
    updateMask();
    Q_EMIT changed();
}

void ReceiptRoll::removeReceipt(ReceiptView* receipt, bool animated)
{
    if (!receipt)
        return;
    // Keeps the view alive until this is done, even if nothing else holds it.
    ReceiptHandle keep;
    if (const int index = indexOf(receipt); index >= 0)
        keep = receipts_[static_cast<size_t>(index)];
    // Ends any slide and deletes any ghost before the receipt leaves the roll view.
    stopAnimations(receipt);
    receipt->setParent(nullptr);
    targets_.remove(receipt);
    // Every handle to this view is removed, not only the first.
    receipts_.erase(std::remove_if(receipts_.begin(), receipts_.end(),
                                   [receipt](const ReceiptHandle& handle) { return handle.get() == receipt; }),
                    receipts_.end());
    // If none remain, the panel is dropped, so an empty roll leaves no window.
    if (!receipts_.empty())
        moveReceiptToSelectedScreen(animated);
    else
        dropPanel();
}

void ReceiptRoll::dropPanel()
{
    if (!panel_)
        return;
    // panel_ is cleared before hiding, so anything running meanwhile sees no panel; deleteLater
    // keeps the panel alive while one of its own handlers may still be running.
    RollPanel* panel = panel_;
    panel_ = nullptr;
    panel->hide();
    panel->deleteLater();
}

void ReceiptRoll::closeAllReceipts()
{
    PaperNotifications* notifications = queue();
    // With nothing on the roll and nothing queued there is nothing to close and no undo step.
    if (receipts_.empty() && (!notifications || notifications->pendingCount() < 1))
        return;
    // takePending returns an empty list when the emptied queue could not be saved; the entries
    // then stay queued, so the undo step holds only what was taken.
    std::vector<ReceiptNotification> taken = notifications ? notifications->takePending()
                                                           : std::vector<ReceiptNotification> {};
    DismissalAction action;
    for (size_t i = 0; i < receipts_.size(); ++i) {
        // One already falling has its own step.
        if (!receipts_[i]->isTearingOff())
            action.receipts.push_back(DismissedReceipt { receipts_[i], static_cast<int>(i) });
    }
    action.pending = std::move(taken);
    // A step is pushed only if it holds something; for example, every receipt already falling and
    // an empty queue push nothing.
    if (!action.receipts.empty() || !action.pending.empty())
        pushUndo(std::move(action));

    ++layoutRevision_; // a pending settle step does nothing now
    // The copy keeps every handle alive while the views are detached and the list is cleared.
    const std::vector<ReceiptHandle> onRoll = receipts_;
    for (const ReceiptHandle& receipt : onRoll) {
        receipt->dismissalID.reset(); // a pending tear-off completion does nothing now
        // Marked as tearing off, they are ignored by dismissReceipt.
        receipt->setTearingOff(true);
        stopAnimations(receipt.get());
        receipt->setParent(nullptr);
    }
    receipts_.clear();
    targets_.clear();
    dropPanel();
    Q_EMIT changed();
}

void ReceiptRoll::undoDismissedReceipt()
{
    if (dismissedReceipts_.empty())
        return;
    // Without a screen nothing could be shown: keep the step for later.
    if (!targetScreen())
        return;
    // The most recent step is undone first.
    DismissalAction action = std::move(dismissedReceipts_.back());
    dismissedReceipts_.pop_back();

    if (!action.pending.empty()) {
        // Restored entries go to the end of the queue, after anything queued since; they are not
        // released here.
        if (PaperNotifications* notifications = queue())
            notifications->restorePending(std::move(action.pending));
    }
    // Receipts are put back in order of their old index, each at min(size, index), so a close-all
    // step rebuilds the old order: indices 0, 1, 2 on an empty roll land at 0, 1, 2.
    std::stable_sort(action.receipts.begin(), action.receipts.end(),
                     [](const DismissedReceipt& a, const DismissedReceipt& b) { return a.index < b.index; });
    for (DismissedReceipt& dismissed : action.receipts) {
        ReceiptHandle receipt = dismissed.receipt;
        // A receipt still falling is still in receipts_; clearing its ID makes the queued
        // completion do nothing, and it is taken off before being inserted again.
        receipt->dismissalID.reset();
        receipt->setTearingOff(false);
        stopAnimations(receipt.get());
        receipt->setParent(nullptr);
        targets_.remove(receipt.get());
        receipts_.erase(std::remove(receipts_.begin(), receipts_.end(), receipt), receipts_.end());
        receipt->refreshAppearance();
        // No layout per receipt; a single layout follows for all of them.
        showTicket(receipt, std::min(static_cast<int>(receipts_.size()), dismissed.index), false);
    }
    moveReceiptToSelectedScreen(ReceiptOptions::read(defaults_).animation);
    if (panel_) {
        panel_->show();
        panel_->raise();
    }
    Q_EMIT changed();
}

void ReceiptRoll::playReceiptSound()
{
    if (soundsAllowed() && saleSound_)
        saleSound_->play();
}

// MARK: Settings

void ReceiptRoll::refreshReceipts()
{
    // The copy keeps every handle alive while each receipt redraws for changed options; the layout
    // then runs without animation.
    const std::vector<ReceiptHandle> onRoll = receipts_;
    for (const ReceiptHandle& receipt : onRoll)
        receipt->refreshAppearance();
    moveReceiptToSelectedScreen(false);
}

void ReceiptRoll::enforceReceiptLimit()
{
    if (isCheckMode())
        return;
    // The saved limit is clamped to between 1 and 20.
    const int limit = static_cast<int>(
        std::clamp<std::int64_t>(defaults_.integer(TilloryPreferences::maxVisibleReceipts), 1, 20));
    // The oldest receipts not already falling are dismissed without animation, each with its own
    // undo step. With a limit of 3 and 5 receipts, the first two go.
    while (static_cast<int>(receipts_.size()) > limit) {
        const auto oldest = std::find_if(receipts_.begin(), receipts_.end(),
                                         [](const ReceiptHandle& receipt) { return !receipt->isTearingOff(); });
        if (oldest == receipts_.end())
            break; // everything left is already on its way out
        dismissReceipt(oldest->get(), false);
    }
    // Once the roll is trimmed, the queue releases what its rules allow, with quiet hours judged
    // at the current time.
    if (PaperNotifications* notifications = queue())
        notifications->flush(Clock::now());
}
