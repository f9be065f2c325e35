/*
 * Finds plugin libraries in a fixed list of folders and loads them. folders builds that list, and
 * loadObject tries each folder in turn and returns the first root object that offers the requested
 * interface. When no folder has one, each path's reason for failing is joined into one error
 * string.
 */
#include "Plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace Plugins {

QStringList folders()
{
    QStringList folders { QStringLiteral(TILLORY_PLUGIN_INSTALL_DIR) };
    const QString buildTree = QDir::cleanPath(QStringLiteral(TILLORY_BUILD_DIR)) + QLatin1Char('/');
    // The trailing slash keeps a sibling folder whose name only begins with the build path, such
    // as "/src/build2" for "/src/build", from counting as the build tree.
    if (QDir::cleanPath(QCoreApplication::applicationDirPath()).startsWith(buildTree))
        folders.prepend(QStringLiteral(TILLORY_PLUGIN_BUILD_DIR));
    return folders;
}

QObject* loadObject(const QString& fileName, const char* iid, const QStringList& folders, QString* error)
{
    QStringList reasons;
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + fileName;
        QPluginLoader loader(path);
        QObject* instance = loader.instance();
        // qt_metacast with the interface id tells whether the object implements that interface,
        // not just whether it loaded.
        if (instance && instance->qt_metacast(iid))
            return instance;
        if (instance) {
            // A library that loaded but offers another interface is unloaded before the next
            // folder is tried.
            loader.unload();
            reasons.append(path + QStringLiteral(": not a plugin of ") + QLatin1String(iid));
        } else {
            reasons.append(path + QStringLiteral(": ") + loader.errorString());
        }
    }
    if (error)
        *error = reasons.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace Plugins
