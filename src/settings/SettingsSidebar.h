#pragma once

#include "settings/SettingsPage.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

// The left side of the settings window: the application's tinted picture and
// name, a row per page in sidebar order, and the connection status at the foot.
// A row only asks for its page (pageChosen); the window decides the selection.
class SettingsSidebar : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSidebar(const QColor& accent, QWidget* parent = nullptr);

    // Marks the row of `page` as the selected one, and only it.
    void select(SettingsPage page);
    QAbstractButton* row(SettingsPage page) const;
    void setStatus(const QString& text);
    QString statusText() const;

Q_SIGNALS:
    void pageChosen(SettingsPage page);

private:
    QList<QAbstractButton*> rows_;
    QLabel* status_ = nullptr;
};
