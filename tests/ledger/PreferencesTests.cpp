/*
 * Tests the preference layer. It checks the table of defaults and how registering it fills a
 * Defaults store, the ReceiptOptions read from that store, its privacy masking of customer and
 * amount labels, and the quiet-hours check of NotificationPolicy. Each test that needs a store
 * creates one in its own temporary folder, so no setting carries over between tests.
 */
#include "LedgerTestSupport.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ledgertest;

TEST(TilloryPreferences, RegistersTheTwentyFourDefaults)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("d.conf"));
    // Registered twice to show that a repeat is harmless; the exact map comparison below would
    // catch an added or changed entry.
    TilloryPreferences::registerDefaults();
    TilloryPreferences::registerDefaults();

    const QVariantMap expected {
        { "defaultCurrency", "EUR" }, { "launchAtLogin", true },     { "showInMenuBar", true },
        { "playSaleSound", true },    { "receiptStyle", "Thermal" }, { "receiptPosition", "Center" },
        { "showProduct", true },      { "showAmount", true },        { "showCountry", true },
        { "showDate", true },         { "showCustomer", false },     { "showProvider", false },
        { "printAnimation", true },   { "dailySummary", true },      { "weeklySummary", true },
        { "monthlySummary", true },   { "milestoneReceipts", true }, { "privacyMode", false },
        { "pauseReceipts", false },   { "maxVisibleReceipts", 5 },   { "groupSales", true },
        { "quietHours", false },      { "quietStartHour", 22 },      { "quietEndHour", 8 },
    };
    EXPECT_EQ(TilloryPreferences::defaultValues(), expected);
    // Every default must be readable yet not stored, because registration supplies fallback values
    // without writing them to the file.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(store.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_FALSE(store.isStored(it.key())) << it.key().toStdString();
    }
    EXPECT_EQ(store.integer(TilloryPreferences::maxVisibleReceipts), 5);
    EXPECT_FALSE(store.boolean(TilloryPreferences::showCustomer));

    // A stored value wins over its default, and registering the defaults again must not overwrite
    // it: 9 stays 9.
    store.set(TilloryPreferences::maxVisibleReceipts, 9);
    TilloryPreferences::registerDefaults();
    EXPECT_EQ(store.integer(TilloryPreferences::maxVisibleReceipts), 9);

    const ReceiptOptions options = ReceiptOptions::read(store);
    // The expected options are the ones built from the registered defaults; changing the style and
    // turning privacy on must then change what read returns.
    EXPECT_EQ(options, (ReceiptOptions { "Thermal", "Center", true, true, true, true, false, false, true, false }));
    store.set(TilloryPreferences::receiptStyle, "Clean");
    store.set(TilloryPreferences::privacyMode, true);
    EXPECT_EQ(ReceiptOptions::read(store).style, "Clean");
    EXPECT_TRUE(ReceiptOptions::read(store).privacy);
    EXPECT_NE(ReceiptOptions::read(store), options);
}

TEST(ReceiptOptions, PrivacyMasksCustomersAndAmounts)
{
    ReceiptOptions open;
    EXPECT_EQ(open.customerLabel("ana@example.com"), "ana@example.com");
    EXPECT_EQ(open.amountLabel("$1,234.50"), "$1,234.50");

    ReceiptOptions masked;
    masked.privacy = true;
    // The table expects leading '@' characters to be skipped, the first whole character kept, and
    // everything from the next '@' onward kept; a name with no '@' or with an empty side becomes
    // ***.
    const std::pair<QString, QString> customers[] = {
        { "ana@example.com", "a***@example.com" },
        { "Ana Novak", "***" },
        { "", "***" },
        { "@example.com", "***" },
        { "ana@", "***" },
        { "@@ana@example.com", "a***@example.com" },
        { "ana@@example.com", "a***@@example.com" },
        { "ana@b@c", "a***@b@c" },
        { QStringLiteral("e\u0301va@example.com"), QStringLiteral("e\u0301***@example.com") }, // one whole character
    };
    for (const auto& [in, out] : customers)
        EXPECT_EQ(masked.customerLabel(in), out) << in.toStdString();
    // Each digit becomes * while the currency symbol or code, the separators and the spacing are
    // kept.
    EXPECT_EQ(masked.amountLabel(QStringLiteral("\u20AC1,234.50")), QStringLiteral("\u20AC*,***.**"));
    EXPECT_EQ(masked.amountLabel("KWD 0.125"), "KWD *.***");
}

TEST(NotificationPolicy, QuietHoursWrapPastMidnight)
{
    QTemporaryDir dir;
    Defaults store(dir.filePath("d.conf"));
    // The policy reads the store through a pointer, so each set below is seen by the same policy
    // on its next call.
    const NotificationPolicy policy { &store };
    const QTimeZone zone = QTimeZone::utc();
    auto at = [](int h, int m) { return utc(2026, 10, 5, h, m); };

    const struct {
        bool enabled;
        int start, end, hour, minute;
        bool quiet;
    } cases[] = {
        { true, 22, 8, 21, 59, false }, { true, 22, 8, 22, 0, true },  { true, 22, 8, 7, 59, true },
        { true, 22, 8, 8, 0, false },   { true, 9, 17, 9, 0, true },   { true, 9, 17, 16, 59, true },
        { true, 9, 17, 17, 0, false },  { true, 9, 17, 8, 59, false }, { true, 5, 5, 12, 0, true },
        { true, 5, 5, 5, 0, true },     { false, 5, 5, 12, 0, false }, { false, 22, 8, 23, 0, false },
    };
    for (const auto& c : cases) {
        store.set(TilloryPreferences::quietHours, c.enabled);
        store.set(TilloryPreferences::quietStartHour, c.start);
        store.set(TilloryPreferences::quietEndHour, c.end);
        EXPECT_EQ(policy.quiet(at(c.hour, c.minute), zone), c.quiet)
            << c.enabled << " " << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
    // The hour is taken in the given zone.
    store.set(TilloryPreferences::quietStartHour, 22);
    store.set(TilloryPreferences::quietEndHour, 8);
    store.set(TilloryPreferences::quietHours, true);
    // On that date Bratislava is two hours ahead of UTC, so 21:30 UTC is 23:30 local, which falls
    // inside 22-8.
    EXPECT_TRUE(policy.quiet(at(21, 30), QTimeZone("Europe/Bratislava")));
}
