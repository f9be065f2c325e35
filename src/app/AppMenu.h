#pragma once

#include "app/MenuModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <vector>

class AppStores;
class MenuActions;
class QAction;
class QMenuBar;
class QWidget;
class ReceiptRoll;

// The application menu: "Tillory" with the application's commands and "Edit"
// with the text commands, as a menu bar on Tillory's own windows. The
// commands' shortcuts (Ctrl+, Ctrl+N, Ctrl+Q) work in every window it is
// attached to. Built once per launch.
class AppMenu : public QObject {
    Q_OBJECT
public:
    // The roll and the queue decide whether their commands are enabled.
    AppMenu(MenuActions& actions, ReceiptRoll& roll, AppStores& stores, QObject* parent = nullptr);
    ~AppMenu() override;

    // The "Tillory" menu's items, in order.
    static std::vector<MenuItemModel> applicationMenuItems();
    // The "Edit" menu's items, in order. Their shortcuts belong to the focused
    // text field, which handles them itself; the menu only shows them.
    static std::vector<MenuItemModel> editMenuItems();

    // The command QActions in menu order (separators included).
    const QList<QAction*>& commands() const { return commands_; }
    QAction* command(MenuAction action) const;

    // Gives `window` the menu bar (once per window) and the commands' shortcuts.
    QMenuBar* attach(QWidget* window);
    // Re-reads each command's enabled state from the menu rules.
    void validate();

private:
    QMenuBar* createMenuBar(QWidget* window);

    MenuActions& actions_;
    AppStores& stores_;
    QList<QAction*> commands_;
    QList<QPointer<QWidget>> windows_;
};
