#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtPlugin>

#include <optional>

// RSA signatures over SHA-256 (RS256, for service-account tokens) come from
// OpenSSL, which lives in a library of its own, loaded on the first sign-in: an
// application that never signs never maps it.

struct RSAKeyPair {
    QByteArray privateKey; // RSAPrivateKey (PKCS#1), DER
    QByteArray publicKey; // SubjectPublicKeyInfo, DER
};

class SignatureBackend {
public:
    virtual ~SignatureBackend() = default;

    // Whether `privateKey` (RSAPrivateKey, DER) is an RSA key that can sign with SHA-256.
    virtual bool canSign(const QByteArray& privateKey) = 0;
    // The RSASSA-PKCS1-v1_5 signature of `input` over SHA-256; nothing when it cannot be made.
    virtual std::optional<QByteArray> sign(const QByteArray& privateKey, const QByteArray& input) = 0;
    // A new 2048-bit key (the self-check signs with one of its own); nothing on failure.
    virtual std::optional<RSAKeyPair> generate() = 0;
    // Whether `signature` is the RS256 signature of `input` by `publicKey` (SubjectPublicKeyInfo, DER).
    virtual bool verifies(const QByteArray& publicKey, const QByteArray& input, const QByteArray& signature) = 0;

    // The backend, its library loaded on the first call. Throws AnalyticsError
    // saying that service-account sign-in needs the library when it cannot be
    // loaded (tried again on the next call).
    static SignatureBackend& shared();
    // From now on, the library is looked for in `folders` instead (tests).
    static void lookIn(QStringList folders);
    // The message of a library that is missing or cannot be loaded.
    static QString unavailableMessage();
};

#define TillorySignatureBackend_iid "app.tillory.SignatureBackend/1"
Q_DECLARE_INTERFACE(SignatureBackend, TillorySignatureBackend_iid)
