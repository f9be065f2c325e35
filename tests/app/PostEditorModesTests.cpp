#include "app/PostEditorModes.h"

#include <QColor>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QImage picture()
{
    QImage image(1080, 1720, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(4);
    return image;
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

TEST(PostEditorModes, CheckPicturesShowTheControlsAndTheWholeEditor)
{
    const QImage controls = PostEditorModes::renderControls(picture());
    EXPECT_EQ(controls.width(), 286);
    EXPECT_GT(controls.height(), 400);
    EXPECT_EQ(QColor(controls.pixel(2, 2)), QColor(Qt::white));
    EXPECT_GT(distinctColours(controls), 8); // text, ratio tiles, swatch
    // Laid out at the column's width: the widest rows (ratio tiles, background
    // button) end at the 24-point padding on the right.
    int rightmost = 0;
    for (int y = 0; y < controls.height(); ++y)
        for (int x = 0; x < controls.width(); ++x)
            if (QColor(controls.pixel(x, y)) != QColor(Qt::white))
                rightmost = std::max(rightmost, x);
    EXPECT_NEAR(rightmost, 286 - 24, 2);

    const QImage editor = PostEditorModes::renderEditor(picture());
    EXPECT_EQ(editor.size(), QSize(1001, 714));
    // The preview shows the Prism mesh behind the white paper.
    EXPECT_NE(QColor(editor.pixel(300, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(editor.pixel(287 + 357, 357)), QColor(Qt::white));
}
