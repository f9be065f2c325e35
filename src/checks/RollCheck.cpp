#include "RollCheck.h"

#include "checks/CheckReports.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptRoll.h"
#include "receipts/roll/RollViews.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace RollCheck {

namespace {

    constexpr int settlePollMs = 20;
    constexpr int settleLimitMs = 5000;

    // One run, held by the stage that waits next; `reported` once its line is written.
    struct State {
        void report(bool pass)
        {
            reported = true;
            CheckReports::writeTemp(reportFile, (pass ? passLine : failLine).toUtf8());
        }

        Subject subject;
        QPointer<ReceiptRoll> roll;
        std::vector<ReceiptHandle> start; // the roll as the check found it, oldest first
        bool result = true;
        bool reported = false;
    };

    RollShadowView* rollShadow(const ReceiptRoll& roll)
    {
        PaperContainer* container = roll.container();
        return container ? container->rollShadow() : nullptr;
    }

    // Compared as images: the bytes that pad each line are not part of the picture.
    std::optional<QImage> shadowPicture(const ReceiptRoll& roll)
    {
        const RollShadowView* shadow = rollShadow(roll);
        if (!shadow || shadow->image().isNull())
            return std::nullopt;
        return shadow->image();
    }

    double alphaAt(const QImage& image, int x, int y)
    {
        if (!image.valid(x, y))
            return -1;
        return image.pixelColor(x, y).alphaF();
    }

    bool inStartingOrder(const State& state)
    {
        return state.roll->receipts() == state.start;
    }

    void undo(State& state, int times)
    {
        for (int i = 0; i < times; ++i)
            state.roll->undoDismissedReceipt();
    }

    bool shadowTest(const State& state)
    {
        const ReceiptRoll& roll = *state.roll;
        const RollShadowView* shadow = rollShadow(roll);
        if (state.start.size() != 3 || !shadow || !roll.receiptPanel() || !roll.receiptPanel()->contentView()
            || shadow->size() != roll.receiptPanel()->contentView()->size())
            return false;
        if (!roll.isComposited()) {
            // No shadow, and the panel takes the paper's shape: the margin beside it is the desktop's.
            const QRegion shape = roll.receiptPanel()->mask();
            return shadow->image().isNull() && shape.contains(QPoint(100, 100)) && !shape.contains(QPoint(30, 100));
        }
        const QImage& image = shadow->image();
        const double s = image.devicePixelRatio();
        // Beside the paper lies shadow; under it, nothing.
        return alphaAt(image, int(30 * s), int(100 * s)) > 0 && alphaAt(image, int(100 * s), int(100 * s)) == 0;
    }

    void hoverRedraws(const State& state)
    {
        // Every receipt is entered and left, redrawing its picture each time.
        for (const ReceiptHandle& receipt : state.start) {
            QEnterEvent enter(QPointF(0, 0), QPointF(0, 0), QPointF(0, 0));
            QCoreApplication::sendEvent(receipt.get(), &enter);
            receipt->updateLayer();
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(receipt.get(), &leave);
            receipt->updateLayer();
        }
        if (RollShadowView* shadow = rollShadow(*state.roll))
            shadow->updateLayer();
    }

    // From the newest receipt down: no gaps, only the top one with a clean edge,
    // no shadow of its own and a whole opaque paper picture of its pixel size.
    bool stackTest(const State& state)
    {
        const std::vector<ReceiptHandle>& receipts = state.roll->receipts();
        bool result = true;
        double offset = 0;
        for (auto it = receipts.rbegin(); it != receipts.rend(); ++it) {
            const ReceiptView& receipt = **it;
            if (result) {
                const QImage& picture = receipt.layerImage();
                const double s = picture.isNull() ? 1 : picture.devicePixelRatio();
                result = std::abs(receipt.geometry().top() - offset) < 1 && receipt.hasTornTop() == (offset > 0)
                    && receipt.graphicsEffect() == nullptr && !picture.isNull()
                    && picture.height() == int(std::ceil(receipt.paperHeight() * s))
                    && picture.width() == int(std::ceil(receipt.width() * s))
                    && alphaAt(picture, picture.width() / 2, picture.height() - 12) > 0.95;
            }
            offset += receipt.height();
        }
        return result;
    }

    // Whether every receipt has reached the place the last layout gave it.
    bool settled(const ReceiptRoll& roll)
    {
        return std::all_of(roll.receipts().begin(), roll.receipts().end(), [&roll](const ReceiptHandle& receipt) {
            const std::optional<QPoint> target = roll.targetPosition(receipt.get());
            return !target || receipt->pos() == *target;
        });
    }

    // Runs `stage` once the roll's slides have ended. They end well before the
    // stage's own delay; only a machine too busy to draw them in time makes the
    // check wait, rather than judge receipts still on their way.
    void whenSettled(std::shared_ptr<State> state, void (*stage)(std::shared_ptr<State>), int waitedMs = 0)
    {
        if (!state->roll)
            return;
        if (settled(*state->roll) || waitedMs >= settleLimitMs) {
            stage(state);
            return;
        }
        QTimer::singleShot(settlePollMs, state->roll,
                           [state, stage, waitedMs] { whenSettled(state, stage, waitedMs + settlePollMs); });
    }

    void stage3(std::shared_ptr<State> state)
    {
        ReceiptRoll& roll = *state->roll;
        bool& result = state->result;

        // Restored after an undone tear-off.
        result = result && roll.receipts().size() == 3 && roll.dismissedReceipts().empty()
            && std::all_of(roll.receipts().begin(), roll.receipts().end(), [](const ReceiptHandle& receipt) {
                     return !receipt->isTearingOff() && !receipt->dismissalID;
                 });

        const std::size_t sales = state->subject.saleCount();
        // Each dismissal changes the roll: walk a copy.
        const std::vector<ReceiptHandle> onRoll = roll.receipts();
        for (const ReceiptHandle& receipt : onRoll)
            roll.dismissReceipt(receipt.get(), false);
        result = result && roll.receipts().empty() && !roll.receiptPanel();

        bool pass = false;
        if (result) {
            const bool enabled = state->subject.undoEnabled();
            undo(*state, 3);
            pass = enabled && roll.receipts().size() == 3 && roll.receiptPanel() && inStartingOrder(*state)
                && !state->subject.undoEnabled() && state->subject.saleCount() == sales;
        } else {
            undo(*state, 3);
        }

        // The shadow covers the whole roll.
        bool sizePass = false;
        if (pass) {
            PaperContainer* container = roll.container();
            RollShadowView* shadow = rollShadow(roll);
            if (container && shadow && shadow->width() == container->width()) {
                undo(*state, 1); // nothing is left to undo
                sizePass = shadow->height() == container->height() && roll.receipts().size() == 3;
            } else {
                undo(*state, 1);
            }
        }

        pass = false;
        if (sizePass) {
            const bool enabled = state->subject.closeAllEnabled();
            roll.closeAllReceipts();
            if (enabled && roll.receipts().empty() && !roll.receiptPanel() && roll.dismissedReceipts().size() == 1) {
                // A second close-all with nothing left is disabled and records nothing.
                const bool enabledAgain = state->subject.closeAllEnabled();
                roll.closeAllReceipts();
                if (enabledAgain) {
                    undo(*state, 1);
                } else {
                    const std::size_t actions = roll.dismissedReceipts().size();
                    undo(*state, 1);
                    pass = actions == 1 && roll.receipts().size() == 3 && roll.dismissedReceipts().empty()
                        && inStartingOrder(*state) && state->subject.saleCount() == sales;
                }
            } else {
                roll.closeAllReceipts();
                undo(*state, 1);
            }
        } else {
            roll.closeAllReceipts();
            roll.closeAllReceipts();
            undo(*state, 1);
        }
        state->report(pass);
    }

    void stage2(std::shared_ptr<State> state)
    {
        ReceiptRoll& roll = *state->roll;
        bool& result = state->result;
        if (result && roll.receipts().size() == 1) {
            const int top = roll.receipts().front()->geometry().top();
            undo(*state, 2);
            result = top == 0 && roll.receipts().size() == 3 && roll.dismissedReceipts().empty()
                && inStartingOrder(*state);
        } else {
            undo(*state, 2);
            result = false;
        }

        // Undone while it falls: the finished fall must not take it away.
        if (!roll.receipts().empty()) {
            roll.dismissReceipt(roll.receipts().back().get(), true);
            roll.undoDismissedReceipt();
        }
        QTimer::singleShot(undoneTearOffSettleMs, state->roll, [state] { whenSettled(state, stage3); });
    }

    void stage1(std::shared_ptr<State> state)
    {
        ReceiptRoll& roll = *state->roll;
        bool& result = state->result;
        state->start = roll.receipts();

        // Hovering changes neither the shadow nor the panel's shape.
        const bool shadowPassed = shadowTest(*state);
        const std::optional<QImage> before = shadowPicture(roll);
        const QRegion shapeBefore = roll.receiptPanel() ? roll.receiptPanel()->mask() : QRegion();
        hoverRedraws(*state);
        result = shadowPassed && shadowPicture(roll) == before
            && (roll.receiptPanel() ? roll.receiptPanel()->mask() : QRegion()) == shapeBefore;

        result = stackTest(*state) && result;

        // The middle one taken out: the other two close up.
        if (state->start.size() == 3) {
            roll.dismissReceipt(state->start[1].get(), false);
            const std::vector<ReceiptHandle>& left = roll.receipts();
            result = result && left.size() == 2 && std::abs(left[0]->geometry().top() - left[1]->height()) < 1
                && left[1]->geometry().top() == 0;
        }

        // The newest torn off; a second tear of the same receipt is ignored.
        if (!roll.receipts().empty()) {
            ReceiptView* last = roll.receipts().back().get();
            roll.dismissReceipt(last, true);
            result = result && last->isTearingOff() && roll.isFalling(last);
            roll.dismissReceipt(last, true);
        }
        QTimer::singleShot(tearOffSettleMs, state->roll, [state] { whenSettled(state, stage2); });
    }

} // namespace

void clearReport()
{
    CheckReports::removeTemp(reportFile);
}

void start(Subject subject, int delayMs)
{
    auto state = std::make_shared<State>();
    state->roll = subject.roll;
    state->subject = std::move(subject);
    if (!state->roll) {
        state->report(false);
        return;
    }
    // The stage waiting on the roll never runs once it is gone (the application
    // ends): the run ends there, failed.
    const std::weak_ptr<State> weak = state;
    QObject::connect(state->roll, &QObject::destroyed, [weak] {
        if (const std::shared_ptr<State> run = weak.lock(); run && !run->reported)
            run->report(false);
    });
    QTimer::singleShot(delayMs, state->roll, [state] { whenSettled(state, stage1); });
}

} // namespace RollCheck
