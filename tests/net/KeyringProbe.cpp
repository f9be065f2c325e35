// Runs the keyring store once in its own process, so a test can give it an
// environment without a usable session bus. Prints one line per operation.
#include "net/KeychainCredentials.h"

#include "core/DodoError.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<void> probe()
{
    KeychainCredentials store(QStringLiteral("Tillory.Probe"));
    auto report = [](const char* operation, const QString& outcome) {
        std::printf("%s: %s\n", operation, qPrintable(outcome));
    };
    try {
        co_await store.save(QStringLiteral("sk_probe"), QStringLiteral("probe-1"));
        report("save", QStringLiteral("ok"));
    } catch (const DodoError& error) {
        report("save", error.message());
    }
    const std::optional<QString> value = co_await store.read(QStringLiteral("probe-1"));
    report("read", value ? QStringLiteral("value") : QStringLiteral("absent"));
    try {
        co_await store.remove(QStringLiteral("probe-1"));
        report("remove", QStringLiteral("ok"));
    } catch (const DodoError& error) {
        report("remove", error.message());
    }
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [] { probe(); });
    return app.exec();
}
