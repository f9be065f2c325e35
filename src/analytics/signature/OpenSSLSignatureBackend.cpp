/*
 * Implements the signature interface with OpenSSL's EVP API. Private keys are parsed from PKCS#1
 * DER, signing and verifying use SHA-256, and generated 2048-bit keys are exported as DER. Keys
 * and digest contexts are held in unique_ptrs with OpenSSL's free functions, so every early return
 * releases them.
 */
#include "OpenSSLSignatureBackend.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The RSA key in `der` (RSAPrivateKey), set up to sign with SHA-256 in `context`.
Key signingKey(const QByteArray& der, EVP_MD_CTX* context)
{
    // d2i_PrivateKey advances the cursor past what it parsed, hence a separate pointer; the
    // base-id check keeps any non-RSA key out.
    const unsigned char* cursor = bytes(der);
    Key key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(der.size())));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA
        || EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return nullptr;
    return key;
}

// The DER encoding `encode` writes of a key, or nothing.
QByteArray encoded(const EVP_PKEY* key, int (*encode)(const EVP_PKEY*, unsigned char**))
{
    unsigned char* out = nullptr;
    const int size = encode(key, &out);
    if (size <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char*>(out), size);
    // OPENSSL_clear_free zeroes OpenSSL's copy of the encoding before freeing it; the returned
    // QByteArray keeps its own copy.
    OPENSSL_clear_free(out, std::size_t(size));
    return der;
}

} // namespace

bool OpenSSLSignatureBackend::canSign(const QByteArray& privateKey)
{
    const Digest context(EVP_MD_CTX_new());
    return context && signingKey(privateKey, context.get());
}

std::optional<QByteArray> OpenSSLSignatureBackend::sign(const QByteArray& privateKey, const QByteArray& input)
{
    const Digest context(EVP_MD_CTX_new());
    const Key key = context ? signingKey(privateKey, context.get()) : nullptr;
    // Signing takes two passes. The first call, with a null buffer, reports the largest possible
    // length; the second writes the signature and sets its real length, which resize() applies.
    // For a 2048-bit key both lengths are 256 bytes.
    std::size_t length = 0;
    if (!key || EVP_DigestSign(context.get(), nullptr, &length, bytes(input), std::size_t(input.size())) != 1)
        return std::nullopt;
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes(input),
                       std::size_t(input.size()))
        != 1)
        return std::nullopt;
    signature.resize(qsizetype(length));
    return signature;
}

std::optional<RSAKeyPair> OpenSSLSignatureBackend::generate()
{
    const Key key(EVP_RSA_gen(2048));
    if (!key)
        return std::nullopt;
    RSAKeyPair pair;
    pair.privateKey = encoded(key.get(), i2d_PrivateKey);
    pair.publicKey = encoded(key.get(), i2d_PUBKEY);
    // If either encoding fails, the result is nothing rather than half a pair.
    if (pair.privateKey.isEmpty() || pair.publicKey.isEmpty())
        return std::nullopt;
    return pair;
}

bool OpenSSLSignatureBackend::verifies(const QByteArray& publicKey, const QByteArray& input,
                                       const QByteArray& signature)
{
    const unsigned char* cursor = bytes(publicKey);
    const Key key(d2i_PUBKEY(nullptr, &cursor, long(publicKey.size())));
    const Digest context(EVP_MD_CTX_new());
    // Any failure, including an unparsable public key or a context that could not be made, reads
    // as not verified.
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), bytes(signature), std::size_t(signature.size()), bytes(input),
                            std::size_t(input.size()))
        == 1;
}
