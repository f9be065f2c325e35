#pragma once

#include <QString>

// The application's entry in the desktop's autostart folder
// (~/.config/autostart/tillory.desktop, following XDG_CONFIG_HOME). The entry
// counts as enabled when the file exists and does not say Hidden=true, which is
// how desktops record that the user switched an autostart entry off.
class Autostart {
public:
    // The numbering follows the login-item states the rest of the program uses.
    // Linux has no approval step and no "not found" state; they are never reported.
    enum class Status { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

    // Default: the user's autostart folder and the running executable.
    Autostart();
    Autostart(QString entryPath, QString executable);
    virtual ~Autostart() = default;

    static QString defaultEntryPath();

    const QString& entryPath() const { return entryPath_; }
    const QString& executable() const { return executable_; }

    virtual Status status() const;
    // Writes the entry (replacing a hidden one). Returns false and fills `error` on failure.
    virtual bool registerItem(QString* error = nullptr);
    // Removes the entry; an entry that is already gone is fine.
    virtual bool unregisterItem(QString* error = nullptr);

    // The entry's text for `executable`; its Exec line quotes the path the way
    // the desktop entry format asks, so no character in it can act as a field code
    // or split the command.
    static QByteArray desktopEntry(const QString& executable);

private:
    QString entryPath_;
    QString executable_;
};
