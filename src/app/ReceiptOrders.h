#pragma once

#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"

#include <QString>

// Orders the application prints for records of the history rather than for a
// sale as it arrived.
namespace ReceiptOrders {

inline const QString refundMotivation = QStringLiteral("Returned payment. Your totals are up to date.");
inline const QString reprintMotivation = QStringLiteral("Progress looks good on paper.");

// The receipt of a refund: one "Refund" line worth the refunded amount before
// tax, and the refunded total and tax as negative amounts. No amount on it is
// ever a negative zero.
Order refund(const RecordedRefund& refund, const RecordedSale& sale, const QString& currency);

// A recorded sale printed again: its own receipt order when it kept one,
// otherwise an order rebuilt from the recorded figures.
Order reprint(const RecordedSale& sale);

} // namespace ReceiptOrders
