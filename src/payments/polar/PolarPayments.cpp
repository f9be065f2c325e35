#include "payments/polar/PolarPayments.h"

#include "core/Defaults.h"
#include "payments/KeychainCredentials.h"

PolarPayments::PolarPayments(Defaults& defaults, PaymentHTTP http, std::shared_ptr<PaymentCredentials> credentials,
                             QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , http_(http)
    , credentials_(credentials ? std::move(credentials)
                               : std::make_shared<KeychainCredentials>(QString::fromLatin1(KeychainCredentials::polarService)))
{
    if (const std::optional<QByteArray> stored = defaults_.data(QString::fromLatin1(connectionsKey))) {
        try {
            connections_ = PolarConnection::decodeList(*stored);
        } catch (const JsonError&) {
            connections_.clear();
        }
    }
}

PolarPayments::~PolarPayments() = default;

void PolarPayments::start()
{
}

QCoro::Task<> PolarPayments::sync(QString id, bool force)
{
    Q_UNUSED(id);
    Q_UNUSED(force);
    co_return;
}
