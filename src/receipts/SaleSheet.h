#pragma once

#include "ledger/Order.h"

#include <QString>

// The sale and refund receipt, and its texts.
namespace ReceiptPainter {

QString saleTitle(const Order& order);
QString saleTaxLabel(const Order& order);
QString countryName(const QString& code);

} // namespace ReceiptPainter
