// Google Analytics: runReport, token, userinfo and Admin API listing replies,
// service-account key files, the sign-in client file, and the connection list
// and sign-in credential as stored. One kind for each value of the first byte.
#include "FuzzCheck.h"

#include "analytics/AnalyticsConnection.h"
#include "analytics/AnalyticsCredential.h"
#include "analytics/AnalyticsError.h"
#include "analytics/AnalyticsReplies.h"
#include "analytics/GoogleOAuthRecords.h"

namespace {

// A reply decoder refuses with AnalyticsError and nothing else.
void decodeReply(int kind, const JsonValue& reply)
{
    switch (kind) {
    case 0:
        AnalyticsReplies::totals(reply);
        break;
    case 1:
        AnalyticsReplies::entries(reply);
        break;
    case 2:
        AnalyticsReplies::isLimited(reply);
        AnalyticsReplies::timeZone(reply);
        AnalyticsReplies::accessToken(reply);
        break;
    case 3:
        AnalyticsReplies::nextPageToken(reply);
        AnalyticsReplies::properties(reply);
        break;
    case 4:
        AnalyticsReplies::streams(reply);
        break;
    case 5:
        GoogleOAuthSession::granted(reply, QStringLiteral("1234-abc.apps.googleusercontent.com"));
        break;
    case 6:
        GoogleOAuthSession::refreshed({ QStringLiteral("oauth"), {}, QStringLiteral("1//r"), {}, {} }, reply);
        break;
    case 7:
        GoogleOAuthSession().identify(reply);
        break;
    }
}

// A top-three list read from a reply stays as read through the receipt queue's encoding.
void entriesRoundTrip(const JsonValue& reply)
{
    std::vector<AnalyticsDailyReport::Entry> entries;
    try {
        entries = AnalyticsReplies::entries(reply);
    } catch (const AnalyticsError&) {
        return;
    }
    fuzz::require(entries.size() <= 3, "at most three rows are read");
    for (const AnalyticsDailyReport::Entry& entry : entries) {
        const QByteArray encoded = entry.toJson().toJson();
        const AnalyticsDailyReport::Entry decoded = AnalyticsDailyReport::Entry::fromJson(JsonValue::parse(encoded));
        fuzz::require(decoded.name == entry.name && decoded.value == entry.value,
                      "a row read from a reply encodes and decodes to itself");
    }
}

// The stored connection list: decode -> encode -> decode gives the same list.
void connectionsRoundTrip(const QByteArray& input)
{
    std::vector<AnalyticsConnection> connections;
    try {
        connections = AnalyticsConnection::decodeList(input);
    } catch (const JsonError&) {
        return;
    }
    const QByteArray encoded = AnalyticsConnection::encodeList(connections);
    fuzz::require(AnalyticsConnection::decodeList(encoded) == connections, "a connection list decodes to itself");
    fuzz::require(AnalyticsConnection::encodeList(AnalyticsConnection::decodeList(encoded)) == encoded,
                  "a connection list encodes to the same bytes");
}

// The sign-in credential as kept in the keyring: decode -> encode -> decode gives the same credential.
void credentialRoundTrip(const QByteArray& input)
{
    GoogleOAuthCredential credential;
    try {
        credential = GoogleOAuthCredential::fromJson(JsonValue::parse(input));
    } catch (const JsonError&) {
        return;
    }
    const QByteArray encoded = credential.toJson().toJson();
    fuzz::require(GoogleOAuthCredential::fromJson(JsonValue::parse(encoded)) == credential,
                  "a sign-in credential decodes to itself");
}

// A key file the user picks: refused only with AnalyticsError; one taken can sign.
void serviceAccountKey(const QByteArray& input)
{
    AnalyticsCredential credential;
    try {
        credential = AnalyticsCredential::parse(input);
    } catch (const AnalyticsError&) {
        return;
    }
    fuzz::require(credential.type == u"service_account"
                      && !credential
                              .assertion(QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                                         QStringLiteral("https://oauth2.googleapis.com/token"))
                              .isEmpty(),
                  "a key file taken is a service account's and signs");
}

// The sign-in client file the user places: never throws; one taken is an installed app's.
void clientFile(const QByteArray& input)
{
    if (const auto configuration = GoogleOAuthConfiguration::decode(input))
        fuzz::require(configuration->installed.client_id.endsWith(GoogleOAuthConfiguration::clientIDSuffix),
                      "a client file taken is an installed app's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % 13;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    if (kind < 8) {
        fuzz::decodesAlikeWhenRewritten<AnalyticsError>(body,
                                                        [kind](const JsonValue& reply) { decodeReply(kind, reply); });
        return 0;
    }
    switch (kind) {
    case 8:
        fuzz::decodesAlikeWhenRewritten<AnalyticsError>(body, entriesRoundTrip);
        break;
    case 9:
        connectionsRoundTrip(body);
        break;
    case 10:
        credentialRoundTrip(body);
        break;
    case 11:
        serviceAccountKey(body);
        break;
    case 12:
        clientFile(body);
        break;
    }
    return 0;
}
