/*
 * Owns a tray icon and a parentless menu that opens on the context action and, through the
 * activated handler, on a plain click. Each time it is about to show, the menu is cleared and
 * refilled from MenuActions' current state.
 */
#include "StatusItem.h"

#include "app/MenuActions.h"
#include "app/MenuModel.h"
#include "app/StatusMenu.h"
#include "receipts/ReceiptAssets.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

StatusItem::StatusItem(MenuActions& actions, QObject* parent)
    : QObject(parent)
    , actions_(actions)
{
}

StatusItem::~StatusItem()
{
    // icon_ is a QPointer, so an icon already destroyed gives a null delete. Deleting it here
    // removes the icon while the menu it points to still exists.
    delete icon_.data();
}

void StatusItem::create()
{
    if (icon_)
        return;
    icon_ = new QSystemTrayIcon(this);
    const QIcon icon = ReceiptAssets::trayIcon();
    if (!icon.isNull())
        icon_->setIcon(icon);
    icon_->setToolTip(toolTip);
    menu_ = std::make_unique<QMenu>();
    menu_->setTitle(StatusMenu::menuTitle);
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusItem::populateStatusMenu);
    icon_->setContextMenu(menu_.get());
    // The tooltip promises a menu on click: a plain click opens it too.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The visibility check keeps a click from popping up a menu that is already open.
        if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
            menu_->popup(QCursor::pos());
    });
}

void StatusItem::populateStatusMenu()
{
    // Rebuilt at every opening from the state of this moment.
    menu_->clear();
    // The action callback holds MenuActions weakly and does nothing once it is destroyed.
    QPointer<MenuActions> actions(&actions_);
    MenuModel::fill(menu_.get(), StatusMenu::build(actions_.statusMenuState()),
                    [actions](MenuAction action, const QVariant& representedObject) {
                        if (actions)
                            actions->perform(action, representedObject);
                    });
}

void StatusItem::setVisible(bool visible)
{
    if (icon_)
        icon_->setVisible(visible);
}

bool StatusItem::isReachable() const
{
    return icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

QScreen* StatusItem::screen() const
{
    if (!icon_ || !icon_->isVisible())
        return nullptr;
    const QRect geometry = icon_->geometry();
    // An invalid geometry from the platform gives no screen, as does a hidden or missing icon.
    return geometry.isValid() ? QGuiApplication::screenAt(geometry.center()) : nullptr;
}
