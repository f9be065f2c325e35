#pragma once

#include "receipts/ReceiptContent.h"

#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

// Draws a receipt of any kind into any QPainter, in y-down points with the
// paper's top-left corner at the origin (the painter's transform decides the
// scale). Nothing is kept between drawings except the cached paper texture,
// which depends only on the paper's size.
namespace ReceiptPainter {

// The whole receipt: paper, texture ("Thermal" only) and the kind's content.
void paint(QPainter& painter, const ReceiptContent& content, QSizeF size, bool tornTop, const ReceiptOptions& options);

// The paper outline: 64 teeth of 3 points along the bottom, and along the top
// too when `tornTop` is set.
QPainterPath paperOutline(QSizeF size, bool tornTop);
// The thermal-paper texture on white paper (it covers the area it is drawn in);
// the same size always gives the same pattern.
void drawPaperTexture(QPainter& painter, QSizeF size);

// The host name printed under every footer.
QString webAddress();

// Texts and numbers the drawings print, exposed for tests.
QString saleTitle(const Order& order);
QString saleTaxLabel(const Order& order);
QString countryName(const QString& code);
QString wholeNumber(std::int64_t value);
// Growth badge of figure `index`: the arrow, a space, the magnitude and "%".
// A growth list that is too short (a damaged queue file) counts the missing
// entries as 0.
QString growthBadgeText(const std::vector<std::int64_t>& growth, std::size_t index);
QString growthCaption(const SalesSummary& summary);
QString chartTitle(const SalesSummary& summary);
QString milestoneTitle(const MilestoneReceipt& milestone, const ReceiptOptions& options);
double milestoneTitleSize(const QString& title);
// Change text of website metric `index` (0 visitors ... 3 engagement rate).
QString analyticsChangeText(const AnalyticsDailyReport& report, int index);

struct ChartScale {
    double top = 1; // top' after rounding outward
    double bottom = 0; // bottom' after rounding outward
    double range = 1;
};
ChartScale chartScale(const std::vector<double>& values);
// Value label j (0 to 4) of the scale: "%.0f", or "%.0fK" of thousands.
QString chartLabel(const ChartScale& scale, int index);

} // namespace ReceiptPainter
