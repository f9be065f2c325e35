#pragma once

#include <QPointer>
#include <QWidget>

class PaperNotifications;
class QLabel;
class SalesHistory;

// The settings window. For now it shows the state the user must know about:
// the storage problems of the sales history and the receipt queue.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 820;
    static constexpr int defaultHeight = 640;

    SettingsWindow(SalesHistory& history, PaperNotifications& notifications, QWidget* parent = nullptr);

    // The texts on show (tests).
    QString historyMessageText() const;
    QString queueMessageText() const;

private:
    void refresh();

    QPointer<SalesHistory> history_;
    QPointer<PaperNotifications> notifications_;
    QLabel* historyMessage_ = nullptr;
    QLabel* queueMessage_ = nullptr;
};
