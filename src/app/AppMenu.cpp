/*
 * Builds one set of command QActions from the application item list and shares it across every
 * window that gets a menu bar. Triggering a command passes its MenuAction to MenuActions::perform.
 * Its enabled state comes from MenuActions::validate, which reruns when the roll changes, when the
 * queue's pending count changes, when the application menu opens and when a new window is
 * attached. Each bar also gets its own Edit menu, which calls a slot on the focused widget.
 */
#include "AppMenu.h"

#include "app/AppStores.h"
#include "app/MenuActions.h"
#include "receipts/roll/PaperNotifications.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>

namespace {

// An empty key leaves the action with no shortcut.
MenuItemModel commandItem(const QString& title, MenuAction action, QKeySequence key = {})
{
    MenuItemModel item;
    item.title = title;
    item.action = action;
    item.key = key;
    return item;
}

// The slot each Edit command calls on the focused widget.
const char* editSlot(const QString& title)
{
    if (title == QLatin1String("Undo"))
        return "undo";
    if (title == QLatin1String("Redo"))
        return "redo";
    if (title == QLatin1String("Cut"))
        return "cut";
    if (title == QLatin1String("Copy"))
        return "copy";
    if (title == QLatin1String("Paste"))
        return "paste";
    // Every title not matched above, "Select All" among them, falls through to selectAll, so a new
    // Edit item needs its own branch.
    return "selectAll";
}

} // namespace

// Makes one QAction per application item, in list order and owned by this object; separator items
// become separator actions with no shortcut, tag or handler.
AppMenu::AppMenu(MenuActions& actions, ReceiptRoll& roll, AppStores& stores, QObject* parent)
    : QObject(parent)
    , actions_(actions)
    , stores_(stores)
{
    for (const MenuItemModel& item : applicationMenuItems()) {
        auto* action = new QAction(item.title, this);
        if (item.separator) {
            action->setSeparator(true);
        } else {
            action->setShortcut(item.key);
            // Wherever the focus is in one of our windows.
            action->setShortcutContext(Qt::ApplicationShortcut);
            // Stores the item's MenuAction on the QAction so command() and validate() can read it
            // back with MenuModel::actionOf.
            MenuModel::tag(action, item.action, QVariant());
            const MenuAction chosen = item.action;
            // Because it is captured by value, the handler keeps its own MenuAction after the
            // temporary vector from applicationMenuItems is gone.
            connect(action, &QAction::triggered, this, [this, chosen] { actions_.perform(chosen, QVariant()); });
        }
        commands_.append(action);
    }
    connect(&roll, &ReceiptRoll::changed, this, &AppMenu::validate);
    validate();
}

AppMenu::~AppMenu() = default;

std::vector<MenuItemModel> AppMenu::applicationMenuItems()
{
    return {
        commandItem(QStringLiteral("Tillory Settings\u2026"), MenuAction::showSettings,
                    QKeySequence(Qt::CTRL | Qt::Key_Comma)),
        commandItem(QStringLiteral("Print last receipt"), MenuAction::printReceipt, QKeySequence(Qt::CTRL | Qt::Key_N)),
        commandItem(QStringLiteral("Undo dismiss receipt"), MenuAction::undoDismissedReceipt),
        commandItem(QStringLiteral("Close all receipts"), MenuAction::closeAllReceipts),
        commandItem(QStringLiteral("Website summary\u2026"), MenuAction::showAnalyticsSettings),
        commandItem(QStringLiteral("Check for updates\u2026"), MenuAction::checkForUpdates),
        MenuItemModel::separatorItem(),
        commandItem(QStringLiteral("Quit Tillory"), MenuAction::terminate, QKeySequence(Qt::CTRL | Qt::Key_Q)),
    };
}

std::vector<MenuItemModel> AppMenu::editMenuItems()
{
    return {
        commandItem(QStringLiteral("Undo"), MenuAction::none, QKeySequence(QKeySequence::Undo)),
        commandItem(QStringLiteral("Redo"), MenuAction::none, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)),
        MenuItemModel::separatorItem(),
        commandItem(QStringLiteral("Cut"), MenuAction::none, QKeySequence(QKeySequence::Cut)),
        commandItem(QStringLiteral("Copy"), MenuAction::none, QKeySequence(QKeySequence::Copy)),
        commandItem(QStringLiteral("Paste"), MenuAction::none, QKeySequence(QKeySequence::Paste)),
        commandItem(QStringLiteral("Select All"), MenuAction::none, QKeySequence(QKeySequence::SelectAll)),
    };
}

// Returns the first command tagged with `action` in menu order, or nullptr when none is.
QAction* AppMenu::command(MenuAction action) const
{
    for (QAction* candidate : commands_) {
        if (!candidate->isSeparator() && MenuModel::actionOf(candidate) == action)
            return candidate;
    }
    return nullptr;
}

void AppMenu::validate()
{
    for (QAction* action : commands_) {
        if (!action->isSeparator())
            action->setEnabled(actions_.validate(MenuModel::actionOf(action), QVariant()));
    }
}

QMenuBar* AppMenu::attach(QWidget* window)
{
    if (!window)
        return nullptr;
    // A window attached before gets no second bar: the one found as its direct child is returned
    // instead.
    for (const QPointer<QWidget>& attached : windows_) {
        if (attached == window)
            return window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // Entries whose window was destroyed turn null through QPointer and are dropped here, so the
    // list does not grow with closed windows.
    windows_.removeAll(nullptr);
    windows_.append(window);
    // The shortcuts reach the commands through the window as well, so they work
    // where the desktop shows the menu bar outside the window.
    window->addActions(commands_);
    QMenuBar* bar = createMenuBar(window);
    if (QLayout* layout = window->layout())
        layout->setMenuBar(bar);
    // A window of fixed size grows by the bar, so its content keeps its size;
    // a bar the desktop shows elsewhere takes no room.
    if (!bar->isNativeMenuBar() && window->minimumSize() == window->maximumSize())
        window->setFixedSize(window->width(), window->height() + bar->sizeHint().height());
    // The queue's pending receipts decide whether "Close all receipts" is enabled.
    connect(&stores_.notifications(), &PaperNotifications::pendingCountChanged, this, &AppMenu::validate,
            Qt::UniqueConnection);
    validate();
    return bar;
}

QMenuBar* AppMenu::createMenuBar(QWidget* window)
{
    // Each window gets its own bar, parented to the window and destroyed with it, but holding the
    // same shared command actions.
    auto* bar = new QMenuBar(window);
    QMenu* application = bar->addMenu(QStringLiteral("Tillory"));
    application->addActions(commands_);
    // Opening the menu asks every rule again, so states stay current even for changes no signal
    // reports.
    connect(application, &QMenu::aboutToShow, this, &AppMenu::validate);

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    for (const MenuItemModel& item : editMenuItems()) {
        if (item.separator) {
            edit->addSeparator();
            continue;
        }
        // Edit actions belong to this menu only and are not in commands_, so validate() never
        // disables them.
        QAction* action = edit->addAction(item.title);
        action->setShortcut(item.key);
        // Shown in the menu only: the focused field answers the keys itself.
        action->setShortcutContext(Qt::WidgetShortcut);
        const char* slot = editSlot(item.title);
        // The slot name is looked up on the widget focused at trigger time; with no focused widget
        // nothing happens.
        connect(action, &QAction::triggered, this, [slot] {
            if (QWidget* focus = QApplication::focusWidget())
                QMetaObject::invokeMethod(focus, slot);
        });
    }
    return bar;
}
