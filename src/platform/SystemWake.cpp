/*
 * Subscribes to logind's PrepareForSleep signal on a D-Bus connection and re-emits only its false
 * case as woke(). isListening reports whether the subscription succeeded.
 */
#include "SystemWake.h"

SystemWake::SystemWake(QObject* parent)
    : SystemWake(QDBusConnection::systemBus(), parent)
{
}

SystemWake::SystemWake(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
{
    // On a disconnected bus, listening_ stays false and no signal ever arrives.
    if (!bus.isConnected())
        return;
    // QDBusConnection::connect is not const, so the const reference is copied first.
    QDBusConnection connection(bus);
    listening_ = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                    this, SLOT(prepareForSleep(bool)));
}

void SystemWake::prepareForSleep(bool starting)
{
    // true announces the sleep, false the return from it.
    if (!starting)
        Q_EMIT woke();
}
