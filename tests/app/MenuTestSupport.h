#pragma once

#include "app/MenuModel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace menutest {

// The menu as lines: "-" for a separator, a submenu's items after its own line
// as "Title > item". Disabled items end in " [off]".
inline void dump(const std::vector<MenuItemModel>& items, const QString& prefix, QStringList& out)
{
    for (const MenuItemModel& item : items) {
        if (item.separator) {
            out << prefix + QStringLiteral("-");
            continue;
        }
        out << prefix + item.title + (item.enabled ? QString() : QStringLiteral(" [off]"));
        if (item.hasSubmenu)
            dump(item.submenu, prefix + item.title + QStringLiteral(" > "), out);
    }
}

inline QStringList dump(const std::vector<MenuItemModel>& items)
{
    QStringList out;
    dump(items, QString(), out);
    return out;
}

// The same for a real QMenu, so the model and the menu can be compared.
inline void dump(const QMenu* menu, const QString& prefix, QStringList& out)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << prefix + QStringLiteral("-");
            continue;
        }
        out << prefix + action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [off]"));
        if (action->menu())
            dump(action->menu(), prefix + action->text() + QStringLiteral(" > "), out);
    }
}

inline QStringList dump(const QMenu* menu)
{
    QStringList out;
    dump(menu, QString(), out);
    return out;
}

// The item at a path of titles ("Receipts", "Stripe  ·  2").
inline const MenuItemModel* find(const std::vector<MenuItemModel>& items, const QStringList& path)
{
    for (const MenuItemModel& item : items) {
        if (item.separator || item.title != path.first())
            continue;
        if (path.size() == 1)
            return &item;
        return find(item.submenu, path.mid(1));
    }
    return nullptr;
}

// What an application-modal dialog showed before the test answered it.
struct SeenDialog {
    QString text;
    QString informativeText;
};

// Answers the application-modal dialogs that open while it lives, in turn:
// each with the next handler given to expect(), or, when none is left, by
// accepting a message box and rejecting anything else. Records what each
// message box said. Works from inside the event loop the dialog's exec() spins.
class DialogAnswerer {
public:
    DialogAnswerer()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    void expect(std::function<void(QWidget*)> handle) { handlers_.push_back(std::move(handle)); }
    const std::vector<SeenDialog>& seen() const { return seen_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_)
            return;
        last_ = modal;
        SeenDialog dialog;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            dialog.text = box->text();
            dialog.informativeText = box->informativeText();
        }
        seen_.push_back(dialog);
        if (!handlers_.empty()) {
            auto handle = std::move(handlers_.front());
            handlers_.erase(handlers_.begin());
            handle(modal);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
        } else if (auto* dialogWidget = qobject_cast<QDialog*>(modal)) {
            dialogWidget->reject();
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::vector<std::function<void(QWidget*)>> handlers_;
    std::vector<SeenDialog> seen_;
};

} // namespace menutest
