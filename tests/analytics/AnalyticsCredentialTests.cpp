// Service-account key files, the DER walk to the RSA key, the signed token and
// its exchange at the token endpoint.

#include "AnalyticsTestSupport.h"

#include <openssl/ec.h>

#include <QTimeZone>

using namespace analytics_test;

namespace {

const QString keyFileMessage = QStringLiteral(
    "Choose the JSON private key of a Google Cloud service account, not an OAuth client or a Measurement ID.");

QString parseFailure(const QByteArray& file)
{
    try {
        AnalyticsCredential::parse(file);
    } catch (const AnalyticsError& error) {
        return error.message();
    }
    return {};
}

// The PEM around a key body given as DER.
QByteArray pemAround(const QByteArray& der)
{
    return "-----BEGIN PRIVATE KEY-----\n" + der.toBase64() + "\n-----END PRIVATE KEY-----\n";
}

QByteArray derOf(const QByteArray& pem)
{
    QByteArray body = pem;
    body.replace("-----BEGIN PRIVATE KEY-----", "").replace("-----END PRIVATE KEY-----", "");
    return QByteArray::fromBase64(body.simplified().replace(" ", ""));
}

QByteArray readFailure(const QByteArray& bytes, unsigned char tag = 0x30)
{
    DERReader reader(bytes);
    try {
        return reader.read(tag);
    } catch (const AnalyticsError& error) {
        return "fail: " + error.message().toUtf8();
    }
}

} // namespace

TEST(ServiceAccountKeyTest, KeyFilesAreCheckedBeforeTheirKeyIsRead)
{
    const AnalyticsCredential credential = AnalyticsCredential::parse(keyFile());
    EXPECT_EQ(credential.clientEmail, serviceEmail());
    EXPECT_EQ(credential.privateKeyId, std::optional<QString>("kid-1"));

    // Exactly 64 KB is read; one byte more is refused before any JSON is parsed.
    QByteArray padded = keyFile();
    padded.insert(1, QByteArray(AnalyticsCredential::maxFileBytes - padded.size(), ' '));
    EXPECT_EQ(parseFailure(padded), u"");
    EXPECT_EQ(parseFailure(padded.insert(1, ' ')), u"Choose a service account JSON key smaller than 64 KB.");

    const QByteArray oauthClient = R"({"installed":{"client_id":"1.apps.googleusercontent.com"}})";
    QByteArray wrongType = keyFile();
    wrongType.replace("\"service_account\"", "\"authorized_user\"");
    for (const QByteArray& file :
         { QByteArray("{}"), oauthClient, wrongType, QByteArray("G-ABCDEF"),
           keyFile(pkcs8Pem(testKey()), QStringLiteral("k"), "someone@gmail.com"), keyFile("no key here") })
        EXPECT_EQ(parseFailure(file), keyFileMessage) << file.left(60).toStdString();
}

TEST(ServiceAccountKeyTest, TheKeyBodyIsWalkedAsPkcs8)
{
    const QByteArray pem = pkcs8Pem(testKey());
    // Line breaks of any kind and stray spaces do not matter.
    QByteArray reflowed = pem;
    reflowed.replace("\n", "\r\n  ");
    EXPECT_EQ(parseFailure(keyFile(reflowed)), u"");
    QByteArray oneLine = pem;
    oneLine.replace("\n", "");
    EXPECT_EQ(parseFailure(keyFile(oneLine)), u"");

    EXPECT_EQ(parseFailure(keyFile(pemAround("x"))), u"Invalid private key structure.");
    EXPECT_EQ(parseFailure(keyFile("-----BEGIN PRIVATE KEY-----\nab$d\n-----END PRIVATE KEY-----")),
              u"Invalid private key encoding.");

    EVP_PKEY* ec = EVP_EC_gen("P-256");
    EXPECT_EQ(parseFailure(keyFile(pkcs8Pem(ec))), u"The service account must use an RSA private key.");
    EVP_PKEY_free(ec);

    // The right structure around a body that is no RSA key.
    QByteArray der = derOf(pem);
    const qsizetype octets = der.indexOf(QByteArray::fromHex("0482"));
    ASSERT_EQ(octets, 22);
    der[octets + 4] = char(0x31); // the PKCS#1 sequence tagged as a set
    EXPECT_EQ(parseFailure(keyFile(pemAround(der))), u"The service account RSA key could not be read.");
}

TEST(ServiceAccountKeyTest, DerLengthsAreDefiniteAndWithinTheInput)
{
    EXPECT_EQ(readFailure(QByteArray::fromHex("3003010203ff")), QByteArray::fromHex("010203"));
    EXPECT_EQ(readFailure(QByteArray::fromHex("308103010203")),
              QByteArray::fromHex("010203")); // long form, short value
    EXPECT_EQ(readFailure(QByteArray::fromHex("30840000000101")), QByteArray::fromHex("01"));
    const QByteArray structure = "fail: Invalid private key structure.";
    for (const char* hex : { "3080010200", "3085000000000101", "30820100ff", "3081", "3003", "02020101", "30" })
        EXPECT_EQ(readFailure(QByteArray::fromHex(hex)), structure) << hex;
}

TEST(ServiceAccountKeyTest, TheAssertionIsAnRS256TokenForOneHour)
{
    const AnalyticsCredential credential = AnalyticsCredential::parse(keyFile());
    const QDateTime issued = QDateTime::fromMSecsSinceEpoch(1'765'000'000'987, QTimeZone::utc());
    const QString token = credential.assertion(issued, QStringLiteral("https://token.test/token"));
    EXPECT_FALSE(token.contains('='));
    const QStringList parts = token.split('.');
    ASSERT_EQ(parts.size(), 3);

    auto decode = [](const QString& part) {
        return JsonValue::parse(QByteArray::fromBase64(part.toLatin1(), QByteArray::Base64UrlEncoding));
    };
    const JsonObjectReader header(decode(parts[0]));
    EXPECT_EQ(header.string(u"alg"), u"RS256");
    EXPECT_EQ(header.string(u"typ"), u"JWT");
    EXPECT_EQ(header.string(u"kid"), u"kid-1");
    const JsonObjectReader claims(decode(parts[1]));
    EXPECT_EQ(claims.string(u"iss"), serviceEmail());
    EXPECT_EQ(claims.string(u"scope"), u"https://www.googleapis.com/auth/analytics.readonly");
    EXPECT_EQ(claims.string(u"aud"), u"https://token.test/token");
    EXPECT_EQ(claims.json().find(u"iat")->numberText(), "1765000000");
    EXPECT_EQ(claims.json().find(u"exp")->numberText(), "1765003600");

    // The signature checks out with the public half of the key.
    const QByteArray input = (parts[0] + '.' + parts[1]).toLatin1();
    const QByteArray signature = QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, testKey()), 1);
    EXPECT_EQ(EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                               std::size_t(signature.size()), reinterpret_cast<const unsigned char*>(input.constData()),
                               std::size_t(input.size())),
              1);
    EVP_MD_CTX_free(context);

    // Without a key id, or with null, the header has no "kid".
    for (const QByteArray& file :
         { keyFile(pkcs8Pem(testKey()), std::nullopt), QByteArray(keyFile()).replace("\"kid-1\"", "null") }) {
        const QString plain = AnalyticsCredential::parse(file).assertion(issued, "https://t/token");
        EXPECT_EQ(decode(plain.section('.', 0, 0)).find(u"kid"), nullptr);
    }
}

TEST(ServiceAccountKeyTest, TheExchangePostsTheSignedAssertion)
{
    LocalGoogle google;
    const AnalyticsCredential credential = AnalyticsCredential::parse(keyFile());
    EXPECT_EQ(awaitTask(google.api().token(credential)), google.accessToken);

    const auto requests = google.server.requests("/token");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Content-Type"), std::optional<QByteArray>("application/x-www-form-urlencoded"));
    const QByteArray body = requests[0].body;
    ASSERT_TRUE(body.startsWith("grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion="))
        << body.toStdString();
    const QString assertion = QString::fromLatin1(body.mid(body.indexOf("&assertion=") + 11));
    const JsonValue claims = JsonValue::parse(
        QByteArray::fromBase64(assertion.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding));
    EXPECT_EQ(claims.find(u"aud")->stringValue(), google.server.baseUrl() + "/token");

    auto exchangeFailure = [&](FixtureServer::Response response) {
        google.tokenResponse = response;
        try {
            awaitTask(google.api().token(credential));
        } catch (const AnalyticsError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(exchangeFailure(FixtureServer::Response::withStatus(400, R"({"error":"invalid_grant"})")),
              u"Google authorization failed. Reconnect the account; if using a service account, check its key and "
              "your computer's clock.");
    EXPECT_EQ(exchangeFailure(FixtureServer::Response::json(R"({"access_token":"","expires_in":3599})")),
              u"Google did not return an access token.");
    EXPECT_EQ(exchangeFailure(FixtureServer::Response::json(R"({"access_token":5})")),
              u"Google did not return an access token.");
}
