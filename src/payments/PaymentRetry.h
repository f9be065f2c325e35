#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <exception>

// A payment source's per-connection back-off, in memory only. A connection with
// no entries is in good standing; the source removes both entries of a
// connection itself after a successful sync and on disconnect.
class PaymentRetry {
public:
    static constexpr int maxAttempts = 6;
    static constexpr double baseDelaySeconds = 30;
    static constexpr double maxDelaySeconds = 900;

    QHash<QString, int> attempts; // consecutive failed syncs, up to maxAttempts
    QHash<QString, QDateTime> dates; // earliest moment of the next scheduled sync

    // Records one failed sync of `key`: the service's retry delay when the error
    // carries one, else 30 s doubling per failure up to 900 s, from now.
    void failed(const QString& key, const std::exception& error);
    // Whether a scheduled sync of `key` may run at `now`.
    bool ready(const QString& key, const QDateTime& now) const;

    // The delay after the `attempt`-th failure in a row without a service-given delay.
    static double backoffSeconds(int attempt);
};
