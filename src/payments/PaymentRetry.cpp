/*
 * Records failed syncs per key: `failed` raises a capped failure count and stores the earliest
 * next sync time, and `ready` compares that time with the given moment.
 */
#include "PaymentRetry.h"

#include "PaymentAPI.h"
#include "core/Clock.h"

#include <algorithm>
#include <cmath>

double PaymentRetry::backoffSeconds(int attempt)
{
    // Attempt 6 gives exponent 5: 30 × 32 = 960 s, cut to 900 by the min below.
    const int exponent = std::clamp(attempt, 1, maxAttempts) - 1;
    return std::min(baseDelaySeconds * std::pow(2.0, exponent), maxDelaySeconds);
}

void PaymentRetry::failed(const QString& key, const std::exception& error)
{
    const int attempt = std::min(attempts.value(key, 0) + 1, maxAttempts);
    attempts.insert(key, attempt);

    double delay = backoffSeconds(attempt);
    if (auto api = dynamic_cast<const PaymentAPIError*>(&error); api && api->retryAfter())
        delay = *api->retryAfter();
    dates.insert(key, Clock::now().addMSecs(static_cast<qint64>(std::llround(delay * 1000))));
}

bool PaymentRetry::ready(const QString& key, const QDateTime& now) const
{
    const auto found = dates.constFind(key);
    // A key with no stored date counts as ready.
    return found == dates.constEnd() || *found <= now;
}
