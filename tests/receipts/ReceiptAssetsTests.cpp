/*
 * Checks the receipt images and fonts that ship with the app. The cached accessors must return
 * every milestone artwork at a 72-point logical size, a fixed set of payment-provider icons keyed
 * by exact display name, a provider logo, a black-only template app icon, a tray icon with both
 * light and dark pixels, and the named symbol images. The loaders are then pointed at a temporary
 * directory that lacks one artwork and holds one malformed SVG, to show that bad or absent files
 * are dropped instead of failing the load. The last tests check that resource lookup matches on
 * the file extension, and that each receipt style resolves to the expected registered font family.
 */
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptFonts.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The count check and the per-ID lookup must both hold. Each artwork is keyed by an ID taken from
// artworkIDs.
TEST(ReceiptAssets, ShippedArtwork)
{
    const auto& artworks = ReceiptAssets::milestoneArtworks();
    ASSERT_EQ(artworks.size(), 8u);
    for (const QString& id : ReceiptAssets::artworkIDs()) {
        // Asserting first keeps at() from throwing std::out_of_range on a missing ID and ending
        // the whole test binary.
        ASSERT_TRUE(artworks.count(id)) << id.toStdString();
        const QImage& image = artworks.at(id);
        // deviceIndependentSize divides the pixel size by the device pixel ratio, so 72 points at
        // 288 pixels wide means a ratio of 4.
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(72, 72));
        // Sharp enough for the four-times post image.
        EXPECT_EQ(image.width(), 288);
    }

    const auto& icons = ReceiptAssets::providerIcons();
    // The map is keyed by exact display names. The lookups below show that matching is
    // case-sensitive, so a differently cased name finds nothing.
    EXPECT_EQ(icons.size(), 3u);
    EXPECT_TRUE(icons.count(QStringLiteral("Stripe")));
    EXPECT_TRUE(icons.count(QStringLiteral("Dodo Payments")));
    EXPECT_TRUE(icons.count(QStringLiteral("Polar")));
    EXPECT_FALSE(icons.count(QStringLiteral("stripe")));
    EXPECT_FALSE(icons.count(QStringLiteral("Dodo payments")));

    const QImage& logo = ReceiptAssets::stripeLogo();
    ASSERT_FALSE(logo.isNull());
    // Only the width is pinned to 0.01 point. The height gets 0.3 of slack around its expected
    // value.
    EXPECT_NEAR(logo.deviceIndependentSize().width(), 32, 0.01);
    EXPECT_NEAR(logo.deviceIndependentSize().height(), 13.333, 0.3);

    const QImage icon = ReceiptAssets::appIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(24, 24));
    // A template: every pixel is black or transparent, only the alpha carries the shape.
    bool sawInk = false;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            sawInk = sawInk || qAlpha(c) > 0;
            if (qAlpha(c) > 0) {
                // OR-ing the three channels gives zero only when all three are zero, that is, when
                // every visible pixel is pure black.
                ASSERT_EQ(qRed(c) | qGreen(c) | qBlue(c), 0);
            }
        }
    }
    // Without this check, a fully transparent icon would pass the loop above without testing
    // anything.
    EXPECT_TRUE(sawInk);

    const QIcon tray = ReceiptAssets::trayIcon();
    EXPECT_FALSE(tray.isNull());
    // Light glyph with a dark rim, so it reads on light and dark panels alike.
    const QImage trayImage = tray.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(trayImage.isNull());
    bool sawLight = false, sawDark = false;
    for (int y = 0; y < trayImage.height(); ++y)
        for (int x = 0; x < trayImage.width(); ++x) {
            const QRgb c = trayImage.pixel(x, y);
            // Alpha above 200 limits both checks to nearly opaque pixels, so antialiased edges
            // count as neither light nor dark.
            sawLight = sawLight || (qAlpha(c) > 200 && qGray(c) > 220);
            sawDark = sawDark || (qAlpha(c) > 200 && qGray(c) < 40);
        }
    EXPECT_TRUE(sawLight);
    EXPECT_TRUE(sawDark);

    for (const char* name : { "share", "checkmark-circle", "refund-circle" })
        EXPECT_FALSE(ReceiptAssets::symbolImage(QString::fromLatin1(name), 24, Qt::black).isNull()) << name;
    // An unknown symbol name gives a null image, not a fallback picture.
    EXPECT_TRUE(ReceiptAssets::symbolImage(QStringLiteral("nope"), 24, Qt::black).isNull());
}

TEST(ReceiptAssets, MissingFilesAreLeftOut)
{
    // The temporary directory copies the resource layout: a Logos folder that holds
    // milestone-<id>.svg and provider-<name>.svg files.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Logos")));
    for (const QString& id : ReceiptAssets::artworkIDs()) {
        // Skipping one ID leaves exactly one artwork file absent, so the loader should return one
        // entry fewer than the shipped set.
        if (id == QLatin1String("best-week"))
            continue;
        // The files are copied out of the compiled-in resource tree. A shipped artwork missing
        // from that tree would make the copy fail here.
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/Logos/milestone-%1.svg").arg(id),
                                root.path() + QStringLiteral("/Logos/milestone-%1.svg").arg(id)));
    }
    // An unreadable picture gives no entry either (and no warning in the test log).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.svg.warning=false"));
    // The only provider file written is a truncated one, so the provider loader meets one
    // unreadable file and no other provider files.
    QFile broken(root.path() + QStringLiteral("/Logos/provider-polar.svg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<svg this is not");
    broken.close();

    const auto artworks = ReceiptAssets::loadMilestoneArtworks(root.path());
    EXPECT_EQ(artworks.size(), 7u);
    EXPECT_FALSE(artworks.count(QStringLiteral("best-week")));
    // The broken file gives no entry, and providers with no file are not added, so the map ends up
    // empty.
    EXPECT_TRUE(ReceiptAssets::loadProviderIcons(root.path()).empty());
    EXPECT_TRUE(
        ReceiptAssets::loadImage(root.path(), QStringLiteral("Logos"), QStringLiteral("missing"), QSizeF(10, 10))
            .isNull());
    // An empty rule string clears the filter set above, so later tests log SVG warnings again.
    QLoggingCategory::setFilterRules(QString());
}

TEST(ReceiptAssets, ResourceLookup)
{
    // The extension is part of the match: the same name under a different extension is not found.
    EXPECT_TRUE(ReceiptAssets::resourcePath(QStringLiteral("stripe"), QStringLiteral("svg"), QStringLiteral("Logos")));
    EXPECT_FALSE(ReceiptAssets::resourcePath(QStringLiteral("stripe"), QStringLiteral("gif"), QStringLiteral("Logos")));
    EXPECT_FALSE(
        ReceiptAssets::resourceData(QStringLiteral("nothing"), QStringLiteral("wav"), QStringLiteral("Sounds")));
    const auto data = ReceiptAssets::resourceData(QStringLiteral("share"), QStringLiteral("svg"),
                                                  QStringLiteral("icons"));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->contains("<svg"));
}

TEST(ReceiptFonts, ShippedFamiliesAreUsed)
{
    // QFontInfo reports the family the font database actually matched, which falls back to some
    // other family when the bundled fonts are not registered. Registration must therefore succeed
    // before the family checks mean anything.
    ASSERT_TRUE(ReceiptFonts::ensureRegistered());
    using ReceiptFonts::Weight;
    for (const Weight weight : { Weight::Regular, Weight::Medium, Weight::Bold }) {
        const QFontInfo mono(ReceiptFonts::monospaced(10, weight));
        EXPECT_EQ(mono.family(), QStringLiteral("JetBrains Mono"));
        EXPECT_TRUE(mono.fixedPitch());
        const QFontInfo proportional(ReceiptFonts::proportional(10, weight));
        EXPECT_EQ(proportional.family(), QStringLiteral("Inter"));
    }
    EXPECT_EQ(QFontInfo(ReceiptFonts::monospaced(10, Weight::Bold)).weight(), QFont::Bold);
    EXPECT_EQ(QFontInfo(ReceiptFonts::monospaced(10, Weight::Medium)).styleName(), QStringLiteral("Medium"));
    // Style names match case-sensitively. Only the exact "Clean" gives the proportional family,
    // and "clean" falls back to the monospaced family, the same as "Thermal".
    EXPECT_EQ(ReceiptFonts::receiptFont(QStringLiteral("Clean"), 9, Weight::Regular).family(), QStringLiteral("Inter"));
    EXPECT_EQ(ReceiptFonts::receiptFont(QStringLiteral("Thermal"), 9, Weight::Regular).family(),
              QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(ReceiptFonts::receiptFont(QStringLiteral("clean"), 9, Weight::Regular).family(),
              QStringLiteral("JetBrains Mono"));
}
