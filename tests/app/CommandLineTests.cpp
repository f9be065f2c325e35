// The command line as data, and the modes' own work that needs no running
// application: sound lengths, the achievement sheet and the homepage export.
#include "app/CheckModes.h"
#include "app/CommandLine.h"

#include "AwaitTask.h"

#include "receipts/ReceiptAssets.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds an argument list as the process would receive it: the program path comes first, followed
// by the given strings, decoded from UTF-8.
QStringList args(std::initializer_list<const char*> list)
{
    QStringList out { QStringLiteral("/usr/bin/tillory") };
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

// The command line here gives "--preview" twice. It appears once in the result, and the result
// follows the schedule's fixed order, not the order the options were typed in.
TEST(CommandLineTest, OptionsRunOnceInTheirFixedOrder)
{
    // Whatever their order on the command line, and however often they are given.
    EXPECT_EQ(CommandLine::scheduled(
                  args({ "--verify-roll", "--verify-lifecycle", "--preview", "--verify-updates", "--verify-sounds",
                         "--preview", "--preview-milestone", "--preview-achievements" })),
              (QStringList { "--verify-sounds", "--preview", "--preview-milestone", "--preview-achievements",
                             "--verify-updates", "--verify-lifecycle", "--verify-roll" }));
    // The three settings options are one step: the window opens once.
    EXPECT_EQ(CommandLine::scheduled(args({ "--snapshot-settings", "--settings", "--preview-settings" })),
              (QStringList { "--settings" }));
    // "/tmp/x" is the folder for --export-homepage, not an option, so it is not scheduled. The
    // export step runs first among these steps.
    EXPECT_EQ(CommandLine::scheduled(args({ "--post-editor", "--verify-post", "--preview-summary", "--verify-payments",
                                            "--preview-analytics", "--verify-analytics", "--verify-settings",
                                            "--export-homepage", "/tmp/x" })),
              (QStringList { "--export-homepage", "--verify-settings", "--verify-analytics", "--preview-analytics",
                             "--verify-payments", "--post-editor", "--preview-summary", "--verify-post" }));
    // Exact, case-sensitive whole arguments only.
    EXPECT_TRUE(CommandLine::scheduled(args({ "--Preview", "--preview=1", "-preview", "--verify-updatesx", "preview" }))
                    .isEmpty());
}

// Only the argument directly after the first "--export-homepage" counts. It is taken verbatim,
// shell characters and spaces included, and a second occurrence of the option is ignored.
TEST(CommandLineTest, HomepageFolderIsTheArgumentAfterTheFirstOption)
{
    // A plain path after the option is returned unchanged.
    EXPECT_EQ(CommandLine::exportHomepageFolder(args({ "--export-homepage", "/srv/site" })),
              QStringLiteral("/srv/site"));
    // The folder is the first one given, "out dir; rm -rf ~", not "b" from the second occurrence.
    EXPECT_EQ(
        CommandLine::exportHomepageFolder(args({ "--export-homepage", "out dir; rm -rf ~", "--export-homepage", "b" })),
        QStringLiteral("out dir; rm -rf ~"));
    // When nothing follows the option, there is no folder.
    EXPECT_EQ(CommandLine::exportHomepageFolder(args({ "--export-homepage" })), std::nullopt);
    // An empty argument in the folder's place also gives no folder.
    EXPECT_EQ(CommandLine::exportHomepageFolder(args({ "--export-homepage", "" })), std::nullopt);
    // An option in the folder's place is not taken as a folder.
    EXPECT_EQ(CommandLine::exportHomepageFolder(args({ "--export-homepage", "--preview" })), std::nullopt);
    // Without the export option there is no folder.
    EXPECT_EQ(CommandLine::exportHomepageFolder(args({ "--preview" })), std::nullopt);
}

// With no page flag the settings window starts on the general page. The flags match
// case-sensitively, so "--settings-Sources" also falls back to general.
TEST(CommandLineTest, SettingsStartingPage)
{
    EXPECT_EQ(CommandLine::startingSettingsPage(args({})), SettingsPage::general);
    EXPECT_EQ(CommandLine::startingSettingsPage(args({ "--settings-receipt" })), SettingsPage::receipt);
    // When both page flags are given, the sources page is chosen.
    EXPECT_EQ(CommandLine::startingSettingsPage(args({ "--settings-receipt", "--settings-sources" })),
              SettingsPage::sources);
    EXPECT_EQ(CommandLine::startingSettingsPage(args({ "--settings-Sources" })), SettingsPage::general);
}

// MARK: Sound check

TEST(SoundCheckTest, LinesAndLengths)
{
    // Each length is printed with its own digits, so 1.28 and 0.42 stay as written.
    EXPECT_EQ(CheckModes::soundCheckLine(1.28, 0.42),
              QStringLiteral("PASS: ka-ching sale and original removal sounds load. Sale: 1.28s, removal: 0.42s."));
    // A whole or short value keeps one decimal, so 2.0 prints "2.0s" rather than "2s".
    EXPECT_EQ(CheckModes::soundCheckLine(2.0, 0.5),
              QStringLiteral("PASS: ka-ching sale and original removal sounds load. Sale: 2.0s, removal: 0.5s."));
    const std::pair<std::optional<double>, std::optional<double>> failing[] = {
        { 1.0, std::nullopt }, { std::nullopt, 1.0 }, { 0.2, 1.0 }, { 1.0, 0.2 }, { 0.1, 0.1 },
    };
    // Every failing case gives the same single line, with no lengths in it.
    for (const auto& [sale, removal] : failing)
        EXPECT_EQ(CheckModes::soundCheckLine(sale, removal), QStringLiteral("FAIL: sound assets did not load."));
    // secondsText does not round: 0.1 + 0.2 prints as its shortest round-trip form.
    EXPECT_EQ(CheckModes::secondsText(0.1 + 0.2), QStringLiteral("0.30000000000000004"));

    // Our own sounds, decoded.
    const auto sale = awaitTask(CheckModes::soundDuration(*ReceiptAssets::resourceData("sale", "mp3", "Sounds")));
    // The resource lookup is dereferenced, so the bundled files must exist. One sound is an MP3
    // and the other a WAV, so decoding is checked for both formats.
    const auto removal = awaitTask(CheckModes::soundDuration(*ReceiptAssets::resourceData("remove", "wav", "Sounds")));
    ASSERT_TRUE(sale.has_value());
    ASSERT_TRUE(removal.has_value());
    EXPECT_GT(*sale, 0.2);
    EXPECT_GT(*removal, 0.2);
    // Only the sale sound gets an upper bound.
    EXPECT_LT(*sale, 10.0);
    // Bytes that are no sound have no length.
    EXPECT_FALSE(awaitTask(CheckModes::soundDuration(QByteArray("not a sound at all"), 3000)).has_value());
    // Empty input also gives no length, rather than zero.
    EXPECT_FALSE(awaitTask(CheckModes::soundDuration(QByteArray())).has_value());
}

// MARK: Achievements and homepage

TEST(PreviewImagesTest, AchievementSheetPlacesEightReceiptsInTwoRows)
{
    // Cells are 270 by 412 with a 12-point margin and gap. Column 3 starts at 12 + 3 × (270 + 12)
    // = 858, and row 1 starts at 12 + 412 + 12 = 436.
    EXPECT_EQ(CheckModes::sheetCell(0), QRect(12, 12, 270, 412));
    EXPECT_EQ(CheckModes::sheetCell(3), QRect(858, 12, 270, 412));
    EXPECT_EQ(CheckModes::sheetCell(4), QRect(12, 436, 270, 412));
    EXPECT_EQ(CheckModes::sheetCell(7), QRect(858, 436, 270, 412));

    std::vector<QImage> pictures;
    // Hues 0, 40 and so on up to 280 give eight distinct solid colours, so a picture placed in the
    // wrong cell changes the colour read at that cell.
    for (int i = 0; i < 8; ++i) {
        QImage picture(270, 412, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor::fromHsv(i * 40, 200, 200));
        pictures.push_back(picture);
    }
    const QImage sheet = CheckModes::achievementSheet(pictures);
    ASSERT_FALSE(sheet.isNull());
    // The sheet may carry a device pixel ratio. Its size in points must equal sheetSize, and
    // points are multiplied by the ratio before pixels are read.
    EXPECT_EQ(sheet.deviceIndependentSize().toSize(), CheckModes::sheetSize);
    const qreal scale = sheet.devicePixelRatio();
    auto at = [&](QPoint point) { return sheet.pixelColor(point * scale); };
    // The point (4, 4) lies in the margin before the first cell at 12, so it shows the sheet's
    // light grey background.
    EXPECT_EQ(at(QPoint(4, 4)).rgb(), QColor::fromRgbF(0.92f, 0.92f, 0.92f).rgb());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at(CheckModes::sheetCell(i).center()).rgb(), pictures[i].pixelColor(10, 10).rgb()) << i;

    // All eight milestones share 100 sales, 1000 in revenue and the service name passed in; only
    // their artwork ids differ.
    const auto milestones = CheckModes::achievementMilestones(QStringLiteral("Tillory"));
    ASSERT_EQ(milestones.size(), 8u);
    QStringList ids;
    for (const MilestoneReceipt& m : milestones) {
        ids << m.artworkID();
        EXPECT_EQ(m.sales, 100);
        EXPECT_EQ(m.revenue, Decimal(1000));
        EXPECT_EQ(m.service, QStringLiteral("Tillory"));
    }
    EXPECT_EQ(ids,
              (QStringList { "first-sale", "10-sales", "100-sales", "1k-earned", "first-international", "10-countries",
                             "best-day", "best-week" }));
}

TEST(PreviewImagesTest, HomepageExportWritesOnlyItsOwnFilesIntoANewFolder)
{
    // The homepage sample holds three sales. The first has no paid total and the number "DEMO",
    // and the third has a VAT rate of 0.2.
    const auto sales = CheckModes::homepageSales();
    ASSERT_EQ(sales.size(), 3u);
    EXPECT_EQ(sales[1].project, QStringLiteral("Pixel Workshop"));
    EXPECT_EQ(sales[1].items.at(0).name, QStringLiteral("Icon Pack"));
    EXPECT_EQ(sales[1].items.at(0).unitPrice, Decimal(24));
    EXPECT_EQ(sales[2].vatRate, *Decimal::fromString("0.2"));
    EXPECT_FALSE(sales[0].paidTotal.has_value());
    EXPECT_EQ(sales[0].number, QStringLiteral("DEMO"));
    // Each sample milestone has its own figures, unlike the achievement sheet's shared ones.
    const auto milestones = CheckModes::homepageMilestones();
    ASSERT_EQ(milestones.size(), 8u);
    EXPECT_EQ(milestones[3].title, QStringLiteral("\u20AC1K EARNED"));
    EXPECT_EQ(milestones[3].sales, 24);
    EXPECT_EQ(milestones[7].revenue, Decimal(2418));
    for (const SalesSummary& summary : CheckModes::homepageSummaries())
        EXPECT_EQ(summary.service, QStringLiteral("Tiny Studio"));

    QTemporaryDir root;
    // A folder name the shell would split or expand stays one folder.
    const QString folder = root.filePath(QStringLiteral("site $(touch pwned); x/images"));
    const QStringList written = CheckModes::exportHomepage(folder);
    QStringList expected { "sale-0.png",        "sale-1.png",         "sale-2.png",
                           "summary-Daily.png", "summary-Weekly.png", "summary-Monthly.png" };
    for (const char* id : { "first-sale", "10-sales", "100-sales", "1k-earned", "first-international", "10-countries",
                            "best-day", "best-week" })
        expected << QStringLiteral("achievement-") + QLatin1String(id) + QStringLiteral(".png");
    // The returned names come in write order: the three sales, then the daily, weekly and monthly
    // summaries, then the achievements in milestone order.
    EXPECT_EQ(written, expected);
    // Hidden files are listed too, so any temporary file left beside the images would make the
    // folder differ from the written list.
    QStringList onDisk = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    expected.sort();
    EXPECT_EQ(onDisk, expected);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    // Four times the paper's 270 points.
    const QImage sale(QDir(folder).filePath(QStringLiteral("sale-0.png")));
    // 1080 is 4 × 270, the paper's width in points.
    EXPECT_EQ(sale.width(), 1080);
    const QImage milestone(QDir(folder).filePath(QStringLiteral("achievement-best-week.png")));
    EXPECT_EQ(milestone.width(), 1080);

    // A folder that cannot be made only makes the writes fail.
    QFile blocker(root.filePath(QStringLiteral("file")));
    // A regular file named "file" blocks "file/inside" from being created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The export then returns an empty list instead of stopping the test.
    EXPECT_TRUE(CheckModes::exportHomepage(root.filePath(QStringLiteral("file/inside"))).isEmpty());
}

} // namespace
