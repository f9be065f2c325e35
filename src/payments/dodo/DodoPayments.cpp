#include "payments/dodo/DodoPayments.h"

#include "payments/KeychainCredentials.h"

DodoPayments::DodoPayments(Defaults& defaults, PaymentHTTP http, std::shared_ptr<PaymentCredentials> credentials,
                           QObject* parent)
    : PaymentSourceFrame(defaults, http, std::move(credentials), QString::fromLatin1(KeychainCredentials::dodoService),
                         QString::fromLatin1(connectionsKey), QStringLiteral("Dodo Payments"), parent)
{
}

QCoro::Task<std::optional<QDateTime>> DodoPayments::fetch(DodoConnection copy, QString key, QDateTime now,
                                                          CancelToken token)
{
    Q_UNUSED(copy);
    Q_UNUSED(key);
    Q_UNUSED(now);
    Q_UNUSED(token);
    // Nothing is listed yet. Ending as a cancellation keeps the checkpoint where
    // it is: a sync that imported nothing must never count as complete, or the
    // first real sync would print the whole window as new sales.
    throw PaymentCancelled();
    co_return std::nullopt;
}
