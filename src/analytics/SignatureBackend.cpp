/*
 * Loads the signing plugin on first use and keeps it in a file-level pointer. lookIn() swaps the
 * search folders and clears that pointer, so the next shared() loads again.
 */
#include "SignatureBackend.h"

#include "analytics/AnalyticsError.h"
#include "core/Plugins.h"

#include <QDebug>

namespace {

QStringList& searchedFolders()
{
    // The static runs Plugins::folders() on first use only, and lookIn() can overwrite the result.
    static QStringList folders = Plugins::folders();
    return folders;
}

SignatureBackend* loaded = nullptr;

} // namespace

QString SignatureBackend::unavailableMessage()
{
    return QStringLiteral("Signing in with a service account needs Tillory's signing library, which is missing or "
                          "damaged. Reinstall Tillory.");
}

SignatureBackend& SignatureBackend::shared()
{
    if (!loaded) {
        QString error;
        loaded = Plugins::load<SignatureBackend>(QStringLiteral("libtillory_signature.so"), searchedFolders(), &error);
        // loaded stays null on failure, so the next call tries again.
        if (!loaded) {
            qWarning().noquote() << "The signing library could not be loaded:" << error;
            throw AnalyticsError(unavailableMessage());
        }
    }
    return *loaded;
}

void SignatureBackend::lookIn(QStringList folders)
{
    searchedFolders() = std::move(folders);
    loaded = nullptr;
}
