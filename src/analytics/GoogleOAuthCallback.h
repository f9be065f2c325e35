#pragma once

#include "net/CancelToken.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The one-shot loopback listener of one Google sign-in: binds 127.0.0.1 on a
// port the system picks, has the browser open the authorization URL, answers
// the redirect with a small page and hands back its code. Each instance serves
// one authorize() call; whatever happens, that call is resumed exactly once.
class GoogleOAuthCallback : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString code;
        QString redirect; // the redirect URI the code was issued under
    };
    using Outcome = std::variant<Result, std::exception_ptr>;
    // Opens a URL in the user's browser; false when it could not.
    using OpenURL = std::function<bool(const QUrl&)>;

    static constexpr int maxPeers = 8;
    static constexpr qsizetype maxRequestBytes = 8192;
    static constexpr qint64 readChunk = 4096;
    static inline const QString path = QStringLiteral("/oauth/callback");

    explicit GoogleOAuthCallback(QString state, OpenURL openURL, QObject* parent = nullptr);
    ~GoogleOAuthCallback() override;

    // Listens, hands the redirect URI to `url` and opens the URL it returns;
    // returns the code of the first redirect that carries the right state.
    // Throws AnalyticsError, or Cancelled when `token` is cancelled or the
    // attempt is abandoned through finish().
    QCoro::Task<Result> authorize(std::function<QUrl(const QString& redirect)> url, CancelToken token = {});

    // Ends the attempt: resumes a waiting authorize() with `outcome` (only the
    // first time) and closes the listener and every connection.
    void finish(Outcome outcome);

    const QString& redirect() const { return redirect_; }
    int peerCount() const { return int(peers_.size()); }
    bool isListening() const { return server_ != nullptr; }

    // Shorter waits for tests.
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    std::chrono::milliseconds peerTimeout = std::chrono::seconds(10);

Q_SIGNALS:
    void ended();

private:
    void accept();
    void read(QTcpSocket* socket, bool ended);
    void drop(QTcpSocket* socket);
    void decide(QTcpSocket* socket, const QString& request);
    void respond(QTcpSocket* socket, std::optional<Outcome> outcome);

    QString state_;
    OpenURL openURL_;
    QTcpServer* server_ = nullptr;
    QTimer* timer_ = nullptr;
    bool waiting_ = false;
    std::optional<Outcome> outcome_;
    QString redirect_;
    QHash<QTcpSocket*, QByteArray> peers_; // open connections and what each sent so far
};
