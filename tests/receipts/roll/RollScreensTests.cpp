// Where the roll hangs, on two offscreen screens of different widths
// (1440 x 900 at x 0 and 1920 x 1080 at x 1440).
#include "RollFixture.h"

#include "platform/ScreenIdentity.h"

#include <QRegularExpression>

namespace {

// Skips unless exactly two screens exist, then names them by their index in
// QGuiApplication::screens().
class ScreensTest : public RollFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::screens().size() != 2)
            GTEST_SKIP() << "needs the two-screen offscreen configuration";
        RollFixture::SetUp();
        small = QGuiApplication::screens()[0];
        large = QGuiApplication::screens()[1];
    }

    // Selects a screen by storing its monitor id as the chosen monitor.
    void choose(QScreen* screen)
    {
        Defaults::standard().set(TilloryPreferences::receiptMonitorUUID, *ReceiptRoll::monitorID(screen));
    }

    QScreen* small = nullptr;
    QScreen* large = nullptr;
};

// With a 1440-wide frame and a 334-wide panel: Left sits 24 in; Right is 1440 - 334 - 24 = 1082;
// Center is (1440 - 334) / 2 = 553. The lower-case "left" does not match and lands in the centre.
// With the visible area starting at x 60, Left becomes 60 + 24 = 84, while Right (60 + 1380 - 334
// - 24) and Center keep their values.
TEST_F(ScreensTest, RollXForEachPosition)
{
    const QRect frame(0, 0, 1440, 900);
    EXPECT_EQ(ReceiptRoll::rollX(frame, frame, QStringLiteral("Left"), 334), 24);
    EXPECT_EQ(ReceiptRoll::rollX(frame, frame, QStringLiteral("Right"), 334), 1082);
    EXPECT_EQ(ReceiptRoll::rollX(frame, frame, QStringLiteral("Center"), 334), 553);
    EXPECT_EQ(ReceiptRoll::rollX(frame, frame, QStringLiteral("left"), 334), 553);
    // Left and right keep clear of side panels; the centre is the whole screen's.
    const QRect visible(60, 30, 1380, 870);
    EXPECT_EQ(ReceiptRoll::rollX(frame, visible, QStringLiteral("Left"), 334), 84);
    EXPECT_EQ(ReceiptRoll::rollX(frame, visible, QStringLiteral("Right"), 334), 1082);
    EXPECT_EQ(ReceiptRoll::rollX(frame, visible, QStringLiteral("Center"), 334), 553);
}

// Each case rebuilds the roll and shows the same three receipts, then checks the panel's place and
// size. On the large screen Center is 1440 + (1920 - 334) / 2 = 1440 + 793 and Right is 1440 +
// 1920 - 334 - 24 = 1440 + 1562; the 1036-point paper fits under 1080 there.
TEST_F(ScreensTest, ThreeReceiptsOnTwoScreenWidths)
{
    struct Case {
        const char* name;
        int screen;
        const char* position;
        QRect panel;
    };
    // 264 + 320 + 412 + 40 = 1036 points: capped at 900 on the small screen.
    const Case cases[] = {
        { "small left", 0, "Left", QRect(24, 0, 334, 900) },
        { "small centre", 0, "Center", QRect(553, 0, 334, 900) },
        { "small right", 0, "Right", QRect(1082, 0, 334, 900) },
        { "large left", 1, "Left", QRect(1440 + 24, 0, 334, 1036) },
        { "large centre", 1, "Center", QRect(1440 + 793, 0, 334, 1036) },
        { "large right", 1, "Right", QRect(1440 + 1562, 0, 334, 1036) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh roll per case keeps each case from starting with the previous case's receipts;
        // the screen and position preferences are set again below.
        makeRoll({ QStringLiteral("tillory") });
        choose(QGuiApplication::screens()[c.screen]);
        Defaults::standard().set(TilloryPreferences::receiptPosition, QString::fromLatin1(c.position));
        show(sale(QStringLiteral("A")));
        show(sale(QStringLiteral("B"), true));
        show(milestone(QStringLiteral("C")));
        // No waiting is needed: the animation is off, so the layout is final once show returns.
        EXPECT_EQ(roll->receiptPanel()->geometry(), c.panel);
        // Newest on top: the 412-point milestone at 0, the 320-point sale at 412, the 264-point
        // sale at 412 + 320 = 732.
        EXPECT_EQ(positions(), (std::vector<QPoint> { QPoint(32, 732), QPoint(32, 412), QPoint(32, 0) }));
        // The paper keeps its full length; the panel clips the oldest at the screen's edge.
        EXPECT_EQ(roll->container()->paperRoll()->height(), 1036);
    }
}

// With compositing off, the panel's mask is the paper's shape; moving the panel between screens
// must recompute it against the new height limit.
TEST_F(ScreensTest, WithoutCompositingThePanelsShapeFollowsItToAnotherScreen)
{
    compositing.setActive(false);
    choose(large);
    show(sale(QStringLiteral("A")));
    show(sale(QStringLiteral("B"), true));
    show(milestone(QStringLiteral("C")));
    // The oldest receipt stands from 732 to 996, its teeth in the last 3
    // points: whole on the large screen, cut at 900 on the small one.
    const auto expectShape = [&](int lowest, int bottom) {
        const QRegion shape = roll->receiptPanel()->mask();
        EXPECT_EQ(shape, roll->paperShape());
        EXPECT_EQ(shape.boundingRect().left(), 32);
        // The paper is 270 points wide from x 32, so its last column is 301; the panel's other 64
        // points are margin.
        EXPECT_EQ(shape.boundingRect().right(), 32 + 270 - 1);
        EXPECT_EQ(shape.boundingRect().top(), 0);
        EXPECT_GE(shape.boundingRect().bottom(), lowest);
        EXPECT_LE(shape.boundingRect().bottom(), bottom);
        EXPECT_TRUE(shape.contains(QPoint(167, 500)));
        // x 30 lies in the left margin, outside the paper.
        EXPECT_FALSE(shape.contains(QPoint(30, 500)));
    };
    // On the large screen nothing is cut, so the shape's lowest row falls in the 3-point band of
    // teeth, 993 to 995.
    expectShape(996 - 3, 995);
    choose(small);
    roll->moveReceiptToSelectedScreen(false);
    EXPECT_EQ(roll->receiptPanel()->geometry(), QRect(553, 0, 334, 900));
    // The 900-point panel clips the paper, so the shape ends exactly on the panel's last row.
    expectShape(899, 899);
    choose(large);
    roll->moveReceiptToSelectedScreen(false);
    expectShape(996 - 3, 995);
}

// A single 264-point receipt gives a 264 + 40 = 304-point panel, centred at 553 on the small
// screen.
TEST_F(ScreensTest, FirstReceiptMakesPanelAtTheScreenTop)
{
    choose(small);
    show(sale(QStringLiteral("A")));
    EXPECT_EQ(roll->receiptPanel()->geometry(), QRect(553, 0, 334, 304));
    // Placed in the slot, above the paper, before the layout moves it.
    ReceiptHandle b = sale(QStringLiteral("B"));
    ASSERT_TRUE(roll->showTicket(b, std::nullopt, false));
    // Shown without animation, the new receipt waits its own height (264) above the top of the
    // paper.
    EXPECT_EQ(b->pos(), QPoint(32, -264));
    ReceiptHandle first = sale(QStringLiteral("Z"));
    // Index 0 inserts at the oldest end, ahead of A and B.
    ASSERT_TRUE(roll->showTicket(first, 0, false));
    EXPECT_EQ(names(), (QStringList { "Z", "A", "B" }));
}

// The fallback order is the chosen screen, then the tray icon's screen, then the primary screen,
// and no screen at all when the list is empty.
TEST_F(ScreensTest, TargetScreenFallsBackInOrder)
{
    trayScreen = large;
    choose(small);
    EXPECT_EQ(roll->targetScreen(), small);
    // A display that is not connected: the tray icon's screen.
    Defaults::standard().set(TilloryPreferences::receiptMonitorUUID,
                             QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(roll->targetScreen(), large);
    Defaults::standard().set(TilloryPreferences::receiptMonitorUUID, QString());
    EXPECT_EQ(roll->targetScreen(), large);
    trayScreen = nullptr;
    EXPECT_EQ(roll->targetScreen(), QGuiApplication::primaryScreen());
    noScreens = true;
    EXPECT_EQ(roll->targetScreen(), nullptr);
}

// Monitor ids take the form of an upper-case version-5 UUID. They are stable across calls; maker,
// model and serial decide the id while the port is ignored when those facts exist, a different
// serial gives a different id, and fields are not simply joined, since "AB"+"C" and "A"+"BC"
// differ. With no facts and no name there is no id.
TEST_F(ScreensTest, DisplayIdentity)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    const std::optional<QString> a = ReceiptRoll::monitorID(small);
    const std::optional<QString> b = ReceiptRoll::monitorID(large);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(form.match(*a).hasMatch()) << a->toStdString();
    EXPECT_NE(*a, *b);
    EXPECT_EQ(ReceiptRoll::monitorID(small), a); // stable
    // Offscreen screens report no maker facts: the connector name stands in.
    EXPECT_EQ(a, ScreenIdentity::monitorID(QString(), QString(), QString(), small->name()));
    const auto byFacts = ScreenIdentity::monitorID(QStringLiteral("ACME"), QStringLiteral("View 27"),
                                                   QStringLiteral("S123"), QStringLiteral("DP-1"));
    EXPECT_EQ(byFacts,
              ScreenIdentity::monitorID(QStringLiteral("ACME"), QStringLiteral("View 27"), QStringLiteral("S123"),
                                        QStringLiteral("HDMI-2"))); // same display, other port
    EXPECT_NE(byFacts,
              ScreenIdentity::monitorID(QStringLiteral("ACME"), QStringLiteral("View 27"), QStringLiteral("S124"),
                                        QStringLiteral("DP-1")));
    EXPECT_NE(ScreenIdentity::monitorID(QStringLiteral("AB"), QStringLiteral("C"), QString(), QString()),
              ScreenIdentity::monitorID(QStringLiteral("A"), QStringLiteral("BC"), QString(), QString()));
    EXPECT_FALSE(ScreenIdentity::monitorID(QString(), QString(), QString(), QString()).has_value());
}

TEST_F(ScreensTest, RollShadowOutline)
{
    // For a 100-point paper the outline has the two top corners and then 65 points along the torn
    // bottom: 64 teeth of 270 / 64 = 4.21875 points, alternating between 97 and 100, so the third
    // point is at 302 - 4.21875 = 297.78125.
    const QPolygonF outline = RollShadowView::paperOutline(100);
    ASSERT_EQ(outline.size(), 2 + 65);
    EXPECT_EQ(outline[1], QPointF(302, 0));
    EXPECT_EQ(outline[2], QPointF(302, 97));
    EXPECT_EQ(outline[3], QPointF(297.78125, 100));
    EXPECT_EQ(outline.last(), QPointF(32, 97));

    // Outside a window the layer is drawn at twice the point size, so every probe below doubles
    // its point coordinates.
    RollShadowView view;
    view.resize(334, 304);
    view.updateLayer();
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(view.image().size(), QSize(668, 608)); // in no window: twice the points
    bool clear = true;
    for (int y = 0; y < view.image().height() && clear; ++y)
        for (int x = 0; x < view.image().width() && clear; ++x)
            clear = qAlpha(view.image().pixel(x, y)) == 0;
    EXPECT_TRUE(clear) << "no paper, no shadow";
    // With paper 264 high, y 266 lies just below it and x 30 just left of its edge at 32, while x
    // 5 lies beyond the shadow's reach.
    view.paperHeight = 264;
    view.updateLayer();
    const QImage& image = view.image();
    EXPECT_EQ(qAlpha(image.pixel(2 * 160, 2 * 100)), 0); // the paper itself stays clear
    EXPECT_GT(qAlpha(image.pixel(2 * 160, 2 * 266)), 0); // shadow just below it
    EXPECT_GT(qAlpha(image.pixel(2 * 30, 2 * 100)), 0); // and beside it
    EXPECT_EQ(qAlpha(image.pixel(2 * 5, 2 * 100)), 0); // but not far away
}

// frameAt takes the fall's progress from 0 to 1 and interpolates offset, angle and opacity between
// key frames at 0.22, 0.42 and 1; opacity stays 1 to at least 0.38 and reaches 0.5 at 0.69.
TEST_F(ScreensTest, TearOffKeyFrames)
{
    const auto at = [](double t) { return TearOffGhost::frameAt(t); };
    EXPECT_EQ(at(0).offset, QPointF(0, 0));
    EXPECT_NEAR(at(0.22).offset.x(), 3, 1e-9);
    EXPECT_NEAR(at(0.22).offset.y(), 5, 1e-9);
    EXPECT_NEAR(at(0.22).angle, -0.035, 1e-9);
    EXPECT_NEAR(at(0.42).offset.y(), 23, 1e-9);
    EXPECT_NEAR(at(0.42).angle, 0.055, 1e-9);
    EXPECT_NEAR(at(1).offset.x(), 20, 1e-9);
    EXPECT_NEAR(at(1).offset.y(), 95, 1e-9);
    EXPECT_NEAR(at(1).angle, 0.16, 1e-9);
    EXPECT_EQ(at(0.38).opacity, 1);
    EXPECT_NEAR(at(0.69).opacity, 0.5, 1e-9);
    EXPECT_EQ(at(1).opacity, 0);
    // Eased in on the last segment: slow at first.
    EXPECT_LT(at(0.71).offset.y() - 23, (95 - 23) / 2.0);
}

} // namespace
