#pragma once

#include "ledger/AnalyticsDailyReport.h"

#include <QString>

// The daily website summary receipt.
namespace ReceiptPainter {

// Change text of website metric `index` (0 visitors ... 3 engagement rate).
QString analyticsChangeText(const AnalyticsDailyReport& report, int index);

} // namespace ReceiptPainter
