#pragma once

#include "receipts/MilestoneSheet.h"
#include "receipts/PaperTexture.h"
#include "receipts/ReceiptContent.h"
#include "receipts/ReceiptText.h"
#include "receipts/SaleSheet.h"
#include "receipts/SummarySheet.h"
#include "receipts/WebsiteSummarySheet.h"

#include <QSizeF>

class QPainter;

// Draws a receipt of any kind into any QPainter, in y-down points with the
// paper's top-left corner at the origin (the painter's transform decides the
// scale). Nothing is kept between drawings except the cached paper texture,
// which depends only on the paper's size. Each kind draws in its own file
// (SaleSheet, OnboardingSheet, SummarySheet, WebsiteSummarySheet,
// MilestoneSheet) on the shared drawing pass of ReceiptSheet.
namespace ReceiptPainter {

// The whole receipt: paper, texture ("Thermal" only) and the kind's content.
void paint(QPainter& painter, const ReceiptContent& content, QSizeF size, bool tornTop, const ReceiptOptions& options);

} // namespace ReceiptPainter
