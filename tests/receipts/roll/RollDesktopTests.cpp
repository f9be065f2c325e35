// The paper roll on an X display without a compositing manager (Xvfb under
// `make test`), read back from the screen. Alone on the display: another test's
// window over the roll would show in the picture.
#include "RollFixture.h"

#include "receipts/roll/RollViews.h"

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <optional>

namespace {

// What a desktop without compositing shows of the panel: a plain window of one
// colour lies under the roll, and the screen is read back from the X server.
class UncompositedRollTest : public RollFixture {
protected:
    static constexpr QRgb desktopColour = 0xFF2E8B57;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        RollFixture::SetUp();
        desktop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        desktop->setAutoFillBackground(true);
        QPalette palette = desktop->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(desktopColour));
        desktop->setPalette(palette);
        desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(desktop.get()));
        compositing.setActive(false);
    }

    void TearDown() override
    {
        RollFixture::TearDown();
        desktop.reset();
    }

    // The panel's content as drawn, before any shape cuts it.
    QImage drawn() const
    {
        QWidget* content = roll->receiptPanel()->contentView();
        QImage image(content->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        content->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QImage seen() const
    {
        const RollPanel* panel = roll->receiptPanel();
        return panel->screen()->grabWindow(0, panel->x(), panel->y(), panel->width(), panel->height()).toImage();
    }

    static bool near(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3
            && std::abs(qBlue(a) - qBlue(b)) <= 3;
    }

    // The first pixel that shows neither the desktop nor, where the paper is
    // whole, the paper as drawn; none when the screen is right. A pixel at the
    // paper's edge may show either. Paper whole to within 2% shows no darker
    // than the paper: a turned picture's resampling leaves such pixels inside it.
    static std::optional<QString> firstWrongPixel(const QImage& drawn, const QImage& seen)
    {
        if (drawn.size() != seen.size())
            return QStringLiteral("sizes differ");
        const auto opaque = [&](int x, int y) { return !drawn.valid(x, y) || qAlpha(drawn.pixel(x, y)) >= 250; };
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb paper = drawn.pixel(x, y);
                const QRgb shown = seen.pixel(x, y);
                const bool desktopShows = near(shown, desktopColour);
                bool right = desktopShows;
                if (opaque(x, y)) {
                    const bool edge = !opaque(x - 1, y - 1) || !opaque(x, y - 1) || !opaque(x + 1, y - 1)
                        || !opaque(x - 1, y) || !opaque(x + 1, y) || !opaque(x - 1, y + 1) || !opaque(x, y + 1)
                        || !opaque(x + 1, y + 1);
                    right = near(shown, paper) || (edge && desktopShows);
                }
                if (!right)
                    return QStringLiteral("%1,%2 shows %3 over %4")
                        .arg(x)
                        .arg(y)
                        .arg(QColor(shown).name(), QColor::fromRgba(paper).name(QColor::HexArgb));
            }
        }
        return std::nullopt;
    }

    // The screen shows the desktop round the paper, in every gap of its
    // edges, and the paper where it is whole.
    void expectPaperOverDesktop(const QString& label)
    {
        SCOPED_TRACE(label.toStdString());
        ASSERT_NE(roll->receiptPanel(), nullptr);
        EXPECT_EQ(roll->receiptPanel()->mask(), roll->paperShape());
        // The screen follows once the panel has painted; the check below says what is wrong if it never does.
        const bool painted = QTest::qWaitFor([&] { return !firstWrongPixel(drawn(), seen()); }, 3000);
        Q_UNUSED(painted);
        const QImage picture = drawn();
        const QImage shown = seen();
        const QString folder = qEnvironmentVariable("TILLORY_SCREENSHOT_DIR", QDir::currentPath());
        shown.save(folder + QStringLiteral("/roll-uncomposited-%1.png").arg(label));
        EXPECT_EQ(firstWrongPixel(picture, shown), std::nullopt);
    }

    // Holds every slide of the roll half-way.
    void holdSlidesHalfWay()
    {
        for (const ReceiptHandle& receipt : roll->receipts()) {
            for (QPropertyAnimation* slide : receipt->findChildren<QPropertyAnimation*>()) {
                slide->pause();
                slide->setCurrentTime(slide->duration() / 2);
            }
        }
    }

    std::unique_ptr<QWidget> desktop;
};

TEST_F(UncompositedRollTest, ThePanelTakesThePapersShapeThroughEveryMove)
{
    Defaults::standard().set(TilloryPreferences::printAnimation, true);
    show(sale(QStringLiteral("A")));
    show(sale(QStringLiteral("B"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions() == (std::vector<QPoint> { { 32, 320 }, { 32, 0 } }); }, 5000));
    RollPanel* panel = roll->receiptPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(roll->container()->rollShadow()->image().isNull()); // no shadow
    expectPaperOverDesktop(QStringLiteral("two"));

    // A milestone half out of the slot, the others half-way down.
    show(milestone(QStringLiteral("C")));
    holdSlidesHalfWay();
    EXPECT_LT(roll->receipts()[2]->y(), 0);
    expectPaperOverDesktop(QStringLiteral("sliding"));
    for (const ReceiptHandle& receipt : roll->receipts())
        for (QPropertyAnimation* slide : receipt->findChildren<QPropertyAnimation*>())
            slide->resume();
    const std::vector<QPoint> three { { 32, 732 }, { 32, 412 }, { 32, 0 } };
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions() == three; }, 5000));
    expectPaperOverDesktop(QStringLiteral("three"));

    // The middle one torn off, held half-way through its fall: it falls whole.
    ReceiptView* b = roll->receipts()[1].get();
    roll->dismissReceipt(b, true);
    auto* ghost = roll->container()->paperRoll()->findChild<TearOffGhost*>();
    ASSERT_NE(ghost, nullptr);
    auto* fall = ghost->findChild<QVariantAnimation*>();
    ASSERT_NE(fall, nullptr);
    fall->pause();
    fall->setCurrentTime(TearOffGhost::durationMs / 2);
    EXPECT_LT(ghost->frame().opacity, 1);
    EXPECT_EQ(ghost->shownOpacity(), 1);
    expectPaperOverDesktop(QStringLiteral("tear-off"));

    // A compositing manager starting mid-fall: the shadow, the fade and the
    // margins that take clicks are back at once.
    compositing.setActive(true);
    EXPECT_FALSE(roll->container()->rollShadow()->image().isNull());
    EXPECT_GT(qAlpha(drawn().pixel(29, 100)), 0); // shadow beside the oldest receipt
    EXPECT_LT(ghost->shownOpacity(), 1);
    EXPECT_EQ(panel->mask(), roll->inputRegion());
    EXPECT_TRUE(panel->mask().contains(QPoint(28, 800)));
    // And stopping again.
    compositing.setActive(false);
    EXPECT_TRUE(roll->container()->rollShadow()->image().isNull());
    expectPaperOverDesktop(QStringLiteral("tear-off-again"));

    fall->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return roll->receipts().size() == 2; }, 5000));
    const std::vector<QPoint> two { { 32, 412 }, { 32, 0 } };
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions() == two; }, 5000));
    expectPaperOverDesktop(QStringLiteral("closed-up"));

    roll->undoDismissedReceipt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions() == three; }, 5000));
    expectPaperOverDesktop(QStringLiteral("undone"));

    // Without animation, everything at once; and nothing is left after close-all.
    Defaults::standard().set(TilloryPreferences::showCustomer, false);
    roll->refreshReceipts();
    expectPaperOverDesktop(QStringLiteral("refreshed"));
    roll->closeAllReceipts();
    EXPECT_EQ(roll->receiptPanel(), nullptr);
}

} // namespace
