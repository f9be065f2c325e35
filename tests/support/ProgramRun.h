#pragma once

// The real program started as a child process in folders of its own, for the
// tests of its command-line modes. TILLORY_APP_PATH names the binary.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// One run of the program in folders of its own: home, temp, settings, data,
// state and the runtime folder of its single-instance socket.
class ProgramRun {
public:
    // `environmentAdded` adds or replaces variables ("TZ=Asia/Tokyo"); `prepare`
    // puts files into the new home folder before the program starts.
    explicit ProgramRun(QStringList arguments, const QStringList& environmentAdded = {},
                        const std::function<void(const QDir& home)>& prepare = {})
    {
        QDir root(home.path());
        for (const char* folder : { "tmp", "config", "data", "cache", "state", "run" })
            root.mkpath(QString::fromLatin1(folder));
        if (prepare)
            prepare(root);
        QFile::setPermissions(root.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The display's cookie stays reachable from the new home.
        if (!environment.contains(QStringLiteral("XAUTHORITY")))
            environment.insert(QStringLiteral("XAUTHORITY"), QDir::home().filePath(QStringLiteral(".Xauthority")));
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Nothing of a normal launch may reach a real service.
        environment.insert(QStringLiteral("TILLORY_STRIPE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.insert(QStringLiteral("TILLORY_WEB_URL"), QStringLiteral("http://127.0.0.1:9"));
        for (const QString& entry : environmentAdded)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(TILLORY_APP_PATH), arguments);
    }

    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    QString tempFile(const QString& name) const { return QDir(home.path()).filePath(QStringLiteral("tmp/") + name); }

    // Waits until the file exists and is complete (written by rename), or the time is up.
    bool waitFor(const QString& path, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return QFile::exists(path) || process.state() == QProcess::NotRunning; },
                               timeoutMs)
            && QFile::exists(path);
    }

    // Entries of the temp folder matching `patterns` that are still there once
    // the clean-up after a report has had its time (up to 10 s).
    QStringList leftovers(const QStringList& patterns) const
    {
        const auto left = [&] {
            return QDir(tempFile(QString())).entryList(patterns, QDir::AllEntries | QDir::Hidden);
        };
        return QTest::qWaitFor([&] { return left().isEmpty(); }, 10000) ? QStringList() : left();
    }

    // Ends the program as a session does (SIGTERM) and lists what is left in its
    // temp folder, sorted; "(still running)" when it would not end.
    QStringList endAndListTemp()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            return { QStringLiteral("(still running)") };
        return QDir(tempFile(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    QProcess process;
};
