/*
 * Turns MenuItemModel data into QActions and submenus, and draws the menu icons. fill() walks the
 * items recursively and uses tag() to store each item's action and represented object on its
 * QAction as dynamic properties. It also connects each leaf item to the given perform callback;
 * actionOf() and representedObjectOf() read those properties back. Icons come from SVG resources,
 * recoloured to the menu's text colour.
 */
#include "MenuModel.h"

#include <QAction>
#include <QColor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace MenuModel {

namespace {

    // Dynamic property names on QAction; tag() writes them and actionOf() and
    // representedObjectOf() read them, so both sides must use these same names.
    const char* const actionProperty = "tilloryMenuAction";
    const char* const objectProperty = "tilloryRepresentedObject";

    // "chart.bar.fill" is kept as ":/menu/chart-bar-fill.svg".
    QString symbolPath(const QString& symbol)
    {
        return QStringLiteral(":/menu/") + QString(symbol).replace(QLatin1Char('.'), QLatin1Char('-'))
            + QStringLiteral(".svg");
    }

    QPixmap renderSymbol(QSvgRenderer& renderer, int pixels, const QColor& colour)
    {
        // Starts transparent so that only the drawn shape carries coverage for the tint below.
        QPixmap pixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The artwork is a black shape: keep its coverage, take the menu's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        return pixmap;
    }

} // namespace

QIcon symbolIcon(const QString& symbol, const QColor& colour)
{
    const QString path = symbolPath(symbol);
    // An empty symbol, a missing resource or an unparsable SVG each give a null icon.
    if (symbol.isEmpty() || !QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    // Three sizes let Qt pick a sharp pixmap on both normal and high-density screens.
    for (int pixels : { 16, 32, 48 })
        icon.addPixmap(renderSymbol(renderer, pixels, colour));
    return icon;
}

void tag(QAction* action, MenuAction menuAction, const QVariant& representedObject)
{
    action->setProperty(actionProperty, static_cast<int>(menuAction));
    action->setProperty(objectProperty, representedObject);
}

MenuAction actionOf(const QAction* action)
{
    const QVariant value = action->property(actionProperty);
    // An action that was never tagged has no such property and reads as none.
    return value.isValid() ? static_cast<MenuAction>(value.toInt()) : MenuAction::none;
}

QVariant representedObjectOf(const QAction* action)
{
    return action->property(objectProperty);
}

void fill(QMenu* menu, const std::vector<MenuItemModel>& items, const Perform& perform)
{
    // Read once from this menu; a submenu reads its own palette when fill recurses into it.
    const QColor textColour = menu->palette().color(QPalette::Active, QPalette::WindowText);
    for (const MenuItemModel& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (item.hasSubmenu) {
            // The submenu is parented to menu, so it is deleted together with it.
            auto* submenu = new QMenu(item.submenuTitle, menu);
            fill(submenu, item.submenu, perform);
            action = submenu->menuAction();
            action->setText(item.title);
            menu->addAction(action);
        } else {
            action = menu->addAction(item.title);
        }
        tag(action, item.action, item.representedObject);
        action->setEnabled(item.enabled);
        if (!item.key.isEmpty())
            action->setShortcut(item.key);
        action->setIconVisibleInMenu(true);
        if (!item.symbol.isEmpty())
            action->setIcon(symbolIcon(item.symbol, textColour));
        if (item.accessibility)
            action->setToolTip(*item.accessibility);
        // Submenu entries are tagged but not connected: choosing one only opens its submenu.
        if (item.action != MenuAction::none && !item.hasSubmenu) {
            const MenuAction chosen = item.action;
            const QVariant object = item.representedObject;
            // perform is copied into the lambda, so the caller's function need not outlive the
            // menu; with menu as context, the connection is dropped when the menu is destroyed.
            QObject::connect(action, &QAction::triggered, menu, [perform, chosen, object] {
                if (perform)
                    perform(chosen, object);
            });
        }
    }
}

} // namespace MenuModel
