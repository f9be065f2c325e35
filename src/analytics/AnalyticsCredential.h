#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A cursor over DER-encoded bytes: reads one element at a time.
struct DERReader {
    explicit DERReader(QByteArray input)
        : bytes(std::move(input))
    {
    }

    // The contents of the element at `offset`, which must carry `tag`; moves past
    // it. Definite lengths of up to four bytes only. Throws AnalyticsError.
    QByteArray read(unsigned char tag);

    QByteArray bytes;
    qsizetype offset = 0;
};

// The parts of a Google Cloud service-account key file that sign a token. The
// file's own text is what is stored; nothing here is ever written or logged.
struct AnalyticsCredential {
    static constexpr qsizetype maxFileBytes = 65'536;
    static inline const QString emailSuffix = QStringLiteral(".iam.gserviceaccount.com");

    QString type;
    QString clientEmail;
    QString privateKey;
    std::optional<QString> privateKeyId;

    // Reads and checks a key file, including that its key can sign. Throws AnalyticsError.
    static AnalyticsCredential parse(const QByteArray& data);

    // The RSA key of `privateKey` (PKCS#8 PEM) as an RSAPrivateKey (DER), checked
    // to sign. Throws AnalyticsError.
    QByteArray signingKey() const;

    // An RS256-signed token asking for read access to Analytics for one hour from
    // `issuedAt`, addressed to `audience` (the token endpoint). Throws AnalyticsError.
    QString assertion(const QDateTime& issuedAt, const QString& audience) const;
};

// Base64url without "=" padding.
QByteArray base64Url(const QByteArray& bytes);
