#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

// The two font families every receipt is set in, shipped with the application so
// renders look the same on every desktop: Inter (proportional) and JetBrains
// Mono (monospaced). They are registered with the font database at first use.
namespace ReceiptFonts {

enum class Weight { Regular, Medium, Bold };

// Registers the shipped font files once; later calls do nothing. Returns
// whether both families are available.
bool ensureRegistered();

QString proportionalFamily(); // "Inter"
QString monospacedFamily(); // "JetBrains Mono"

// A font whose size is `size` units of the paint device's logical coordinate
// system (receipt points), whatever the device's dots per inch. Hinting is off
// so text lays out the same at every scale.
QFont proportional(double size, Weight weight, const QPaintDevice* device = nullptr);
QFont monospaced(double size, Weight weight, const QPaintDevice* device = nullptr);

// The receipt font of a style: proportional for exactly "Clean", monospaced for
// every other value.
QFont receiptFont(const QString& style, double size, Weight weight, const QPaintDevice* device = nullptr);

} // namespace ReceiptFonts
