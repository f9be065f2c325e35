#include "ReceiptTestSupport.h"

#include "core/Defaults.h"
#include "receipts/ReceiptView.h"

#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace receipts_test;

namespace {

class ReceiptViewTest : public ::testing::Test {
protected:
    void SetUp() override { TilloryPreferences::registerDefaults(); }
    void TearDown() override
    {
        for (const QString& key : touched)
            Defaults::standard().remove(key);
    }
    void set(const QString& key, const QVariant& value)
    {
        Defaults::standard().set(key, value);
        touched << key;
    }
    QStringList touched;
};

long long statusKilobytes(const QByteArray& status, const char* key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

// How far the resident set rose above where it stood while `work` ran, in bytes;
// none where the system cannot reset its high-water mark.
std::optional<long long> peakGrowth(const std::function<void()>& work)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1 || !reset.flush())
        return std::nullopt;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const long long before = statusKilobytes(status.readAll(), "VmRSS:");
    work();
    status.seek(0);
    const long long peak = statusKilobytes(status.readAll(), "VmHWM:");
    if (before < 0 || peak < 0)
        return std::nullopt;
    return (peak - before) * 1024;
}

} // namespace

TEST_F(ReceiptViewTest, SaleHeightIsFixedUntilRefreshed)
{
    ReceiptView view(sampleOrder(3));
    EXPECT_EQ(view.paperHeight(), 532);
    EXPECT_EQ(view.size(), QSize(270, 532));
    EXPECT_EQ(view.postButton()->geometry(), QRect(124, 532 - 33, 22, 22));

    set(TilloryPreferences::showCustomer, true);
    EXPECT_EQ(view.paperHeight(), 532);
    view.refreshAppearance();
    EXPECT_EQ(view.paperHeight(), 588);
    EXPECT_EQ(view.height(), 588);
    EXPECT_EQ(view.postButton()->y(), 588 - 33);

    set(TilloryPreferences::showProduct, false);
    set(TilloryPreferences::showAmount, false);
    set(TilloryPreferences::showCustomer, false);
    view.refreshAppearance();
    EXPECT_EQ(view.paperHeight(), 264);
}

TEST_F(ReceiptViewTest, KindInitialisers)
{
    EXPECT_EQ(ReceiptView(sampleSummary()).paperHeight(), 751);
    set(TilloryPreferences::privacyMode, true);
    EXPECT_EQ(ReceiptView(sampleSummary()).paperHeight(), 556);
    EXPECT_EQ(ReceiptView(sampleMilestone()).paperHeight(), 412);

    ReceiptView welcome(true, false, false, std::nullopt);
    EXPECT_EQ(welcome.paperHeight(), 430);
    EXPECT_EQ(welcome.connectButton()->geometry(), QRect(18, 324, 234, 32));
    EXPECT_EQ(welcome.connectButton()->text(), QStringLiteral("Connect your service →"));
    EXPECT_FALSE(welcome.connectButton()->isHidden());
    EXPECT_EQ(welcome.postButton()->geometry(), QRect(124, 430 - 33, 22, 22));
    ReceiptView connected(false, true, false, QStringLiteral("Boom"));
    EXPECT_EQ(connected.connectButton()->text(), QStringLiteral("Connection settings →"));
    // The button exists on every receipt but is placed only on these two.
    EXPECT_TRUE(ReceiptView(sampleOrder()).connectButton()->isHidden());
}

// The connect plate and its label are part of the paper: on screen the button
// over them adds nothing to what the receipt shows.
TEST_F(ReceiptViewTest, ConnectButtonDrawsNothingOverThePaper)
{
    ReceiptView welcome(true, false, false, std::nullopt);
    const QImage withButton = welcome.grab().toImage();
    welcome.connectButton()->hide();
    const QImage paperOnly = welcome.grab().toImage();
    ASSERT_FALSE(paperOnly.isNull());
    EXPECT_EQ(withButton, paperOnly);
}

TEST_F(ReceiptViewTest, RenderedPaperSizes)
{
    set(TilloryPreferences::showProduct, false);
    set(TilloryPreferences::showAmount, false);
    ReceiptView view(sampleOrder());
    ASSERT_EQ(view.paperHeight(), 264);
    const QImage four = view.renderedPaper(4);
    EXPECT_EQ(four.size(), QSize(1080, 1056));
    EXPECT_EQ(four.devicePixelRatio(), 4);
    EXPECT_EQ(view.renderedPaper(2).size(), QSize(540, 528));
    // Fractional sizes round up.
    EXPECT_EQ(view.renderedPaper(1.5).size(), QSize(405, 396));
    EXPECT_EQ(view.renderedPaper(1.003).size(), QSize(271, 265));
    EXPECT_TRUE(view.renderedPaper(0).isNull());
}

TEST_F(ReceiptViewTest, ClicksAndTearingOff)
{
    ReceiptView view(sampleOrder());
    int dismissed = 0;
    view.onDismiss = [&] { ++dismissed; };
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(dismissed, 1);
    view.setTearingOff(true);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(dismissed, 1);

    int posts = 0;
    view.onCreatePost = [&](const QImage&) { ++posts; };
    view.createPost();
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(view.postButton()->isHidden());

    view.setTearingOff(false);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ReceiptViewTest, CreatePostAlwaysShowsATornTop)
{
    ReceiptView view(sampleOrder());
    QImage post;
    view.onCreatePost = [&](const QImage& image) { post = image; };
    ASSERT_FALSE(view.hasTornTop());
    view.createPost();
    ASSERT_FALSE(post.isNull());
    EXPECT_EQ(post.size(), QSize(1080, 532 * 4));
    EXPECT_EQ(post.deviceIndependentSize(), QSizeF(270, 532));
    EXPECT_EQ(qAlpha(post.pixel(2, 4)), 0); // a tooth gap at the top-left corner
    EXPECT_FALSE(view.hasTornTop());
    EXPECT_EQ(qAlpha(view.renderedPaper(4).pixel(2, 4)), 255);

    view.setHasTornTop(true);
    view.createPost();
    EXPECT_TRUE(view.hasTornTop());
}

TEST_F(ReceiptViewTest, ConnectButtonCallsBack)
{
    ReceiptView view(false, false, false, std::nullopt);
    int connects = 0;
    view.onConnect = [&] { ++connects; };
    int dismissed = 0;
    view.onDismiss = [&] { ++dismissed; };
    QTest::mouseClick(view.connectButton(), Qt::LeftButton);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(ReceiptViewTest, PostButtonFollowsThePointer)
{
    ReceiptView view(sampleOrder());
    view.show();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(view.postButton()->isHidden());
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(view.postButton()->isHidden());
    view.setTearingOff(true);
    QApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(view.postButton()->isHidden());
}

// The share button is the bare symbol: under the pointer and held down it lays
// no frame or panel over the paper, so around the symbol the receipt shows
// exactly the paper's own pixels.
TEST_F(ReceiptViewTest, ShareButtonStaysBorderlessUnderThePointer)
{
    ReceiptView view(sampleOrder());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QToolButton* button = view.postButton();
    QTest::mouseMove(&view, QPoint(50, 50));
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->underMouse(); }));

    const QImage paper = view.layerImage();
    ASSERT_FALSE(paper.isNull());
    const double ratio = paper.devicePixelRatio();
    const QRect area = button->geometry();
    const QRect symbol = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(12, 12), area);
    for (const bool down : { false, true }) {
        SCOPED_TRACE(down ? "held down" : "under the pointer");
        button->setDown(down);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), paper.size());
        int changed = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (symbol.adjusted(-1, -1, 1, 1).contains(x, y))
                    continue;
                const QPoint pixel(int(x * ratio), int(y * ratio));
                const QRgb a = shown.pixel(pixel);
                const QRgb b = paper.pixel(pixel);
                if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
                    ++changed;
            }
        }
        EXPECT_EQ(changed, 0);
    }
    // The symbol itself is drawn.
    const QImage shown = view.grab().toImage();
    EXPECT_GT(inkIn(shown, symbol, ratio, 100), 4);
}

// What a receipt draws does not grow with its order: 50,000 lines and a 1 MB
// label print as a receipt of 100 rows, drawn in a few megabytes, and the
// receipt still holds the whole order it was given.
TEST_F(ReceiptViewTest, AnOrderOfAnySizeDrawsInBoundedMemory)
{
    Order order = sampleOrder(0);
    for (int i = 0; i < 50000; ++i)
        order.items.push_back({ QStringLiteral("Line %1").arg(i + 1), 1, dec("1.00") });
    const QString label(1 << 20, QLatin1Char('x'));
    order.items[0].name = label;
    ReceiptView view(order);
    // 264 + 52 + 38 x 100 rows + 102 points, whatever the order holds.
    ASSERT_EQ(view.paperHeight(), 4218);

    // Fonts and other caches of the first drawing are set up beforehand.
    ASSERT_FALSE(ReceiptView(sampleOrder()).renderedPaper(1).isNull());
    QImage paper;
    const auto growth = peakGrowth([&] { paper = view.renderedPaper(1); });
    ASSERT_FALSE(paper.isNull());
    EXPECT_EQ(paper.size(), QSize(270, 4218));
    // The picture and the paper texture are under 5 MB each at this scale;
    // laying out the whole label alone would take some 70 MB.
    if (growth) {
        EXPECT_LT(*growth, 40ll << 20);
    }
    EXPECT_GT(inkIn(paper, QRectF(18, 194 + 34 + 38 * 99, 234, 17.6), 1), 50); // "+49,901 more items"

    QImage post;
    view.onCreatePost = [&](const QImage& image) { post = image; };
    view.createPost();
    ASSERT_FALSE(post.isNull());
    EXPECT_LT(post.sizeInBytes(), 100ll << 20);

    RecordingDevice device;
    {
        QPainter painter(&device);
        view.paint(painter);
    }
    const auto& texts = device.engine.texts;
    EXPECT_LT(texts.size(), 500u);
    EXPECT_TRUE(find(texts, QStringLiteral("+49,901 more items")));
    const auto first = std::find_if(texts.begin(), texts.end(), [](const DrawnText& drawn) {
        return drawn.text.startsWith(QStringLiteral("xxx"));
    });
    ASSERT_NE(first, texts.end());
    EXPECT_TRUE(first->text.endsWith(QStringLiteral("\u2026")));

    ASSERT_EQ(view.content().order.items.size(), 50000u);
    EXPECT_EQ(view.content().order.items[0].name, label);
}

TEST_F(ReceiptViewTest, PaintsTheCachedRenderingOnScreen)
{
    ReceiptView view(sampleMilestone());
    const QImage grabbed = view.grab().toImage();
    ASSERT_FALSE(grabbed.isNull());
    // The artwork box has ink; the paper beside it is white.
    const double ratio = grabbed.devicePixelRatio();
    EXPECT_GT(inkIn(grabbed, QRectF(99, 86, 72, 72), ratio), 100);
    EXPECT_GT(qGray(grabbed.pixel(int(40 * ratio), int(120 * ratio))), 240);
}
