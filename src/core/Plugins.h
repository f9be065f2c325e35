#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Libraries of ours that hold a heavy dependency (the audio stack, OpenSSL) and
// are loaded on first use, so that a program that never needs one never maps it.
// They are looked for in fixed folders only: where the install puts them and,
// for programs run from the build tree, where the build does.
namespace Plugins {

// The folders, in the order they are tried.
QStringList folders();

// The root object of the plugin `fileName` that offers the interface `iid`,
// from the first of `folders` that has one; kept loaded for the life of the
// process. Null when none does, with each folder's reason in `error`.
QObject* loadObject(const QString& fileName, const char* iid, const QStringList& folders, QString* error = nullptr);

template <typename Interface>
Interface* load(const QString& fileName, const QStringList& folders = Plugins::folders(), QString* error = nullptr)
{
    return qobject_cast<Interface*>(loadObject(fileName, qobject_interface_iid<Interface*>(), folders, error));
}

} // namespace Plugins
