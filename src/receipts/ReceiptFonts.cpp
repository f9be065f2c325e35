#include "receipts/ReceiptFonts.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QResource>
#include <QStringList>

namespace ReceiptFonts {

namespace {

    bool registerAll()
    {
        static const char* const files[] = {
            ":/fonts/Inter-Regular.otf",         ":/fonts/Inter-Medium.otf",         ":/fonts/Inter-Bold.otf",
            ":/fonts/JetBrainsMono-Regular.ttf", ":/fonts/JetBrainsMono-Medium.ttf", ":/fonts/JetBrainsMono-Bold.ttf",
        };
        // The system's fonts are listed first: a font registered after them takes
        // the place of a system face of the same family and style, so a desktop
        // with its own copies of these families still sets receipts in the shipped
        // files, and no second copy of a face is read. Registered into an unlisted
        // database, the shipped and the system's faces would be listed in no set
        // order, and each weight could come from either.
        QFontDatabase::families();
        bool all = true;
        for (const char* file : files) {
            // The font database reads an uncompressed resource where it lies in the
            // program instead of keeping a copy of every file in memory.
            const QResource resource(QString::fromLatin1(file));
            const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                ? QFontDatabase::addApplicationFontFromData(
                    QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size()))
                : QFontDatabase::addApplicationFont(resource.fileName());
            all = id >= 0 && all;
        }
        return all;
    }

    QFont make(const QString& family, double size, Weight weight, const QPaintDevice* device)
    {
        ensureRegistered();
        QFont font(family);
        font.setStyleHint(family == monospacedFamily() ? QFont::Monospace : QFont::SansSerif);
        // Point size is converted by the device's dots per inch; undo that so one
        // unit of size is one unit of the painter's coordinates.
        const double dpi = device ? device->logicalDpiY() : 72.0;
        font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 72.0));
        switch (weight) {
        case Weight::Regular:
            font.setWeight(QFont::Normal);
            break;
        case Weight::Medium:
            font.setWeight(QFont::Medium);
            break;
        case Weight::Bold:
            font.setWeight(QFont::Bold);
            break;
        }
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferMatch));
        return font;
    }

} // namespace

bool ensureRegistered()
{
    static const bool registered = registerAll();
    return registered;
}

QString proportionalFamily()
{
    return QStringLiteral("Inter");
}

QString monospacedFamily()
{
    return QStringLiteral("JetBrains Mono");
}

QFont proportional(double size, Weight weight, const QPaintDevice* device)
{
    return make(proportionalFamily(), size, weight, device);
}

QFont monospaced(double size, Weight weight, const QPaintDevice* device)
{
    return make(monospacedFamily(), size, weight, device);
}

QFont receiptFont(const QString& style, double size, Weight weight, const QPaintDevice* device)
{
    return style == QLatin1String("Clean") ? proportional(size, weight, device) : monospaced(size, weight, device);
}

} // namespace ReceiptFonts
