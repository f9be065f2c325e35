// The post check in this process, on a picture of a receipt's size: its verdict
// holds the editor to the four promised export sizes, and a new run leaves
// nothing of an earlier one.
#include "CheckTestSupport.h"
#include "checks/CheckReports.h"
#include "checks/PostCheck.h"
#include "core/Defaults.h"
#include "editor/PostRenderer.h"
#include "ledger/Preferences.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PostCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // A receipt's picture: 270 by 430 points at four pixels a point.
        picture = QImage(1080, 1720, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        picture.setDevicePixelRatio(4);
    }

    QString file(const char* name) const { return temp.filePath(QString::fromLatin1(name)); }
    QByteArray report() const
    {
        QFile report(file("slipdock-post-check.txt"));
        return report.open(QIODevice::ReadOnly) ? report.readAll() : QByteArray("(no report)");
    }

    TemporaryTempFolder temp;
    QImage picture;
};

TEST_F(PostCheckTest, TheEditorPassesAndBothPreviewsAreLeft)
{
    EXPECT_TRUE(PostCheck::verify(picture));
    EXPECT_EQ(report(), QByteArray("PASS: 16 post combinations render at exact export dimensions."));
    EXPECT_EQ(QImage(file("slipdock-rotated-preview.png")).size(), QSize(1080, 1080));
    EXPECT_EQ(QImage(file("slipdock-post-preview.png")).size(), QSize(1080, 1080));
}

// An editor whose own table is off renders and exports consistently at the
// wrong size: the check still fails it, and still leaves its square preview.
TEST_F(PostCheckTest, AnEditorWhoseSizesAreOffFails)
{
    const struct {
        PostRatio ratio;
        QSize size;
    } cases[] = {
        { PostRatio::landscape, QSize(1900, 1080) },
        { PostRatio::portrait, QSize(1080, 1349) },
        { PostRatio::story, QSize(1920, 1080) },
        { PostRatio::square, QSize(1081, 1081) },
    };
    for (const auto& c : cases) {
        const PostCheck::Editor real = PostCheck::editor();
        PostCheck::Editor off;
        off.exportSize = [&](PostRatio ratio) { return ratio == c.ratio ? c.size : real.exportSize(ratio); };
        off.exportImage = [&](const PostEditorState& state, const QImage& receipt) {
            return PostRenderer::renderBitmap(state, receipt, QSizeF(off.exportSize(state.ratio)));
        };
        QFile::remove(file("slipdock-post-preview.png"));
        EXPECT_FALSE(PostCheck::verify(picture, off)) << PostRatios::rawValue(c.ratio).toStdString();
        EXPECT_EQ(report(), QByteArray("FAIL: post rendering")) << PostRatios::rawValue(c.ratio).toStdString();
        EXPECT_FALSE(QImage(file("slipdock-post-preview.png")).isNull());
    }
}

TEST_F(PostCheckTest, AStartRemovesEveryFileOfAnEarlierRun)
{
    const char* names[] = { "slipdock-post-check.txt", "slipdock-rotated-preview.png", "slipdock-post-preview.png",
                            "slipdock-editor-preview.png", "slipdock-editor-controls.png" };
    for (const char* name : names)
        ASSERT_TRUE(CheckReports::writeTemp(QString::fromLatin1(name), "earlier run"));
    PostCheck::clearOutputs();
    for (const char* name : names)
        EXPECT_FALSE(QFile::exists(file(name))) << name;
}

// The application ending before the check's start: the run still has its verdict.
TEST_F(PostCheckTest, ARollGoneBeforeTheStartReportsFail)
{
    TilloryPreferences::registerDefaults();
    auto roll = std::make_unique<ReceiptRoll>(
        Defaults::standard(), ReceiptRoll::Hooks {},
        QStringList { QStringLiteral("tillory"), QStringLiteral("--verify-post") });
    PostCheck::startAfter(*roll, 60'000);
    EXPECT_FALSE(QFile::exists(file("slipdock-post-check.txt")));
    roll.reset();
    EXPECT_EQ(report(), QByteArray("FAIL: post rendering"));
}

} // namespace
