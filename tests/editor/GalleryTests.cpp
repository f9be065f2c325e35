/*
 * Renders one sample sale receipt at four times scale and passes it through the post editor's
 * export for three background presets. Each preset is exported once on light paper and once on
 * dark, tilted paper with a shadow, and each result is saved as a PNG. It then shows an editor
 * window holding the same picture and saves a screenshot of it beside them.
 */
#include "../receipts/ReceiptTestSupport.h"

#include "editor/PostEditorView.h"
#include "editor/PostEditorWindow.h"
#include "editor/PostRenderer.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

// Share images as the editor exports them, and the editor window itself, into
// the folder named by TILLORY_GALLERY_DIR (`make gallery`), for people to look
// at. Does nothing when the variable is unset.
namespace {

QImage postPicture()
{
    using namespace receipts_test;
    Order sale = sampleOrder(2);
    sale.paidTotal = dec("60.00");
    sale.paidTax = dec("10.00");
    QImage picture = render(ReceiptContent::forOrder(sale), defaultOptions(), 4, true);
    // Tags the image with the same factor 4 given to render, so its device-independent size is a
    // quarter of its pixel size.
    picture.setDevicePixelRatio(4);
    return picture;
}

} // namespace

TEST(Gallery, EditorBackgroundsOnLightAndDarkPaper)
{
    const QString folder = qEnvironmentVariable("TILLORY_GALLERY_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TILLORY_GALLERY_DIR is not set";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = postPicture();
    struct Background {
        const char* name;
        const char* preset;
        bool gradient;
        PostRatio ratio;
    };
    // Each preset gets its own ratio, so the three presets also cover three canvas shapes.
    const Background backgrounds[] = {
        { "gradient", "Daydream", true, PostRatio::portrait },
        { "mesh", "Prism", true, PostRatio::square },
        { "solid", "Sand", false, PostRatio::landscape },
    };
    for (const Background& background : backgrounds) {
        for (const bool dark : { false, true }) {
            PostEditorState state;
            state.ratio = background.ratio;
            state.choose(*BackgroundPreset::find(QString::fromLatin1(background.preset), background.gradient),
                         background.gradient);
            state.darkReceipt = dark;
            state.shadow = true;
            // The dark variants are also turned 6 degrees anticlockwise, so the gallery shows
            // rotation as well.
            state.rotation = dark ? -6 : 0;
            const QImage image = PostRenderer::exportImage(state, picture);
            const QString path = folder + QStringLiteral("/editor-") + QString::fromLatin1(background.name)
                + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }

    PostEditorWindow window;
    window.setContentView(new PostEditorView(picture));
    window.contentView()->setShadow(true);
    window.show();
    // Runs the queued show and layout events before grab, so the screenshot shows the laid-out
    // window.
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/editor-window.png")));
}
