/*
 * Checks the editor's value types without any widgets: the ratio table with its raw strings, sizes
 * and file names, the gradient and solid preset tables with lookup by name and kind, how
 * PostEditorState starts and changes as backgrounds and custom colours are chosen, and the pixels
 * and caching of MeshBackground's image. Expected values are either literal tables or, for the
 * mesh, recomputed here from the same warp and bilinear blend, so a change to that formula has to
 * be made in both places.
 */
#include "editor/BackgroundPreset.h"
#include "editor/MeshBackground.h"
#include "editor/PostEditorState.h"
#include "editor/PostRatio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Takes row before column, the reverse of QImage::pixel, so the calls below read as (y, x) like
// the mesh formula.
QRgb at(const QImage& image, int row, int column)
{
    return image.pixel(column, row);
}

} // namespace

TEST(PostRatio, SizesNamesAndRawValues)
{
    struct Case {
        PostRatio ratio;
        const char* raw;
        QSize exportSize;
        QSizeF canvas;
        QSizeF content;
        const char* fileName;
    };
    // Each content width is 287 points wider than its canvas (1001 - 714, 863 - 576, 692 - 405).
    // Square and landscape canvases are 714 wide and the tall ones 720 high, so 16:9 gives 714 * 9
    // / 16 = 401.625 and 9:16 gives 720 * 9 / 16 = 405.
    const Case cases[] = {
        { PostRatio::square, "1:1", { 1080, 1080 }, { 714, 714 }, { 1001, 714 }, "tillory-1x1.png" },
        { PostRatio::portrait, "4:5", { 1080, 1350 }, { 576, 720 }, { 863, 720 }, "tillory-4x5.png" },
        { PostRatio::landscape, "16:9", { 1920, 1080 }, { 714, 401.625 }, { 1001, 401.625 }, "tillory-16x9.png" },
        { PostRatio::story, "9:16", { 1080, 1920 }, { 405, 720 }, { 692, 720 }, "tillory-9x16.png" },
    };
    // Rows must follow PostRatios::all one for one, because the loop compares by index; reordering
    // either side fails here.
    ASSERT_EQ(std::size(cases), PostRatios::all.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(PostRatios::all[i], c.ratio); // case order
        EXPECT_EQ(PostRatios::rawValue(c.ratio), QString::fromLatin1(c.raw));
        EXPECT_EQ(PostRatios::fromRawValue(QString::fromLatin1(c.raw)), c.ratio);
        EXPECT_EQ(PostRatios::exportSize(c.ratio), c.exportSize);
        EXPECT_NEAR(PostRatios::canvasSize(c.ratio).width(), c.canvas.width(), 1e-9);
        EXPECT_NEAR(PostRatios::canvasSize(c.ratio).height(), c.canvas.height(), 1e-9);
        EXPECT_NEAR(PostRatios::windowContentSize(c.ratio).width(), c.content.width(), 1e-9);
        EXPECT_NEAR(PostRatios::windowContentSize(c.ratio).height(), c.content.height(), 1e-9);
        EXPECT_EQ(PostRatios::suggestedFileName(c.ratio), QString::fromLatin1(c.fileName));
    }
    // Only the four exact strings parse: other separators, unknown ratios, surrounding spaces,
    // empty text, extra parts and names all give no ratio.
    for (const char* text : { "16/9", "16:10", " 16:9", "16:9 ", "", "1:1:1", "square" })
        EXPECT_FALSE(PostRatios::fromRawValue(QString::fromLatin1(text))) << text;
}

TEST(BackgroundPreset, TablesKeepTheirShape)
{
    const auto& gradients = BackgroundPreset::gradients();
    // The first eight gradients are two-colour; the last eight carry four mesh corners, whose
    // first and last must equal start and end.
    ASSERT_EQ(gradients.size(), 16u);
    for (std::size_t i = 0; i < gradients.size(); ++i) {
        SCOPED_TRACE(gradients[i].name.toStdString());
        EXPECT_EQ(gradients[i].corners.has_value(), i >= 8);
        if (gradients[i].corners) {
            ASSERT_EQ(gradients[i].corners->size(), 4u);
            EXPECT_EQ(gradients[i].corners->front(), gradients[i].start);
            EXPECT_EQ(gradients[i].corners->back(), gradients[i].end);
        }
    }
    const auto& solids = BackgroundPreset::solids();
    // Solids hold one colour as both start and end, and never corners.
    ASSERT_EQ(solids.size(), 12u);
    for (const BackgroundPreset& solid : solids) {
        EXPECT_EQ(solid.start, solid.end);
        EXPECT_FALSE(solid.corners);
    }
    // colour() drops the top byte of the packed value and reads the other three as red, green and
    // blue.
    EXPECT_EQ(BackgroundPreset::colour(0xABBDA8FA), QColor(0xBD, 0xA8, 0xFA));
    // "Peach" is in both tables with different colours; each kind finds its own.
    EXPECT_EQ(BackgroundPreset::find(QStringLiteral("Peach"), true)->end, 0xFCD5CEu);
    EXPECT_EQ(BackgroundPreset::find(QStringLiteral("Peach"), false)->end, 0xFFB5A7u);
    // find() searches only the table of the requested kind, so a solid name asked for as a
    // gradient finds nothing.
    EXPECT_FALSE(BackgroundPreset::find(QStringLiteral("Milk"), true));
}

TEST(PostEditorState, StartsOnThePrismMesh)
{
    const PostEditorState state;
    EXPECT_EQ(state.ratio, PostRatio::square);
    EXPECT_TRUE(state.gradient);
    EXPECT_EQ(state.first, QColor(0xBD, 0xA8, 0xFA));
    EXPECT_EQ(state.second, QColor(0xFA, 0xD9, 0x9F));
    ASSERT_TRUE(state.selectedBackground());
    EXPECT_EQ(state.selectedBackground()->name, QStringLiteral("Prism"));
    EXPECT_EQ(state.zoom, 1.0);
    EXPECT_EQ(state.rotation, 0.0);
    EXPECT_FALSE(state.shadow);
    EXPECT_FALSE(state.darkReceipt);
    EXPECT_FALSE(state.errorMessage);
}

TEST(PostEditorState, ChoosingAcrossKindsAndCustomColours)
{
    PostEditorState state;
    state.backgroundPickerOpen = true;
    // "Milk" is the kept solid name, but only marked once the kind is solid.
    EXPECT_EQ(state.selectedBackground()->name, QStringLiteral("Prism"));

    // Choosing a solid switches the kind, closes the picker and sets both colours, recording the
    // name only in solidPreset.
    state.choose(*BackgroundPreset::find(QStringLiteral("Peach"), false), false);
    EXPECT_FALSE(state.gradient);
    EXPECT_FALSE(state.backgroundPickerOpen);
    EXPECT_EQ(state.first, QColor(0xFF, 0xB5, 0xA7));
    EXPECT_EQ(state.second, QColor(0xFF, 0xB5, 0xA7));
    EXPECT_EQ(state.solidPreset, QStringLiteral("Peach"));
    EXPECT_EQ(state.gradientPreset, QStringLiteral("Prism")); // untouched
    EXPECT_EQ(state.selectedBackground()->end, 0xFFB5A7u); // the solid Peach, not the gradient one

    // A custom colour replaces only first, leaving second at the old preset colour, and unmarks
    // the solid so selectedBackground() is empty.
    state.setCustomSolidColor(QColor(10, 20, 30));
    EXPECT_FALSE(state.selectedBackground());
    EXPECT_EQ(state.first, QColor(10, 20, 30));
    EXPECT_EQ(state.second, QColor(0xFF, 0xB5, 0xA7));
    EXPECT_FALSE(state.gradient);

    state.choose(*BackgroundPreset::find(QStringLiteral("Prism"), true), true);
    EXPECT_TRUE(state.gradient);
    EXPECT_EQ(state.selectedBackground()->name, QStringLiteral("Prism"));
    EXPECT_FALSE(state.solidPreset); // the custom colour left no solid marked

    // Keys join the kind flag and the name with a hyphen, which keeps the two Peach rows apart.
    EXPECT_EQ(PostEditorState::rowKey(*BackgroundPreset::find(QStringLiteral("Peach"), true), true),
              QStringLiteral("true-Peach"));
    EXPECT_EQ(PostEditorState::rowKey(*BackgroundPreset::find(QStringLiteral("Peach"), false), false),
              QStringLiteral("false-Peach"));
}

TEST(MeshBackground, PixelsFollowTheWarpedBilinearBlend)
{
    const std::vector<std::uint32_t> colours { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF };
    const QImage image = MeshBackground::image(colours);
    ASSERT_EQ(image.size(), QSize(384, 384));
    // The four list entries map to top-left, top-right, bottom-left and bottom-right, in that
    // order.
    EXPECT_EQ(at(image, 0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(at(image, 0, 383), qRgb(0, 255, 0));
    EXPECT_EQ(at(image, 383, 0), qRgb(0, 0, 255));
    EXPECT_EQ(at(image, 383, 383), qRgb(255, 255, 255));
    // On row 0, y = 0 zeroes both warp terms, so u = 191 / 383 ≈ 0.4987 and v = 0: red is 255 *
    // 0.5013 ≈ 127.8, rounded to 128, and green 255 * 0.4987 ≈ 127.2, rounded to 127.
    EXPECT_EQ(at(image, 0, 191), qRgb(128, 127, 0)); // the edges are unwarped blends
    // Here x ≈ 0.4987 and y ≈ 0.2507 warp to u ≈ 0.619 and v ≈ 0.251, so red = 255 * (0.381 *
    // 0.749 + 0.619 * 0.251) ≈ 112, green = 255 * u ≈ 158 and blue = 255 * v ≈ 64.
    EXPECT_EQ(at(image, 96, 191), qRgb(112, 158, 64));
    EXPECT_EQ(at(image, 191, 96), qRgb(115, 64, 153));

    // A few more, worked out here from the rule itself.
    const double pi = 3.141592653589793;
    for (const auto& [row, column] : { std::pair { 50, 300 }, { 200, 200 }, { 333, 17 }, { 287, 95 } }) {
        const double x = column / 383.0, y = row / 383.0;
        // Each warp term has a sine factor that is zero on the image border, so corners and edges
        // stay put; inside, u moves by at most 0.12 and v by at most 0.1, then both are clamped to
        // [0, 1].
        const double u = std::clamp(x + 0.12 * std::sin(pi * x) * std::sin(2 * pi * y), 0.0, 1.0);
        const double v = std::clamp(y + 0.1 * std::sin(2 * pi * x) * std::sin(pi * y), 0.0, 1.0);
        // Red at top-left only, green top-right only, blue bottom-left only, plus white bottom-right.
        const int red = int(std::round(255 * ((1 - u) * (1 - v) + u * v)));
        // With white in the fourth corner, green reduces to 255 * u and blue to 255 * v; only red
        // mixes two corners.
        const int green = int(std::round(255 * (u * (1 - v) + u * v)));
        const int blue = int(std::round(255 * ((1 - u) * v + u * v)));
        EXPECT_EQ(at(image, row, column), qRgb(red, green, blue)) << row << "," << column;
    }
    EXPECT_EQ(qAlpha(at(image, 200, 200)), 255);
}

TEST(MeshBackground, CachesPerListAndRefusesOtherLengths)
{
    // Four equal corners must give that colour everywhere whatever the warp does, since the blend
    // weights always sum to one.
    const QImage flat = MeshBackground::image({ 0x123456, 0x123456, 0x123456, 0x123456 });
    ASSERT_FALSE(flat.isNull());
    for (int row : { 0, 77, 191, 383 })
        for (int column : { 0, 140, 383 })
            EXPECT_EQ(at(flat, row, column), qRgb(0x12, 0x34, 0x56));

    // Only four-entry lists produce an image; three or five give a null QImage.
    EXPECT_TRUE(MeshBackground::image({ 1, 2, 3 }).isNull());
    EXPECT_TRUE(MeshBackground::image({ 1, 2, 3, 4, 5 }).isNull());

    const std::vector<std::uint32_t> list { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF };
    const std::vector<std::uint32_t> reordered { 0x00FF00, 0xFF0000, 0x0000FF, 0xFFFFFF };
    // Equal cache keys show that a repeated list returns the stored image rather than a new one; a
    // reordered list is a different entry and puts green at the top-left.
    EXPECT_EQ(MeshBackground::image(list).cacheKey(), MeshBackground::image(list).cacheKey());
    EXPECT_NE(MeshBackground::image(list).cacheKey(), MeshBackground::image(reordered).cacheKey());
    EXPECT_EQ(at(MeshBackground::image(reordered), 0, 0), qRgb(0, 255, 0));
}
