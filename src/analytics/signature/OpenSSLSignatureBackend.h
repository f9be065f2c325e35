#pragma once

#include "analytics/SignatureBackend.h"

#include <QObject>

// OpenSSL behind SignatureBackend: the library that is loaded on the first sign-in.
class OpenSSLSignatureBackend : public QObject, public SignatureBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TillorySignatureBackend_iid)
    Q_INTERFACES(SignatureBackend)

public:
    bool canSign(const QByteArray& privateKey) override;
    std::optional<QByteArray> sign(const QByteArray& privateKey, const QByteArray& input) override;
    std::optional<RSAKeyPair> generate() override;
    bool verifies(const QByteArray& publicKey, const QByteArray& input, const QByteArray& signature) override;
};
