/*
 * Holds the receipt picture and signals receiptChanged on every set, even an identical one.
 */
#include "editor/PostReceiptContent.h"

#include <utility>

PostReceiptContent::PostReceiptContent(QImage receipt, QObject* parent)
    : QObject(parent)
    , receipt_(std::move(receipt))
{
}

void PostReceiptContent::setReceipt(const QImage& receipt)
{
    receipt_ = receipt;
    Q_EMIT receiptChanged();
}
