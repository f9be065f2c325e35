// The paper roll on a real X display (Xvfb under `make test`).
#include "RollFixture.h"

#include "receipts/roll/ReceiptSound.h"
#include "receipts/roll/RollViews.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

// Runs every roll test on a live X display: each test shows receipts through the fixture, lets the
// real panel lay out or animate, and then checks geometry, order, undo steps, the queue and
// sounds.
class RollTest : public RollFixture {
protected:
    void SetUp() override
    {
        // Skips before the fixture's own SetUp runs, so no roll or panel is built under a platform
        // other than X, where window flags, masks and screen grabs would not behave the same way.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        RollFixture::SetUp();
    }

    // Three receipts of 264, 320 and 412 points, oldest first.
    void showThree()
    {
        show(sale(QStringLiteral("A")));
        show(sale(QStringLiteral("B"), true));
        show(milestone(QStringLiteral("C")));
    }
};

// The panel must float above other windows without stealing focus from whatever the user is typing
// into. The final size pairs a 334-point width with 264 + 40 = 304 in height, so a single receipt
// adds 40 points of panel margin.
TEST_F(RollTest, PanelIsAFloatingToolWindowThatNeverTakesFocus)
{
    show(sale(QStringLiteral("A")));
    RollPanel* panel = roll->receiptPanel();
    ASSERT_NE(panel, nullptr);
    const Qt::WindowFlags flags = panel->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_NE(QApplication::activeWindow(), panel);
    // The first receipt of 264 points makes a panel of 334 by 304.
    EXPECT_EQ(panel->size(), QSize(334, 304));
}

// Checks each position setting against the same three receipts. The expected x values follow from
// the 334-point panel width, a 24-point inset from the available area's edge, and half the width,
// 167, for centering.
TEST_F(RollTest, ThreeReceiptsStackNewestOnTopForEveryPosition)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen->availableGeometry();
    struct Case {
        const char* position;
        int x;
    };
    // QRect::center() rounds toward the left edge, so adding 1 gives the true middle for an even
    // width. For a 1920-wide screen at x 0, center().x() is 959, plus 1 is 960, and minus 167
    // gives 793. The "Elsewhere" value is expected to land exactly where "Center" does.
    const Case cases[] = {
        { "Left", visible.x() + 24 },
        { "Center", screen->geometry().center().x() + 1 - 167 },
        { "Right", visible.x() + visible.width() - 334 - 24 },
        { "Elsewhere", screen->geometry().center().x() + 1 - 167 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Each case builds a fresh roll, so the panel and receipts from the previous position
        // cannot affect this one.
        makeRoll({ QStringLiteral("tillory") });
        Defaults::standard().set(TilloryPreferences::receiptPosition, QString::fromLatin1(c.position));
        showThree();
        RollPanel* panel = roll->receiptPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        // 264 + 320 + 412 + 40 = 1036, capped by the screen's height.
        EXPECT_EQ(panel->geometry(), QRect(c.x, visible.top(), 334, std::min(1036, visible.height())));
        // The newest receipt, C (412 tall), sits at y 0. B (320 tall) sits below it at 412, and
        // the oldest, A, sits at 412 + 320 = 732.
        EXPECT_EQ(positions(), (std::vector<QPoint> { QPoint(32, 732), QPoint(32, 412), QPoint(32, 0) }));
        // Only the receipt on top of the stack keeps an intact top edge. Each older one is drawn
        // as torn where it meets the receipt above it.
        EXPECT_TRUE(roll->receipts()[0]->hasTornTop());
        EXPECT_TRUE(roll->receipts()[1]->hasTornTop());
        EXPECT_FALSE(roll->receipts()[2]->hasTornTop());
        // The shadow covers the paper alone, 264 + 320 + 412 = 996, without the panel's 40-point
        // margin.
        EXPECT_EQ(roll->container()->rollShadow()->paperHeight, 996);
        // Clicks reach the receipts; the margins beside them reach the desktop.
        const QRegion mask = panel->mask();
        // Points from x 40 to x 300 fall on the paper, which starts at x 32. Both x 10 and x 320
        // fall in the side margins, which the mask leaves open. The point at y 990 still lies
        // inside A, which spans 732 to 996.
        EXPECT_TRUE(mask.contains(QPoint(40, 10)));
        EXPECT_TRUE(mask.contains(QPoint(300, 990)));
        EXPECT_FALSE(mask.contains(QPoint(10, 10)));
        EXPECT_FALSE(mask.contains(QPoint(320, 500)));
        // Moving the option moves the roll at the next layout.
        Defaults::standard().set(TilloryPreferences::receiptPosition, QStringLiteral("Left"));
        // Changing the preference alone does not move the panel. It moves only once
        // refreshReceipts lays the roll out again.
        roll->refreshReceipts();
        EXPECT_EQ(panel->x(), visible.x() + 24);
    }
}

// With the print animation on, the panel must never clip a sliding receipt. It grows to its final
// height before the slide starts, and it shrinks only after the slide has finished.
TEST_F(RollTest, SlidesGrowThePanelAtOnceAndShrinkItAfterwards)
{
    Defaults::standard().set(TilloryPreferences::printAnimation, true);
    show(sale(QStringLiteral("A")));
    show(sale(QStringLiteral("B")));
    RollPanel* panel = roll->receiptPanel();
    // Growing: the panel is tall enough at once, the new receipt still in the slot.
    EXPECT_EQ(panel->height(), 264 * 2 + 40);
    // A negative y means B still starts above the panel's top edge, inside the slot it prints out
    // of.
    EXPECT_LT(roll->receipts()[1]->y(), 0);
    const std::vector<QPoint> two { QPoint(32, 264), QPoint(32, 0) };
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions() == two; }, 5000));

    show(sale(QStringLiteral("C")));
    // A reaching y 528 (264 × 2) shows that C's arrival has pushed A and B down into their final
    // places.
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions()[0] == QPoint(32, 528); }, 5000));
    const int revision = roll->layoutRevision();
    // The moment the torn-off receipt leaves the roll, the rest start sliding up.
    int heightAtRemoval = 0;
    // Records the panel height at the first change that leaves two receipts. That is the moment
    // the falling receipt is removed and the remaining receipts begin to slide.
    QObject::connect(roll.get(), &ReceiptRoll::changed, [&] {
        if (roll->receipts().size() == 2 && heightAtRemoval == 0)
            heightAtRemoval = panel->height();
    });
    // The layout revision counts completed layouts. Dismissing with animation leaves the receipt
    // in the layout until its fall ends, which is why the revision only advances by one after the
    // removal.
    roll->dismissReceipt(roll->receipts()[1].get(), true);
    EXPECT_EQ(roll->layoutRevision(), revision); // still falling, nothing moved
    EXPECT_TRUE(QTest::qWaitFor([&] { return roll->receipts().size() == 2; }, 5000));
    EXPECT_EQ(roll->layoutRevision(), revision + 1);
    // Shrinking: the panel keeps its height until the slide is over.
    EXPECT_EQ(heightAtRemoval, 264 * 3 + 40);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->height() == 264 * 2 + 40; }, 5000));
    EXPECT_EQ(names(), (QStringList { "A", "C" }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions() == two; }, 5000));
}

// After A is removed, the panel stays 832 tall until the scheduled settle step shrinks it. D
// arrives first and brings the roll back to three receipts, so the settle step, when it fires
// later, must not shrink the panel under them.
TEST_F(RollTest, ALaterLayoutOvertakesTheSettleStep)
{
    Defaults::standard().set(TilloryPreferences::printAnimation, true);
    show(sale(QStringLiteral("A")));
    show(sale(QStringLiteral("B")));
    show(sale(QStringLiteral("C")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions()[0] == QPoint(32, 528); }, 5000));
    roll->removeReceipt(roll->receipts()[0].get(), true); // shrinks: settle due in 0.35 s
    ASSERT_EQ(roll->receiptPanel()->height(), 264 * 3 + 40);
    show(sale(QStringLiteral("D"))); // grows again before that
    // Past the first settle step's time: overtaken, it left the panel alone.
    QTest::qWait(ReceiptRoll::shrinkDurationMs + 150);
    EXPECT_EQ(roll->receiptPanel()->height(), 264 * 3 + 40);
    const std::vector<QPoint> three { QPoint(32, 528), QPoint(32, 264), QPoint(32, 0) };
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions() == three; }, 5000));
    EXPECT_EQ(names(), (QStringList { "B", "C", "D" }));
}

// The click point (100, 100) lies inside B's paper. Undo must put B back at index 1, with every
// receipt in its old place.
TEST_F(RollTest, ClickTearsOffAndUndoRestoresTheOrder)
{
    showThree();
    ReceiptView* b = roll->receipts()[1].get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(roll->receiptPanel()));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(100, 100));
    // B is already falling, so the second click must not record a second dismissal.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(100, 100)); // the second click does nothing
    EXPECT_EQ(roll->dismissedReceipts().size(), 1u);
    EXPECT_TRUE(b->isTearingOff());
    EXPECT_EQ(names(), (QStringList { "A", "B", "C" })); // keeps its place while it falls
    EXPECT_TRUE(QTest::qWaitFor([&] { return roll->receipts().size() == 2; }, 5000));
    EXPECT_EQ(names(), (QStringList { "A", "C" }));
    // Once the fall ends, B is detached from the panel but not destroyed, so the undo below can
    // reuse this same object.
    EXPECT_EQ(b->parentWidget(), nullptr);
    const std::vector<QPoint> two { QPoint(32, 412), QPoint(32, 0) };
    EXPECT_TRUE(QTest::qWaitFor([&] { return positions() == two; }, 5000));

    roll->undoDismissedReceipt();
    EXPECT_EQ(names(), (QStringList { "A", "B", "C" }));
    EXPECT_FALSE(b->isTearingOff());
    // Undo also clears the id that links the receipt to its dismissal step.
    EXPECT_FALSE(b->dismissalID.has_value());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(roll->dismissedReceipts().empty());
    EXPECT_EQ(positions(), (std::vector<QPoint> { QPoint(32, 732), QPoint(32, 412), QPoint(32, 0) }));
}

// Undo comes 150 ms into the fall, before TearOffGhost::durationMs has passed. The fall's
// completion still fires later, and the extra 150 ms of waiting makes sure it has fired before the
// checks.
TEST_F(RollTest, UndoWithinTheFallKeepsTheReceipt)
{
    showThree();
    ReceiptView* b = roll->receipts()[1].get();
    roll->dismissReceipt(b, true);
    QTest::qWait(150);
    roll->undoDismissedReceipt();
    QTest::qWait(TearOffGhost::durationMs + 150); // the old completion fires and does nothing
    EXPECT_EQ(names(), (QStringList { "A", "B", "C" }));
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(b->isTearingOff());
}

// B is dismissed without animation, so it leaves at once. D is added afterwards, and undo puts B
// back at its old index 1, below both C and D rather than on top.
TEST_F(RollTest, TornOffReceiptReturnsBelowNewerOnes)
{
    showThree();
    roll->dismissReceipt(roll->receipts()[1].get(), false);
    show(sale(QStringLiteral("D")));
    roll->undoDismissedReceipt();
    EXPECT_EQ(names(), (QStringList { "A", "B", "C", "D" }));
}

// Close-all must clear the roll, the panel and the pending queue together, and record all of that
// as one undo step. The receipt that is already falling keeps its own, separate step.
TEST_F(RollTest, CloseAllTakesRollAndQueueAsOneStep)
{
    makeQueue();
    showThree();
    // With receipts paused, the two enqueued sales stay pending instead of being shown, so
    // close-all also has queue entries to take.
    Defaults::standard().set(TilloryPreferences::pauseReceipts, true);
    queue->enqueue(ReceiptNotification::sale(order(QStringLiteral("Q1"))), true);
    queue->enqueue(ReceiptNotification::sale(order(QStringLiteral("Q2"))), true);
    ASSERT_EQ(queue->pendingCount(), 2);
    ReceiptView* b = roll->receipts()[1].get();
    roll->dismissReceipt(b, true); // B is falling when close-all comes
    ASSERT_EQ(roll->dismissedReceipts().size(), 1u);
    EXPECT_TRUE(roll->canCloseAll());

    roll->closeAllReceipts();
    EXPECT_TRUE(roll->receipts().empty());
    EXPECT_EQ(roll->receiptPanel(), nullptr);
    EXPECT_EQ(queue->pendingCount(), 0);
    // The close-all step holds A at index 0 and C at index 2, but not B, which is already recorded
    // by its own earlier step. The step also holds the two pending notifications.
    ASSERT_EQ(roll->dismissedReceipts().size(), 2u);
    const DismissalAction& step = roll->dismissedReceipts().back();
    ASSERT_EQ(step.receipts.size(), 2u);
    EXPECT_EQ(step.receipts[0].receipt->objectName(), "A");
    EXPECT_EQ(step.receipts[0].index, 0);
    EXPECT_EQ(step.receipts[1].receipt->objectName(), "C");
    EXPECT_EQ(step.receipts[1].index, 2);
    EXPECT_EQ(step.pending.size(), 2u);
    EXPECT_FALSE(roll->canCloseAll());
    QTest::qWait(TearOffGhost::durationMs + 150); // B's completion does nothing now

    // Undo pops the newest step first. That restores A, C and the queue, and the second undo then
    // brings B back between them.
    roll->undoDismissedReceipt();
    EXPECT_EQ(names(), (QStringList { "A", "C" }));
    EXPECT_EQ(queue->pendingCount(), 2);
    EXPECT_NE(roll->receiptPanel(), nullptr);
    roll->undoDismissedReceipt(); // B's own step
    EXPECT_EQ(names(), (QStringList { "A", "B", "C" }));
    EXPECT_TRUE(roll->dismissedReceipts().empty());

    // Nothing on the roll or in the queue: nothing is recorded.
    roll->closeAllReceipts();
    queue->takePending();
    roll->dismissedReceipts();
    const size_t steps = roll->dismissedReceipts().size();
    roll->closeAllReceipts();
    EXPECT_EQ(roll->dismissedReceipts().size(), steps);
}

// Fifty-one dismissals overflow the 50-step limit, so the oldest step, R0, is dropped and R1
// becomes the front.
TEST_F(RollTest, UndoStackKeepsTheNewestFifty)
{
    for (int i = 0; i < 51; ++i) {
        show(sale(QStringLiteral("R%1").arg(i)));
        roll->dismissReceipt(roll->receipts().back().get(), false);
    }
    ASSERT_EQ(roll->dismissedReceipts().size(), 50u);
    EXPECT_EQ(roll->dismissedReceipts().front().receipts[0].receipt->objectName(), "R1");
    // Each receipt was shown alone, so each step remembers index 0. Undoing R50 first and then R49
    // at index 0 pushes R50 upward, and so on down to R1, which ends at index 0.
    for (int i = 0; i < 50; ++i)
        roll->undoDismissedReceipt();
    // Each returns to its old place, the bottom, newest first: R1 ends lowest.
    QStringList expected;
    for (int i = 1; i <= 50; ++i)
        expected << QStringLiteral("R%1").arg(i);
    EXPECT_EQ(names(), expected);
}

// Trimming removes from the oldest end. Every trimmed receipt gets its own undo step, so trimming
// four receipts down to two adds two steps.
TEST_F(RollTest, ReceiptLimitTrimsOldestEachAsItsOwnStep)
{
    for (const char* name : { "A", "B", "C", "D" })
        show(sale(QString::fromLatin1(name)));
    Defaults::standard().set(TilloryPreferences::maxVisibleReceipts, 2);
    roll->enforceReceiptLimit();
    EXPECT_EQ(names(), (QStringList { "C", "D" }));
    EXPECT_EQ(roll->dismissedReceipts().size(), 2u);

    Defaults::standard().set(TilloryPreferences::maxVisibleReceipts, 0); // counts as 1
    roll->enforceReceiptLimit();
    EXPECT_EQ(names(), QStringList { "D" });

    // The preview argument puts the roll in a check mode, so the limit from the previous part must
    // not trim anything here.
    makeRoll({ QStringLiteral("tillory"), QStringLiteral("--preview") });
    for (const char* name : { "A", "B", "C" })
        show(sale(QString::fromLatin1(name)));
    roll->enforceReceiptLimit(); // check modes never trim
    EXPECT_EQ(roll->receipts().size(), 3u);
}

// The connect button counts a request in the fixture and removes the receipt immediately. The
// removal is still undoable, and the panel closes once the roll is empty.
TEST_F(RollTest, ConnectButtonDismissesWithoutAnimation)
{
    show(sale(QStringLiteral("A")));
    ReceiptView* a = roll->receipts()[0].get();
    a->onConnect();
    EXPECT_EQ(connectRequests, 1);
    EXPECT_TRUE(roll->receipts().empty());
    EXPECT_EQ(roll->receiptPanel(), nullptr);
    EXPECT_EQ(roll->dismissedReceipts().size(), 1u);
}

TEST_F(RollTest, SoundsFollowThePreferenceAndTheRollCheck)
{
    // Installs two dummy sounds whose only job is to count play requests, replacing them for each
    // freshly built roll.
    auto sounds = [&] {
        roll->setSounds(std::make_unique<ReceiptSound>(QByteArray("x"), QStringLiteral("mp3"), QUrl()),
                        std::make_unique<ReceiptSound>(QByteArray("x"), QStringLiteral("wav"), QUrl()));
    };
    struct Case {
        const char* name;
        bool preference;
        QStringList arguments;
        int expected;
    };
    // Each expected count applies to both sounds. The sale sound plays once through
    // playReceiptSound, and the remove sound plays once through the animated dismissal. The
    // preference being off, or the --verify-roll argument, silences both.
    const Case cases[] = {
        { "on", true, { "tillory" }, 1 },
        { "preference off", false, { "tillory" }, 0 },
        { "roll check", true, { "tillory", "--verify-roll" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeRoll(c.arguments);
        sounds();
        Defaults::standard().set(TilloryPreferences::playSaleSound, c.preference);
        show(sale(QStringLiteral("A")));
        show(sale(QStringLiteral("B")));
        roll->playReceiptSound();
        roll->dismissReceipt(roll->receipts()[1].get(), true);
        roll->dismissReceipt(roll->receipts()[0].get(), false); // never a sound without animation
        EXPECT_EQ(roll->saleSound()->playRequests(), c.expected);
        EXPECT_EQ(roll->removeSound()->playRequests(), c.expected);
    }
    // The shipped sounds load from the resources.
    roll->loadSounds();
    ASSERT_NE(roll->saleSound(), nullptr);
    ASSERT_NE(roll->removeSound(), nullptr);
    EXPECT_EQ(roll->saleSound()->volume(), 0.45);
    EXPECT_EQ(roll->removeSound()->type(), "wav");
}

// Where no sound server runs (as in this test session), playing asks for nothing:
// the audio client is never started, so it is never torn down at exit either.
namespace {
    QStringList audioMessages;
    // Keeps only messages that mention PulseAudio. Those are taken as signs that an audio client
    // started.
    void recordAudioMessages(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (message.contains(QStringLiteral("PulseAudio"), Qt::CaseInsensitive))
            audioMessages.append(message);
    }
} // namespace

TEST_F(RollTest, WithoutASoundServerPlayingStartsNoAudioClient)
{
    // Pointing XDG_RUNTIME_DIR at an empty temporary directory, and unsetting PULSE_SERVER, leaves
    // a per-user sound server nowhere to be found. Reachability is measured under these same
    // settings before any sound is played.
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("PULSE_SERVER");
    const bool reachable = ReceiptSound::soundServerReachable();
    audioMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordAudioMessages);
    roll->loadSounds();
    Defaults::standard().set(TilloryPreferences::playSaleSound, true);
    show(sale(QStringLiteral("A")));
    roll->playReceiptSound();
    roll->dismissReceipt(roll->receipts()[0].get(), true);
    // The handler and the environment are restored before any assertion or skip. That way a
    // system-wide server, or a failing expectation, cannot leak these settings into later tests.
    // PULSE_SERVER is set again only if it had a value before.
    qInstallMessageHandler(previous);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (!oldServer.isEmpty())
        qputenv("PULSE_SERVER", oldServer);
    // Play requests are still counted even though nothing is actually played.
    EXPECT_EQ(roll->saleSound()->playRequests(), 1);
    EXPECT_EQ(roll->removeSound()->playRequests(), 1);
    if (reachable)
        GTEST_SKIP() << "a system-wide sound server runs here";
    EXPECT_EQ(audioMessages, QStringList()) << "the audio client was started";
}

TEST_F(RollTest, WithoutAScreenNothingIsShownAndNothingIsLost)
{
    makeQueue();
    show(sale(QStringLiteral("A")));
    roll->dismissReceipt(roll->receipts()[0].get(), false);
    // The fixture's noScreens flag makes the roll see no screen at all, so targetScreen returns
    // null and showTicket refuses the receipt.
    noScreens = true;
    EXPECT_EQ(roll->targetScreen(), nullptr);
    EXPECT_FALSE(roll->showTicket(sale(QStringLiteral("B")), std::nullopt, true));
    EXPECT_TRUE(roll->receipts().empty());
    // Undo keeps its step until something can be shown.
    roll->undoDismissedReceipt();
    EXPECT_EQ(roll->dismissedReceipts().size(), 1u);
    // Queued receipts wait in the queue instead of being dropped.
    queue->enqueue(ReceiptNotification::sale(order(QStringLiteral("Q1"))), true);
    EXPECT_EQ(queue->pendingCount(), 1);
    noScreens = false;
    // Once a screen is back, flushing the queue shows Q1. After that, undo can finally restore A,
    // at its old index 0 below Q1, whose receipt carries an empty name.
    queue->flush(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(queue->pendingCount(), 0);
    EXPECT_EQ(roll->receipts().size(), 1u);
    roll->undoDismissedReceipt();
    EXPECT_EQ(names(), (QStringList { "A", "" }));
}

// Saves screenshots of the whole screen, both the settled roll and the roll mid-fall. They go to
// TILLORY_SCREENSHOT_DIR, or to the working directory if that is unset.
TEST_F(RollTest, ScreenshotOfTheRoll)
{
    Defaults::standard().set(TilloryPreferences::receiptPosition, QStringLiteral("Right"));
    Defaults::standard().set(TilloryPreferences::showProduct, true);
    showThree();
    RollPanel* panel = roll->receiptPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Gives the window manager and compositor 300 ms to paint the panel before grabbing. Window id
    // 0 grabs the whole screen rather than the panel alone.
    QTest::qWait(300);
    QScreen* screen = panel->screen();
    const QPixmap shot = screen->grabWindow(0);
    ASSERT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("TILLORY_SCREENSHOT_DIR", QDir::currentPath());
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/roll-screenshot.png")));
    // Paper where a receipt stands, desktop where the panel's margin is.
    const QImage image = shot.toImage();
    // x 32 + 135 lands in the paper column, and y 900 lands inside A, which spans 732 to 996. A
    // lightness above 200 means the pixel is paper rather than desktop.
    const QPoint onPaper = panel->geometry().topLeft() + QPoint(32 + 135, 900);
    const QColor paper = image.pixelColor(onPaper);
    EXPECT_GT(paper.lightness(), 200) << paper.name().toStdString();

    // Mid-fall: the middle receipt turned, dropped and fading over the oldest.
    roll->dismissReceipt(roll->receipts()[1].get(), true);
    // 260 ms after the animated dismissal, the receipt is partway through its fall, so this second
    // shot captures it mid-fall.
    QTest::qWait(260);
    EXPECT_TRUE(screen->grabWindow(0).save(folder + QStringLiteral("/roll-tear-off.png")));
}

} // namespace
