#include "EditorTestSupport.h"

#include "editor/MeshBackground.h"
#include "editor/PostRenderer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace editor_test;

namespace {

PostEditorState solid(const QColor& colour)
{
    PostEditorState state;
    state.gradient = false;
    state.setCustomSolidColor(colour);
    return state;
}

bool near(QRgb pixel, const QColor& colour, int tolerance = 2)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance && qAlpha(pixel) == 255;
}

} // namespace

TEST(PostRenderer, ExportedPngHasTheRatiosExactSize)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage receipt = picture();
    for (const PostRatio ratio : PostRatios::all) {
        for (const bool shadow : { false, true }) {
            PostEditorState state;
            state.ratio = ratio;
            state.shadow = shadow;
            state.rotation = 33;
            const QByteArray png = PostRenderer::exportPNG(state, receipt);
            ASSERT_FALSE(png.isEmpty());
            const QString path = folder.filePath(PostRatios::suggestedFileName(ratio));
            ASSERT_FALSE(PostRenderer::writeFile(png, path));
            const QImage decoded(path);
            EXPECT_EQ(decoded.size(), PostRatios::exportSize(ratio)) << PostRatios::rawValue(ratio).toStdString();
        }
    }
}

TEST(PostRenderer, ScaleFitsTheRotatedBoxWithinBudgetAndMargin)
{
    const QSizeF receipt(270, 430);
    const QSizeF square(1080, 1080);
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 0, 1), 842.4 / 430, 1e-12);
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 0, 1.5), 0.94 * 1080 / 430, 1e-12); // the margin wins
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 0, 0.4), 0.4 * 842.4 / 430, 1e-12);
    // A quarter turn swaps the box; a half turn is the unrotated box.
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 90, 1), 0.62 * 1080 / 430, 1e-9);
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 180, 1), 842.4 / 430, 1e-9);
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, -180, 1), 842.4 / 430, 1e-9);
    const double diagonal = (270 + 430) / std::sqrt(2.0);
    EXPECT_NEAR(PostRenderer::receiptScale(receipt, square, 45, 1), 0.62 * 1080 / diagonal, 1e-9);
}

TEST(PostRenderer, RotatedAndZoomedReceiptStaysInsideTheCanvas)
{
    const QColor ground(0x24, 0x26, 0x29);
    const QImage receipt = picture(270, 532);
    struct Case {
        PostRatio ratio;
        double rotation;
        double zoom;
    };
    const Case cases[] = {
        { PostRatio::square, 0, 1.5 },      { PostRatio::square, 45, 1.5 }, { PostRatio::landscape, 0, 1.5 },
        { PostRatio::landscape, -90, 1.5 }, { PostRatio::story, 30, 1.5 },  { PostRatio::portrait, 180, 0.4 },
        { PostRatio::portrait, -135, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PostRatios::rawValue(c.ratio).toStdString() + " at " + std::to_string(c.rotation));
        PostEditorState state = solid(ground);
        state.ratio = c.ratio;
        state.rotation = c.rotation;
        state.zoom = c.zoom;
        const QImage image = PostRenderer::exportImage(state, receipt);
        const QRect drawn = differingArea(image, ground);
        ASSERT_FALSE(drawn.isEmpty());
        // Centred, and at least the 3 % margin (less a pixel of antialiasing) on each side.
        const double marginX = 0.03 * image.width() - 1, marginY = 0.03 * image.height() - 1;
        EXPECT_GE(drawn.left(), marginX);
        EXPECT_GE(drawn.top(), marginY);
        EXPECT_LE(drawn.right(), image.width() - 1 - marginX);
        EXPECT_LE(drawn.bottom(), image.height() - 1 - marginY);
        EXPECT_NEAR(drawn.center().x(), image.width() / 2.0, 2);
        EXPECT_NEAR(drawn.center().y(), image.height() / 2.0, 2);
        // The receipt is as large as the scale rule says: its rotated box fills that much.
        const double scale = PostRenderer::receiptScale({ 270, 532 }, image.size(), c.rotation, c.zoom);
        const double theta = c.rotation * 3.141592653589793 / 180;
        const double paperWidth = 262, paperHeight = 524; // the picture less its transparent margin
        const double boxWidth = paperWidth * std::abs(std::cos(theta)) + paperHeight * std::abs(std::sin(theta));
        EXPECT_NEAR(drawn.width(), boxWidth * scale, 3);
    }
}

TEST(PostRenderer, PositiveRotationTurnsTheReceiptClockwise)
{
    // A tall bar turned by 30 degrees clockwise leans its top to the right.
    const QColor ground(Qt::black);
    PostEditorState state = solid(ground);
    state.rotation = 30;
    const QImage image = PostRenderer::exportImage(state, picture(20, 400));
    const QRect top = differingArea(image.copy(0, 0, 1080, 300), ground);
    const QRect bottom = differingArea(image.copy(0, 780, 1080, 300), ground);
    ASSERT_FALSE(top.isEmpty());
    ASSERT_FALSE(bottom.isEmpty());
    EXPECT_GT(top.center().x(), 540);
    EXPECT_LT(bottom.center().x(), 540);
}

TEST(PostRenderer, BackgroundsFillTheWholeCanvas)
{
    const QImage receipt = picture();
    // Solid: the colour everywhere outside the receipt; the gradient colours unused.
    PostEditorState flat = solid(QColor(0x58, 0x66, 0x79));
    const QImage solidImage = PostRenderer::exportImage(flat, receipt);
    for (const QPoint corner : { QPoint(0, 0), QPoint(1079, 0), QPoint(0, 1079), QPoint(1079, 1079), QPoint(540, 20) })
        EXPECT_TRUE(near(solidImage.pixel(corner), QColor(0x58, 0x66, 0x79), 0));

    // Mesh: the preset's corner colours in the canvas corners (the mesh stretched over it).
    PostEditorState mesh;
    mesh.ratio = PostRatio::landscape;
    const QImage meshImage = PostRenderer::exportImage(mesh, receipt);
    const std::optional<BackgroundPreset> prism = BackgroundPreset::find(QStringLiteral("Prism"), true);
    ASSERT_TRUE(prism && prism->corners);
    const std::vector<std::uint32_t> corners = *prism->corners;
    EXPECT_TRUE(near(meshImage.pixel(0, 0), BackgroundPreset::colour(corners[0]), 3));
    EXPECT_TRUE(near(meshImage.pixel(1919, 0), BackgroundPreset::colour(corners[1]), 3));
    EXPECT_TRUE(near(meshImage.pixel(0, 1079), BackgroundPreset::colour(corners[2]), 3));
    EXPECT_TRUE(near(meshImage.pixel(1919, 1079), BackgroundPreset::colour(corners[3]), 3));

    // Two-colour gradient: the first colour towards the lower left, the second towards the upper right.
    PostEditorState gradient;
    gradient.apply(*BackgroundPreset::find(QStringLiteral("Midnight"), true));
    const QImage gradientImage = PostRenderer::exportImage(gradient, receipt);
    EXPECT_TRUE(near(gradientImage.pixel(0, 1079), QColor(0x25, 0x34, 0x4F), 2));
    EXPECT_TRUE(near(gradientImage.pixel(1079, 0), QColor(0x65, 0x50, 0x82), 2));
    const QRgb middle = gradientImage.pixel(40, 540);
    EXPECT_GT(qRed(middle), 0x25);
    EXPECT_LT(qRed(middle), 0x65);

    // A mesh name that the gradients lack falls back to the two colours.
    PostEditorState unknown;
    unknown.gradientPreset = QStringLiteral("Nowhere");
    unknown.first = Qt::black;
    unknown.second = Qt::white;
    const QImage fallback = PostRenderer::exportImage(unknown, receipt);
    EXPECT_TRUE(near(fallback.pixel(0, 1079), Qt::black, 2));
    EXPECT_TRUE(near(fallback.pixel(1079, 0), Qt::white, 2));
}

TEST(PostRenderer, DarkPaperKeepsTransparencyAndInvertsInk)
{
    const QImage receipt = picture();
    const QImage dark = PostRenderer::darkened(receipt);
    ASSERT_EQ(dark.size(), receipt.size());
    EXPECT_EQ(dark.devicePixelRatio(), 4);
    EXPECT_EQ(qAlpha(dark.pixel(2, 2)), 0); // the margin round the paper
    EXPECT_EQ(dark.pixel(40, 40), qRgba(26, 26, 26, 255)); // white paper: 0.1
    EXPECT_EQ(dark.pixel(200, 220), qRgba(255, 255, 255, 255)); // black ink: white

    // Half-transparent pixels keep their alpha and map their straight colour.
    QImage translucent(2, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(255, 255, 255, 128));
    translucent.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage mapped = PostRenderer::darkened(translucent).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(mapped.pixel(0, 0), qRgba(26, 26, 26, 128));
    EXPECT_EQ(qAlpha(mapped.pixel(1, 0)), 0);

    // In the composition the background shows through the picture's clear margin untouched.
    const QColor ground(0xF2, 0xDC, 0x95);
    PostEditorState state = solid(ground);
    state.darkReceipt = true;
    const QImage composed = PostRenderer::exportImage(state, receipt);
    const QRect drawn = differingArea(composed, ground);
    const double scale = PostRenderer::receiptScale({ 270, 430 }, { 1080, 1080 }, 0, 1);
    EXPECT_NEAR(drawn.height(), 422 * scale, 2); // only the paper, not its clear margin
    EXPECT_TRUE(near(composed.pixel(540, drawn.top() + 10), QColor(26, 26, 26), 3));
}

TEST(PostRenderer, ShadowFallsBelowAndScalesWithTheReceipt)
{
    const QColor ground(Qt::white);
    const QImage receipt = picture();
    PostEditorState state = solid(ground);
    state.shadow = true;
    PostEditorState plain = solid(ground);

    // Just below the paper's bottom edge, in the middle: darker with the shadow, untouched without.
    const auto belowPaper = [&](const QImage& image) {
        const double scale = PostRenderer::receiptScale({ 270, 430 }, image.size(), 0, 1);
        const int y = int(image.height() / 2.0 + 211 * scale + 4 * scale);
        return qRed(image.pixel(image.width() / 2, y));
    };
    const QImage shadowed = PostRenderer::exportImage(state, receipt);
    EXPECT_EQ(belowPaper(PostRenderer::exportImage(plain, receipt)), 255);
    const int exportShade = belowPaper(shadowed);
    EXPECT_LT(exportShade, 245);
    EXPECT_GT(exportShade, 255 * 0.86 - 3); // never darker than 14 % black
    // Far above the paper there is no shadow at all.
    EXPECT_EQ(qRed(shadowed.pixel(540, 30)), 255);

    // The preview at a third of the pixels shades the same place alike.
    const QImage preview = PostRenderer::renderBitmap(state, receipt, QSizeF(360, 360));
    EXPECT_NEAR(belowPaper(preview), exportShade, 4);
}

TEST(PostRenderer, PreviewIsTheCanvasAtScreenScale)
{
    PostEditorState state;
    state.ratio = PostRatio::landscape;
    const QImage preview = PostRenderer::previewImage(state, picture(), 2);
    EXPECT_EQ(preview.size(), QSize(1428, 803));
    EXPECT_EQ(preview.devicePixelRatio(), 2);
    EXPECT_NEAR(preview.deviceIndependentSize().height(), 401.5, 1e-9);
    // Whole parts of a fractional size; a null picture leaves the background.
    EXPECT_EQ(PostRenderer::renderBitmap(state, picture(), QSizeF(100.9, 50.2)).size(), QSize(100, 50));
    EXPECT_EQ(PostRenderer::renderBitmap(state, QImage(), QSizeF(64, 64)).size(), QSize(64, 64));
}

TEST(PostRenderer, WriteFailureIsReported)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A plain file where a folder should be: no rights get past that.
    const QString file = folder.filePath(QStringLiteral("file"));
    ASSERT_FALSE(PostRenderer::writeFile("x", file));
    const std::optional<QString> error = PostRenderer::writeFile("png", file + QStringLiteral("/x.png"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(PostRenderer::writeFile("png", folder.filePath(QStringLiteral("missing/x.png"))));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList { QStringLiteral("file") });
}
