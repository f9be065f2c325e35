#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>

// Texts, colours and measures every kind of receipt shares.
namespace ReceiptPainter {

inline constexpr double margin = 18;
inline const QString timestampPattern = QStringLiteral("dd.MM.yyyy HH:mm");
inline const QString middleDot = QStringLiteral(" \u00B7 ");
inline const QString upArrow = QStringLiteral("\u2191");
inline const QString downArrow = QStringLiteral("\u2193");

inline QColor grey(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

inline const QColor ink = grey(0.08);
inline const QColor dashedGrey = grey(0.65);
inline const QColor dottedGrey = grey(0.72);

// The host name printed under every footer.
QString webAddress();
// A whole number with US thousands separators.
QString wholeNumber(std::int64_t value);
// One number through a printf format ("%.0f", "%.1f%%").
QString printf0(const char* format, double value);
QDateTime inSystemZone(const QDateTime& date);

} // namespace ReceiptPainter
