#pragma once

#include <QImage>
#include <QObject>

// The receipt picture the share editor shows and exports: the paper rendered at
// four times its size (device pixel ratio 4), transparent around the paper. A
// new picture redraws the editor's preview and keeps every other choice.
class PostReceiptContent : public QObject {
    Q_OBJECT
public:
    explicit PostReceiptContent(QImage receipt, QObject* parent = nullptr);

    const QImage& receipt() const { return receipt_; }
    void setReceipt(const QImage& receipt);

Q_SIGNALS:
    void receiptChanged();

private:
    QImage receipt_;
};
