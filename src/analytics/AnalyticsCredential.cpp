#include "AnalyticsCredential.h"

#include "analytics/AnalyticsError.h"
#include "analytics/AnalyticsReplies.h"
#include "analytics/SignatureBackend.h"
#include "core/Json.h"

namespace {

const QString keyFileMessage = QStringLiteral(
    "Choose the JSON private key of a Google Cloud service account, not an OAuth client or a Measurement ID.");
const QString structureMessage = QStringLiteral("Invalid private key structure.");
const QString pemBegin = QStringLiteral("-----BEGIN PRIVATE KEY-----");
const QString pemEnd = QStringLiteral("-----END PRIVATE KEY-----");

// rsaEncryption, 1.2.840.113549.1.1.1, as an encoded object identifier.
const QByteArray rsaEncryptionOID = QByteArray::fromHex("06092A864886F70D010101");

} // namespace

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray DERReader::read(unsigned char tag)
{
    const qsizetype size = bytes.size();
    if (size - offset < 2 || static_cast<unsigned char>(bytes[offset]) != tag)
        throw AnalyticsError(structureMessage);
    const auto first = static_cast<unsigned char>(bytes[offset + 1]);
    qsizetype position = offset + 2;
    quint64 length = 0;
    if (first < 0x80) {
        length = first;
    } else if (first >= 0x81 && first <= 0x84) {
        const int count = first - 0x80;
        if (size - position < count)
            throw AnalyticsError(structureMessage);
        for (int i = 0; i < count; ++i)
            length = (length << 8) | static_cast<unsigned char>(bytes[position + i]);
        position += count;
    } else {
        throw AnalyticsError(structureMessage);
    }
    if (length > quint64(size - position))
        throw AnalyticsError(structureMessage);
    QByteArray contents = bytes.mid(position, qsizetype(length));
    offset = position + qsizetype(length);
    return contents;
}

AnalyticsCredential AnalyticsCredential::parse(const QByteArray& data)
{
    if (data.size() > maxFileBytes)
        throw AnalyticsError(QStringLiteral("Choose a service account JSON key smaller than 64 KB."));
    AnalyticsCredential credential;
    try {
        const JsonObjectReader reader(JsonValue::parse(data));
        credential.type = reader.string(u"type");
        credential.clientEmail = reader.string(u"client_email");
        credential.privateKey = reader.string(u"private_key");
        credential.privateKeyId = reader.optionalString(u"private_key_id");
    } catch (const JsonError&) {
        throw AnalyticsError(keyFileMessage);
    }
    if (credential.type != u"service_account" || !credential.clientEmail.endsWith(emailSuffix)
        || !credential.privateKey.contains(QStringLiteral("BEGIN PRIVATE KEY")))
        throw AnalyticsError(keyFileMessage);
    credential.signingKey();
    return credential;
}

QByteArray AnalyticsCredential::signingKey() const
{
    QString body = privateKey;
    body.remove(pemBegin);
    body.remove(pemEnd);
    QString compact;
    compact.reserve(body.size());
    for (QChar c : std::as_const(body)) {
        if (!c.isSpace())
            compact.append(c);
    }
    const auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw AnalyticsError(QStringLiteral("Invalid private key encoding."));

    DERReader outer(*decoded);
    DERReader info(outer.read(0x30));
    info.read(0x02); // version
    const QByteArray algorithm = info.read(0x30);
    if (!algorithm.startsWith(rsaEncryptionOID))
        throw AnalyticsError(QStringLiteral("The service account must use an RSA private key."));
    QByteArray pkcs1 = info.read(0x04);
    if (!SignatureBackend::shared().canSign(pkcs1))
        throw AnalyticsError(QStringLiteral("The service account RSA key could not be read."));
    return pkcs1;
}

QString AnalyticsCredential::assertion(const QDateTime& issuedAt, const QString& audience) const
{
    JsonObjectWriter header;
    header.set(QStringLiteral("alg"), QStringLiteral("RS256")).set(QStringLiteral("typ"), QStringLiteral("JWT"));
    header.setOptional(QStringLiteral("kid"), privateKeyId);
    const std::int64_t issued = issuedAt.toMSecsSinceEpoch() / 1000; // toward zero
    JsonObjectWriter claims;
    claims.set(QStringLiteral("iss"), clientEmail)
        .set(QStringLiteral("scope"), AnalyticsReplies::readOnlyScope)
        .set(QStringLiteral("aud"), audience)
        .set(QStringLiteral("iat"), JsonValue(issued))
        .set(QStringLiteral("exp"), JsonValue(std::int64_t(issued + 3600)));
    const QByteArray input = base64Url(header.take().toJson()) + '.' + base64Url(claims.take().toJson());

    const std::optional<QByteArray> signature = SignatureBackend::shared().sign(signingKey(), input);
    if (!signature)
        throw AnalyticsError(
            QStringLiteral("Google authorization could not be signed. Check the service account key."));
    return QString::fromLatin1(input + '.' + base64Url(*signature));
}
