#include "ScreenIdentity.h"

#include <QScreen>
#include <QUuid>

namespace ScreenIdentity {

namespace {
    // Our own namespace for display identities, so they never collide with other
    // name-based UUIDs.
    const QUuid displayNamespace(QStringLiteral("{6f1d3c52-8a47-4e0b-9b61-2f5c7d9e0a34}"));
} // namespace

std::optional<QString> monitorID(const QString& manufacturer, const QString& model, const QString& serialNumber,
                                 const QString& name)
{
    QString key;
    if (!manufacturer.isEmpty() || !model.isEmpty() || !serialNumber.isEmpty()) {
        // A separator that never occurs in the facts keeps "AB"+"C" apart from "A"+"BC".
        key = QStringLiteral("edid\x1f%1\x1f%2\x1f%3").arg(manufacturer, model, serialNumber);
    } else if (!name.isEmpty()) {
        key = QStringLiteral("name\x1f%1").arg(name);
    } else {
        return std::nullopt;
    }
    return QUuid::createUuidV5(displayNamespace, key).toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> monitorID(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    return monitorID(screen->manufacturer(), screen->model(), screen->serialNumber(), screen->name());
}

} // namespace ScreenIdentity
