#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the computer has woken from sleep: logind's PrepareForSleep(false)
// on the system bus. Without a system bus (or without logind) it simply never fires.
class SystemWake : public QObject {
    Q_OBJECT
public:
    explicit SystemWake(QObject* parent = nullptr);
    // Listens on `bus` instead of the system bus (tests use a private session bus).
    explicit SystemWake(const QDBusConnection& bus, QObject* parent = nullptr);

    bool isListening() const { return listening_; }

Q_SIGNALS:
    void woke();

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    bool listening_ = false;
};
