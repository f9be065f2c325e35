#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The manual update check. It reads one small release record from the
// product's web host, trusts it only when its download address is an https
// file of ours on that host, and compares its build with the installed one.
// Nothing is ever downloaded or installed: the user replaces the application
// by hand. Main thread only.
class AppUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    // The release feed's record. All five keys are required; others are ignored.
    struct Release {
        QString version;
        std::int64_t build = 0;
        QUrl downloadURL;
        QString minimumSystemVersion; // required, not used
        QString notes;

        // The record in `body`, or nothing when any key is missing, of the wrong
        // type, or "downloadURL" is not a URL.
        static std::optional<Release> decode(const QByteArray& body);
        bool operator==(const Release& other) const = default;
    };

    static constexpr int feedTimeoutMs = 20'000;
    // A feed body of this many bytes or more is refused.
    static constexpr qint64 feedSizeLimit = 64'000;
    static inline const QString feedPath = QStringLiteral("/releases/latest.json");
    static inline const QString downloadPagePath = QStringLiteral("/download");
    static inline const QString downloadPathPrefix = QStringLiteral("/downloads/Tillory-");
    static inline const QString initialMessage = QStringLiteral("Check for a new version of Tillory.");
    static inline const QString checkingMessage = QStringLiteral("Checking\u2026");
    static inline const QString reportFileName = QStringLiteral("tillory-updates-check.txt");
    static inline const QString passLine = QStringLiteral(
        "PASS: update download URLs require HTTPS and the Tillory release host/path. Manual installation only.");
    static inline const QString failLine = QStringLiteral("FAIL: update URL validation");

    // `session` absent: a network manager of its own.
    explicit AppUpdates(QNetworkAccessManager* session = nullptr, QObject* parent = nullptr);
    ~AppUpdates() override;

    // The application's one checker, made on first use.
    static AppUpdates& shared();

    bool busy() const { return busy_; }
    const QString& message() const { return message_; }
    // The newer, trusted release the last check found.
    const std::optional<Release>& available() const { return available_; }

    // Reads the feed and publishes the outcome. Never throws; a call while a
    // check runs returns at once and changes nothing.
    QCoro::Task<> check();

    // Whether the release may be offered: a build above 0 and a download address
    // https://<product host>/downloads/Tillory-….zip|dmg with no user, password
    // or port.
    static bool trusted(const Release& release);

    // This build and version, as the build settings give them.
    static std::int64_t installedBuild();
    static QString installedVersion();
    // A build number from its text: a decimal integer with an optional sign;
    // absent, empty or anything else counts as 1.
    static std::int64_t buildFromText(const std::optional<QString>& text);

    // The product's web host (the only host trusted for downloads), e.g. "tillory.app".
    static QString productHost();
    // Where the feed and the download page are read: the build setting, or
    // TILLORY_WEB_URL when set (tests point it at a local server).
    static QString webBase();
    static QUrl feedURL();
    static QUrl downloadPageURL();
    // The failure message, which names the download page without its scheme.
    static QString failureMessage();

    // The self-check of the trust rules, without any network access.
    static bool verifyTrustRules();
    // Runs it and writes its PASS or FAIL line to the temp folder.
    static void verify();

Q_SIGNALS:
    void changed();

private:
    // The release, or nothing on any failure.
    QCoro::Task<std::optional<Release>> fetch();
    void publish(bool busy, QString message, std::optional<Release> available);

    std::unique_ptr<QNetworkAccessManager> ownSession_;
    QNetworkAccessManager* session_;
    bool busy_ = false;
    QString message_ = initialMessage;
    std::optional<Release> available_;
};
