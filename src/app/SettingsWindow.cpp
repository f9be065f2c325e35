/*
 * Shows a bold title and two selectable plain-text labels, one for the sales history's storage
 * message and one for the notification queue's. Both labels refresh whenever either store signals
 * a change, and an empty message hides its label.
 */
#include "SettingsWindow.h"

#include "ledger/SalesHistory.h"
#include "receipts/roll/PaperNotifications.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(SalesHistory& history, PaperNotifications& notifications, QWidget* parent)
    : QWidget(parent)
    , history_(&history)
    , notifications_(&notifications)
{
    setWindowTitle(QStringLiteral("Tillory Settings"));
    resize(defaultWidth, defaultHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Tillory Settings"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Both labels get the same setup through pointers to their members, so the members are set
    // before refresh reads them.
    for (QLabel** label : { &historyMessage_, &queueMessage_ }) {
        *label = new QLabel(this);
        (*label)->setWordWrap(true);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        (*label)->setTextFormat(Qt::PlainText);
        layout->addWidget(*label);
    }
    layout->addStretch(1);

    connect(&history, &SalesHistory::storageMessageChanged, this, &SettingsWindow::refresh);
    connect(&notifications, &PaperNotifications::storageMessageChanged, this, &SettingsWindow::refresh);
    // Called once here, so a message that exists before the window opens is shown at once.
    refresh();
}

QString SettingsWindow::historyMessageText() const
{
    return historyMessage_->isHidden() ? QString() : historyMessage_->text();
}

QString SettingsWindow::queueMessageText() const
{
    return queueMessage_->isHidden() ? QString() : queueMessage_->text();
}

void SettingsWindow::refresh()
{
    // The stores are held through QPointer, so a store destroyed before the window gives empty
    // text and a hidden label instead of a call on a dead object.
    const QString historyText = history_ ? history_->storageMessageText() : QString();
    const QString queueText = notifications_ ? notifications_->storageMessageText() : QString();
    historyMessage_->setText(historyText);
    historyMessage_->setHidden(historyText.isEmpty());
    queueMessage_->setText(queueText);
    queueMessage_->setHidden(queueText.isEmpty());
}
