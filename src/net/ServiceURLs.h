#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The services' base addresses. Each can be pointed elsewhere by an environment
// variable so the real binary can be run against a local server; an override is
// accepted only as https://… or as http:// to a loopback address, and replaces
// the base's scheme, host and port, putting the override's own path (if any) in
// front of the base's path. An override that is not acceptable is ignored.
namespace ServiceURLs {

inline constexpr auto stripeBase = "https://api.stripe.com";
inline constexpr auto dodoLiveBase = "https://live.dodopayments.com";
inline constexpr auto dodoTestBase = "https://test.dodopayments.com";
inline constexpr auto polarBase = "https://api.polar.sh/v1";
inline constexpr auto polarSandboxBase = "https://sandbox-api.polar.sh/v1";
// Google: sign-in, token, account identity and the two Analytics APIs.
inline constexpr auto googleAuthBase = "https://accounts.google.com";
inline constexpr auto googleTokenBase = "https://oauth2.googleapis.com";
inline constexpr auto googleUserinfoBase = "https://openidconnect.googleapis.com";
inline constexpr auto analyticsDataBase = "https://analyticsdata.googleapis.com";
inline constexpr auto analyticsAdminBase = "https://analyticsadmin.googleapis.com";

QString stripe(); // TILLORY_STRIPE_URL
QString dodoLive(); // TILLORY_DODO_LIVE_URL
QString dodoTest(); // TILLORY_DODO_TEST_URL
QString polar(); // TILLORY_POLAR_URL
QString polarSandbox(); // TILLORY_POLAR_SANDBOX_URL
QString googleAuth(); // TILLORY_GOOGLE_AUTH_URL
QString googleToken(); // TILLORY_GOOGLE_TOKEN_URL
QString googleUserinfo(); // TILLORY_GOOGLE_USERINFO_URL
QString analyticsData(); // TILLORY_GA_DATA_URL
QString analyticsAdmin(); // TILLORY_GA_ADMIN_URL

// `base` with the override from `environmentVariable` applied when it is set and
// acceptable; no trailing slash. Used for every service's address.
QString resolve(const QString& base, const char* environmentVariable);
// The same with the override's text given directly.
QString applyOverride(const QString& base, const QString& overrideText);
// The override as a URL when it is acceptable: https with a host, or http to
// localhost / a loopback IP; no user info, query or fragment.
std::optional<QUrl> acceptedOverride(const QString& overrideText);

// `id` percent-encoded as exactly one path segment: everything but letters,
// digits and "-._~" is encoded, and an id of "." or ".." has its dots encoded.
QString pathSegment(const QString& id);

} // namespace ServiceURLs
