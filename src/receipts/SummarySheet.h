#pragma once

#include "ledger/SalesSummary.h"

#include <QString>

#include <cstdint>
#include <vector>

// The period summary receipt, its figures and its chart.
namespace ReceiptPainter {

// Growth badge of figure `index`: the arrow, a space, the magnitude and "%".
// A growth list that is too short (a damaged queue file) counts the missing
// entries as 0.
QString growthBadgeText(const std::vector<std::int64_t>& growth, std::size_t index);
QString growthCaption(const SalesSummary& summary);
QString chartTitle(const SalesSummary& summary);

struct ChartScale {
    double top = 1; // top' after rounding outward
    double bottom = 0; // bottom' after rounding outward
    double range = 1;
};
ChartScale chartScale(const std::vector<double>& values);
// Value label j (0 to 4) of the scale: "%.0f", or "%.0fK" of thousands.
QString chartLabel(const ChartScale& scale, int index);

} // namespace ReceiptPainter
