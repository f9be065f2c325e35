#include "AudioBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace {

// Installed beside the other libraries; in the build tree, where the build puts
// it (only for programs that run from that tree).
QStringList pluginFolders()
{
    QStringList folders { QStringLiteral(TILLORY_PLUGIN_INSTALL_DIR) };
    const QString buildTree = QDir::cleanPath(QStringLiteral(TILLORY_BUILD_DIR)) + QLatin1Char('/');
    if (QDir::cleanPath(QCoreApplication::applicationDirPath()).startsWith(buildTree))
        folders.prepend(QStringLiteral(TILLORY_PLUGIN_BUILD_DIR));
    return folders;
}

AudioBackend* load()
{
    for (const QString& folder : pluginFolders()) {
        QPluginLoader loader(folder + QStringLiteral("/libtillory_audio.so"));
        // Kept loaded for the life of the process.
        if (auto* backend = qobject_cast<AudioBackend*>(loader.instance()))
            return backend;
    }
    return nullptr;
}

} // namespace

AudioBackend* AudioBackend::shared()
{
    static AudioBackend* const backend = load();
    return backend;
}
