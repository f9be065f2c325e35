#pragma once

#include "ledger/HistoryRecords.h"
#include "receipts/ReceiptContent.h"

#include <QString>

class QPaintDevice;

// The milestone receipt and its title.
namespace ReceiptPainter {

QString milestoneTitle(const MilestoneReceipt& milestone, const ReceiptOptions& options);
// The title's size in `style`: 22 points, or 16 from 19 characters on; smaller
// (never below 16) when the title would not fit on one line `width` wide.
double milestoneTitleSize(const QString& title, const QString& style, double width, const QPaintDevice* device);

} // namespace ReceiptPainter
