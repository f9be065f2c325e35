#pragma once

#include <QKeySequence>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

// The commands Tillory's menus send. Each stands for one action of the
// application delegate; those that take an argument read it from the item's
// represented object.
enum class MenuAction {
    none,
    openReceiptsFromMenu,
    showLatestReceiptFromMenu, // represented object: a provider name
    printReceipt,
    printAnalytics, // represented object: [connection id, "Yesterday" | "Today"]
    printSummary, // represented object: a period's raw value
    chooseCustomReportPeriod,
    toggleReceiptPause,
    syncAllSources,
    undoDismissedReceipt,
    closeAllReceipts,
    showSettings,
    showConnectSettings,
    showAnalyticsSettings,
    showMilestoneSettings,
    checkForUpdates,
    terminate,
};

// One menu item as data: what a menu shows and what choosing it does, so menus
// can be compared without opening them.
struct MenuItemModel {
    bool separator = false;
    QString title;
    MenuAction action = MenuAction::none;
    QKeySequence key; // used with Ctrl alone; empty for none
    bool enabled = true;
    QVariant representedObject;
    QString symbol; // our own icon of that name; empty for none
    std::optional<QString> accessibility; // the icon's description
    // A submenu, titled `submenuTitle`, when `hasSubmenu`.
    bool hasSubmenu = false;
    QString submenuTitle;
    std::vector<MenuItemModel> submenu;

    static MenuItemModel separatorItem()
    {
        MenuItemModel item;
        item.separator = true;
        return item;
    }
};

namespace MenuModel {

// Receives the action and represented object of a chosen item.
using Perform = std::function<void(MenuAction action, const QVariant& representedObject)>;

// Appends `items` to `menu` as QActions (and submenus owned by `menu`); each
// chosen item calls `perform`. Icons are drawn in the menu's text colour.
void fill(QMenu* menu, const std::vector<MenuItemModel>& items, const Perform& perform);

// One of our menu icons by symbol name ("chart.bar.fill"), tinted `colour`;
// a null icon when there is no such symbol.
QIcon symbolIcon(const QString& symbol, const QColor& colour);

// Where a QAction keeps the action and represented object of its item.
void tag(QAction* action, MenuAction menuAction, const QVariant& representedObject);
MenuAction actionOf(const QAction* action);
QVariant representedObjectOf(const QAction* action);

} // namespace MenuModel
