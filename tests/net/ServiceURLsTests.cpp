/*
 * Checks how service base URLs are built: applyOverride lets override text replace a base's scheme
 * and host and appends the base's own path, resolve and the per-service functions read that text
 * from an environment variable, and pathSegment turns an id into one escaped path segment. A
 * refused override leaves the base unchanged instead of failing.
 */
#include "net/ServiceURLs.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceURLs, OverridesAreAcceptedOnlyOverHttpsOrToLoopback)
{
    const QString polar = QString::fromLatin1(ServiceURLs::polarBase);
    const std::pair<const char*, const char*> cases[] = {
        { "", "https://api.polar.sh/v1" },
        { "https://polar.staging.example", "https://polar.staging.example/v1" },
        { "https://polar.staging.example:8443/", "https://polar.staging.example:8443/v1" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/v1" },
        { "http://127.8.9.10:8080", "http://127.8.9.10:8080/v1" },
        { "http://localhost:9000/polar/", "http://localhost:9000/polar/v1" },
        { "http://[::1]:9000", "http://[::1]:9000/v1" },
        { "  https://padded.example  ", "https://padded.example/v1" },
        // Rejected: the base stays.
        { "http://example.com", "https://api.polar.sh/v1" },
        { "http://192.168.1.5:8080", "https://api.polar.sh/v1" },
        { "http://127.0.0.1.example.com", "https://api.polar.sh/v1" },
        { "ftp://127.0.0.1", "https://api.polar.sh/v1" },
        { "garbage", "https://api.polar.sh/v1" },
        { "127.0.0.1:8080", "https://api.polar.sh/v1" },
        { "https://", "https://api.polar.sh/v1" },
        { "https://user:pw@evil.example", "https://api.polar.sh/v1" },
        { "https://h.example/?a=1", "https://api.polar.sh/v1" },
        { "https://h.example/#x", "https://api.polar.sh/v1" },
    };
    for (const auto& [overrideText, expected] : cases)
        EXPECT_EQ(ServiceURLs::applyOverride(polar, QString::fromUtf8(overrideText)), QString::fromUtf8(expected))
            << overrideText;
}

TEST(ServiceURLs, EachServiceReadsItsOwnVariable)
{
    // These variables are process-wide, so each one is unset before the test ends. The Dodo test
    // override is refused because it is plain http to a non-loopback host.
    qputenv("TILLORY_STRIPE_URL", "http://127.0.0.1:4242");
    qputenv("TILLORY_DODO_TEST_URL", "http://example.com");
    EXPECT_EQ(ServiceURLs::stripe(), u"http://127.0.0.1:4242");
    EXPECT_EQ(ServiceURLs::dodoTest(), u"https://test.dodopayments.com");
    EXPECT_EQ(ServiceURLs::dodoLive(), u"https://live.dodopayments.com");
    EXPECT_EQ(ServiceURLs::polarSandbox(), u"https://sandbox-api.polar.sh/v1");
    qunsetenv("TILLORY_STRIPE_URL");
    qunsetenv("TILLORY_DODO_TEST_URL");
    EXPECT_EQ(ServiceURLs::stripe(), u"https://api.stripe.com");
    // Any variable name can be passed to resolve: the override's /prefix path comes before the
    // base's /v1beta.
    qputenv("TILLORY_GA_DATA_URL", "http://127.0.0.1:1/prefix");
    EXPECT_EQ(
        ServiceURLs::resolve(QStringLiteral("https://analyticsdata.googleapis.com/v1beta"), "TILLORY_GA_DATA_URL"),
        u"http://127.0.0.1:1/prefix/v1beta");
    qunsetenv("TILLORY_GA_DATA_URL");
}

TEST(ServiceURLs, IdsBecomeOneSafePathSegment)
{
    // Slashes, query and fragment marks, spaces, plus and percent are escaped. Lone dot segments
    // are escaped in full so they cannot act as relative steps. Unreserved characters stay as they
    // are, and non-ASCII text is escaped as its UTF-8 bytes.
    const std::pair<const char*, const char*> cases[] = {
        { "ch_3Nq1", "ch_3Nq1" },     { "a/b", "a%2Fb" }, { "../../v1/account", "..%2F..%2Fv1%2Faccount" },
        { "..", "%2E%2E" },           { ".", "%2E" },     { "id?x=1#f", "id%3Fx%3D1%23f" },
        { "a b+c%", "a%20b%2Bc%25" }, { "é", "%C3%A9" },  { "A-z_0.9~", "A-z_0.9~" },
    };
    for (const auto& [id, segment] : cases)
        EXPECT_EQ(ServiceURLs::pathSegment(QString::fromUtf8(id)), QString::fromUtf8(segment)) << id;
}

} // namespace
