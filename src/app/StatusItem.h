#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class MenuActions;
class QMenu;
class QScreen;

// The tray icon and its menu. The menu is rebuilt from the state of the moment
// each time it opens; a plain click on the icon opens it too.
class StatusItem : public QObject {
    Q_OBJECT
public:
    static inline const QString toolTip = QStringLiteral("Tillory \u00B7 click to open menu");

    explicit StatusItem(MenuActions& actions, QObject* parent = nullptr);
    ~StatusItem() override;

    // Makes the icon and its menu, once.
    void create();

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }
    void setVisible(bool visible);
    // Whether the icon can be seen: it exists, a tray host is there and it is
    // shown. Without one the settings window is the way in.
    bool isReachable() const;
    // The screen showing the icon, when known.
    QScreen* screen() const;

private:
    void populateStatusMenu();

    MenuActions& actions_;
    QPointer<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
};
