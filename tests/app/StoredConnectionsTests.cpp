/*
 * Checks how the payment sources and Google Analytics load their connection lists from Defaults,
 * and how those lists are written back. A well-formed list loads with its fields. A malformed one
 * loads as no connections, leaves the stored value in place, keeps a copy under the source's
 * backup key and reports a storage status. A load followed by a save must reproduce the stored
 * bytes exactly. Each test uses its own temporary folder, Defaults and in-memory credentials, and
 * each source loads when it is constructed.
 */
#include "analytics/GoogleAnalytics.h"
#include "core/Defaults.h"
#include "payments/dodo/DodoPayments.h"
#include "payments/polar/PolarPayments.h"
#include "payments/stripe/StripePayments.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The Defaults key the Dodo source reads its list from. Tests write raw bytes here before building
// a source.
const QString dodoKey = QStringLiteral("dodoConnections");

// Member order matters: folder is constructed before defaults takes a path inside it.
struct DodoFixture : ::testing::Test {
    QTemporaryDir folder;
    Defaults defaults { folder.filePath(QStringLiteral("dodo.conf")) };
    QNetworkAccessManager network;
    std::shared_ptr<MemoryCredentials> keys = std::make_shared<MemoryCredentials>();

    // Each call builds a new source, which loads whatever is stored at that moment.
    std::unique_ptr<DodoPayments> source()
    {
        return std::make_unique<DodoPayments>(defaults, PaymentAPI(&network), keys);
    }
};

} // namespace

TEST_F(DodoFixture, UnreadableListsLoadAsNoConnectionsAndAreKeptAside)
{
    // Each value is rejected as a whole: text that is not JSON, a missing field, an object instead
    // of a list, and a testMode of the wrong type.
    const QByteArray cases[] = {
        "not json",
        R"([{"id":"A","name":"Shop","testMode":false}])", // no brandID
        R"({"id":"A"})",
        R"([{"id":"A","name":"Shop","testMode":"no","brandID":""}])",
    };
    for (const QByteArray& stored : cases) {
        SCOPED_TRACE(stored.constData());
        // Clears the list and the ".unreadable" key left by the previous case, so the backup
        // checked below is this case's copy.
        defaults.remove(dodoKey);
        defaults.remove(dodoKey + QStringLiteral(".unreadable"));
        defaults.setData(dodoKey, stored);

        auto dodo = source();
        EXPECT_TRUE(dodo->connections().isEmpty());
        // Nothing is lost: the value is where it was, and a copy is kept aside for
        // when the next save replaces it.
        EXPECT_EQ(defaults.data(dodoKey), std::optional<QByteArray>(stored));
        EXPECT_EQ(defaults.data(dodo->unreadableBackupKey()), std::optional<QByteArray>(stored));
        EXPECT_TRUE(dodo->statuses().contains(dodo->storageStatusID()));
    }
}

TEST_F(DodoFixture, NoStoredListIsSimplyEmpty)
{
    auto dodo = source();
    EXPECT_TRUE(dodo->connections().isEmpty());
    EXPECT_TRUE(dodo->statuses().isEmpty());
    // With nothing stored, no backup is written and no status is reported.
    EXPECT_FALSE(defaults.isStored(dodo->unreadableBackupKey()));
}

TEST_F(DodoFixture, StoredConnectionsLoadWithTheirFields)
{
    // The unknown "extra" key is ignored on load. "lastSale": null loads as absent, the same as a
    // missing key.
    defaults.setData(dodoKey,
                     R"([{"id":"A","name":"Shop","testMode":true,"brandID":"","lastSync":800000000.25,"extra":1},)"
                     R"({"id":"B","name":"Store","testMode":false,"brandID":"brand_1","lastSale":null}])");
    auto dodo = source();
    ASSERT_EQ(dodo->connections().size(), 2);
    const DodoConnection& first = dodo->connections()[0];
    EXPECT_EQ(first.id, QStringLiteral("A"));
    EXPECT_TRUE(first.testMode);
    EXPECT_EQ(first.brandID, QString()); // every brand
    ASSERT_TRUE(first.lastSync.has_value());
    // Dates are seconds from 2001-01-01 UTC: 800000000.25 s is 800000000250 ms after that moment.
    EXPECT_EQ(first.lastSync->toMSecsSinceEpoch(),
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(800000000250).toMSecsSinceEpoch());
    EXPECT_FALSE(first.lastSale.has_value());
    const DodoConnection& second = dodo->connections()[1];
    EXPECT_EQ(second.brandID, QStringLiteral("brand_1"));
    EXPECT_FALSE(second.lastSync.has_value());
    EXPECT_FALSE(second.lastSale.has_value());

    // Written back, absent dates stay absent and present ones read back the same.
    const JsonValue written = second.toJson();
    // When written out, absent dates are left out rather than stored as null.
    EXPECT_EQ(written.find(u"lastSync"), nullptr);
    EXPECT_EQ(written.find(u"lastSale"), nullptr);
    const DodoConnection again = DodoConnection::fromJson(first.toJson());
    EXPECT_EQ(again.lastSync, first.lastSync);
}

// Polar and analytics lists load the same way: a missing importSince or email makes the whole list
// unreadable. authMethod is optional and loads as absent.
TEST(PolarAndAnalyticsLists, LoadWhatIsStoredAndLeaveUnreadableValuesAlone)
{
    QTemporaryDir folder;
    Defaults defaults(folder.filePath(QStringLiteral("lists.conf")));
    QNetworkAccessManager network;
    auto keys = std::make_shared<MemoryCredentials>();

    defaults.setData(QStringLiteral("polarConnections"),
                     R"([{"id":"P","name":"Org","testMode":true,"organizationID":"org_1","importSince":700000000}])");
    defaults.setData(
        QStringLiteral("analyticsConnections"),
        R"([{"id":"G","propertyID":"123","domain":"example.com","includeWWW":true,"email":"a@example.com"}])");
    {
        PolarPayments polar(defaults, PaymentAPI(&network), keys);
        ASSERT_EQ(polar.connections().size(), 1);
        EXPECT_EQ(polar.connections()[0].organizationID, QStringLiteral("org_1"));
        GoogleAnalytics analytics(defaults, keys, AnalyticsAPI(&network));
        ASSERT_EQ(analytics.connections().size(), 1u);
        EXPECT_EQ(analytics.connections()[0].domain, QStringLiteral("example.com"));
        EXPECT_FALSE(analytics.connections()[0].authMethod.has_value());
    }

    const QByteArray polarBad
        = R"([{"id":"P","name":"Org","testMode":true,"organizationID":"org_1"}])"; // no importSince
    const QByteArray analyticsBad
        = R"([{"id":"G","propertyID":"123","domain":"example.com","includeWWW":true}])"; // no email
    defaults.setData(QStringLiteral("polarConnections"), polarBad);
    defaults.setData(QStringLiteral("analyticsConnections"), analyticsBad);
    PolarPayments polar(defaults, PaymentAPI(&network), keys);
    GoogleAnalytics analytics(defaults, keys, AnalyticsAPI(&network));
    EXPECT_TRUE(polar.connections().isEmpty());
    EXPECT_TRUE(analytics.connections().empty());
    // The unreadable values stay exactly as stored.
    EXPECT_EQ(defaults.data(QStringLiteral("polarConnections")), std::optional<QByteArray>(polarBad));
    // Polar keeps its unreadable list aside and says so, like the other sources.
    EXPECT_EQ(defaults.data(polar.unreadableBackupKey()), std::optional<QByteArray>(polarBad));
    EXPECT_TRUE(polar.statuses().contains(polar.storageStatusID()));
    EXPECT_EQ(defaults.data(QStringLiteral("analyticsConnections")), std::optional<QByteArray>(analyticsBad));
}

namespace {

// The stored list of a payment source after a load and a save (as text, for
// readable failures).
template <typename Source>
std::string resaved(const QByteArray& stored)
{
    // Loads a list into a Source built fresh on its own Defaults, then renames the first
    // connection to its own name so that the whole list is saved. Instead of bytes it returns
    // "(not loaded)" when nothing loaded, or "(not saved)" when the key is empty after saving.
    QTemporaryDir folder;
    Defaults defaults(folder.filePath(QStringLiteral("lists.conf")));
    QNetworkAccessManager network;
    const QString key = QString::fromLatin1(Source::connectionsKey);
    defaults.setData(key, stored);
    Source source(defaults, PaymentAPI(&network), std::make_shared<MemoryCredentials>());
    if (source.connections().isEmpty())
        return "(not loaded)";
    source.rename(source.connections()[0].id, source.connections()[0].name); // saves the whole list
    return defaults.data(key).value_or("(not saved)").toStdString();
}

} // namespace

// Every stored connection list reads and writes back the same bytes: other
// versions of the application read these lists, and a save must not rewrite
// what it did not change. One list per source, with every key and without the
// optional ones.
TEST(StoredConnectionLists, KeepTheirBytesThroughALoadAndASave)
{
    // The first entry has escaped quotes, a non-ASCII name, fractional dates and every optional
    // key. The second has only the required keys.
    const QByteArray stripe
        = R"([{"id":"0E9D5C2A-4B7F-4E51-9A0C-3D2B1F6E8A71","name":"Café \"Shop\"","testMode":true,)"
          R"("accountID":"acct_1","lastSync":800000000.25,"lastSale":799999000,"connectedAt":700000000.5},)"
          R"({"id":"B","name":"Store","testMode":false,"accountID":"acct_2"}])";
    EXPECT_EQ(resaved<StripePayments>(stripe), stripe.toStdString());

    const QByteArray dodo
        = R"([{"id":"A","name":"Shop","testMode":true,"brandID":"","lastSync":800000000.25,"lastSale":799999000,)"
          R"("connectedAt":700000000.5},{"id":"B","name":"Store","testMode":false,"brandID":"brand_1"}])";
    EXPECT_EQ(resaved<DodoPayments>(dodo), dodo.toStdString());

    const QByteArray polar
        = R"([{"id":"P","name":"Org","testMode":true,"organizationID":"org_1","lastSync":800000000.25,)"
          R"("lastSale":799999000,"importSince":700000000},)"
          R"({"id":"Q","name":"Other","testMode":false,"organizationID":"org_2","importSince":-1.5}])";
    EXPECT_EQ(resaved<PolarPayments>(polar), polar.toStdString());

    // The analytics list is read and written whole by these two.
    const QByteArray analytics
        = R"([{"id":"G","propertyID":"123","domain":"example.com","includeWWW":true,"email":"a@example.com",)"
          R"("authMethod":"oauth","streamID":"456"},)"
          R"({"id":"H","propertyID":"7","domain":"shop.example","includeWWW":false,"email":""}])";
    // Analytics is checked by decoding and re-encoding the list directly.
    EXPECT_EQ(AnalyticsConnection::encodeList(AnalyticsConnection::decodeList(analytics)).toStdString(),
              analytics.toStdString());
}

TEST(AnalyticsDays, RawValues)
{
    EXPECT_EQ(AnalyticsDays::rawValue(AnalyticsDay::yesterday), QStringLiteral("Yesterday"));
    EXPECT_EQ(AnalyticsDays::rawValue(AnalyticsDay::today), QStringLiteral("Today"));
    EXPECT_EQ(AnalyticsDays::fromRawValue(QStringLiteral("Today")), std::optional<AnalyticsDay>(AnalyticsDay::today));
    // Raw values match only with exact letter case, so "today" maps to no day.
    EXPECT_EQ(AnalyticsDays::fromRawValue(QStringLiteral("today")), std::nullopt);
}
