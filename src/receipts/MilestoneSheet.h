#pragma once

#include "ledger/HistoryRecords.h"
#include "receipts/ReceiptContent.h"

#include <QString>

// The milestone receipt and its title.
namespace ReceiptPainter {

QString milestoneTitle(const MilestoneReceipt& milestone, const ReceiptOptions& options);
double milestoneTitleSize(const QString& title);

} // namespace ReceiptPainter
